// Reading a zip archive: its central directory into an entry list, and each entry's data
// streamed out (stored, Deflate, Deflate64) with its size and CRC-32 checked.
#pragma once

#include "File.h"
#include "NativeString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tavro::Updater::Core {

// A damaged or unsupported archive or entry; what() is the message the user reads.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One central-directory record, with the Zip64 extra field already applied.
struct ZipEntry {
    // The stored name decoded as UTF-8 whatever the language-encoding flag says; every
    // maximal invalid sequence became one U+FFFD. Separators and case as stored.
    std::string name;
    std::uint16_t madeBy = 0; // the high byte names the system that made the entry
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    DosDateTime modified;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t externalAttributes = 0; // on Unix the file's st_mode in the high 16 bits
};

// The mode a file created for the entry gets before the umask: the entry's rwx bits for user,
// group and others when it was made on Unix and its attributes hold the mode of a regular file
// (or a mode without a type), else 0666. Setuid, setgid and sticky bits are never given.
std::uint32_t creationMode(const ZipEntry& entry);

// Receives an entry's data in order, in chunks of bounded size.
using ZipSink = std::function<void(std::span<const std::uint8_t>)>;

class ZipArchive {
public:
    // Opens the file (on Windows others may read it meanwhile, not write it) and reads the whole
    // central directory. Throws SystemError when the file cannot be opened or read, ZipError when it is
    // no zip archive, is split or spanned, or its central directory is damaged or holds another
    // number of records than its end record announces.
    explicit ZipArchive(const NativeString& path);
    // The same over a file already open for reading; the archive owns it from here on.
    explicit ZipArchive(File file);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // In central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // Streams the entry's uncompressed data into sink. Throws ZipError for an encrypted entry,
    // an unsupported method, a damaged local header, damaged compressed data, or data whose
    // size or CRC-32 differs from the central directory's; whatever sink throws passes through.
    // Sink may have received part of the data before a failure.
    void extract(const ZipEntry& entry, const ZipSink& sink);

private:
    struct Buffers;

    void readCentralDirectory();
    std::uint64_t dataOffset(const ZipEntry& entry);

    File file_;
    std::uint64_t fileSize_ = 0;
    std::vector<ZipEntry> entries_;
    std::unique_ptr<Buffers> buffers_; // made at the first extraction, kept for the next ones
};

// The UTF-8 text of bytes, each maximal ill-formed subsequence replaced by U+FFFD.
std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes);

} // namespace Tavro::Updater::Core
