// Test helper: small zip archives made in memory, with the layout needed to damage one byte.
#pragma once

#include "File.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tavro::Updater::Core::Test {

constexpr DosDateTime dosDateTime(int year, int month, int day, int hour, int minute, int second)
{
    return {static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day),
            static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2)};
}

struct TestEntry {
    std::string name; // stored bytes, not necessarily UTF-8
    std::string data;
    std::uint16_t method = 8; // 0 and 8 are encoded; any other method stores `raw` or data as is
    std::uint16_t flags = 0;  // bit 3 writes a data descriptor and zeros in the local header
    DosDateTime modified = dosDateTime(2021, 6, 15, 10, 20, 30);
    bool zip64 = false;                     // sizes and offset in a Zip64 extra field
    std::optional<std::string> raw = {};    // the bytes stored as the entry's data
    std::optional<std::uint32_t> crc = {};  // the CRC-32 recorded, instead of data's
    std::optional<std::uint64_t> size = {}; // the uncompressed size recorded, instead of data's
    std::uint8_t madeOn = 0;                // the system that made it: 0 MS-DOS, 3 Unix
    std::uint32_t externalAttributes = 0;   // on Unix the file's st_mode << 16
};

struct ZipOptions {
    std::string comment = {};
    bool zip64End = false;                   // Zip64 end record and locator, saturated end record
    std::optional<std::uint64_t> announced = {}; // the record count the end records announce
    std::string prefix = {};                 // bytes before the first local header
};

// The archive and where its records begin.
struct ZipImage {
    std::string bytes;
    std::vector<std::size_t> localHeaders;
    std::vector<std::size_t> directoryRecords;
    std::size_t directoryOffset = 0;
    std::size_t endOffset = 0; // of the end of central directory record
};

ZipImage makeZip(const std::vector<TestEntry>& entries, const ZipOptions& options = {});

// Raw Deflate of data, as zip method 8 stores it.
std::string deflateRaw(const std::string& data, int level = 6);
// Raw Deflate of data flushed to a byte boundary but without a final block: whatever follows is
// read as the next block header.
std::string deflateRawUnfinished(const std::string& data);

} // namespace Tavro::Updater::Core::Test
