// Test helper: a zip writer that follows the format plainly, so the reader's tests can make any
// archive, good or with one field changed.
#include "ZipWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace Tavro::Updater::Core::Test {

namespace {

// Writes the low 16 bits of v in little-endian order and drops any higher bits; for example,
// 0x0401 appends byte 0x01 and then byte 0x04.
void put16(std::string& out, std::uint64_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
// Two put16 calls, low half first, give little-endian order, so the signature 0x04034b50 comes out
// as the bytes 50 4b 03 04.
void put32(std::string& out, std::uint64_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16 & 0xFFFF);
}
// Splits v into two 32-bit halves and writes the low half first, which gives eight little-endian
// bytes.
void put64(std::string& out, std::uint64_t v)
{
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}

} // namespace

namespace {

// A negative window size makes zlib write raw Deflate with no zlib header or Adler-32 trailer,
// which is what zip method 8 stores. One deflate call does all the work, so the output buffer has
// to be large enough from the start.
std::string deflateWith(const std::string& data, int level, int flush)
{
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives an upper limit on the compressed size, and the buffer is cut down to the
    // real length afterwards.
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&s, flush);
    // The stream is ended before the result is checked, so its memory is released whether the
    // check throws or not.
    deflateEnd(&s);
    // A finishing call must end the stream with Z_STREAM_END, while a full flush leaves it open
    // and returns Z_OK.
    if (result != (flush == Z_FINISH ? Z_STREAM_END : Z_OK))
        throw std::runtime_error("deflate");
    out.resize(s.total_out);
    return out;
}

} // namespace

std::string deflateRaw(const std::string& data, int level) { return deflateWith(data, level, Z_FINISH); }
std::string deflateRawUnfinished(const std::string& data) { return deflateWith(data, 6, Z_FULL_FLUSH); }

ZipImage makeZip(const std::vector<TestEntry>& entries, const ZipOptions& options)
{
    ZipImage image;
    std::string& out = image.bytes;
    out = options.prefix;
    std::string directory;
    for (const TestEntry& e : entries) {
        // raw takes priority over method. Without raw, method 8 deflates data and every other
        // method stores data unchanged. The CRC and the size below always come from data, never
        // from raw.
        const std::string stored = e.raw ? *e.raw : e.method == 8 ? deflateRaw(e.data) : e.data;
        const std::uint32_t crc = e.crc ? *e.crc
                                        : static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
        const std::uint64_t size = e.size ? *e.size : e.data.size();
        const bool descriptor = e.flags & 0x0008;
        const std::size_t offset = out.size();
        image.localHeaders.push_back(offset);

        // The local header's Zip64 field holds both sizes; the central directory's the offset too.
        std::string localExtra, zip64Extra;
        // Extra field 0x0001 holds the uncompressed size and then the compressed size. That makes
        // 20 bytes locally, and 28 bytes in the central directory because the central copy adds
        // the header offset.
        if (e.zip64) {
            put16(localExtra, 0x0001);
            put16(localExtra, 16);
            put64(localExtra, size);
            put64(localExtra, stored.size());
            put16(zip64Extra, 0x0001);
            put16(zip64Extra, 24);
            put64(zip64Extra, size);
            put64(zip64Extra, stored.size());
            put64(zip64Extra, offset);
        }

        put32(out, 0x04034b50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, e.modified.time);
        put16(out, e.modified.date);
        // With bit 3 set, the local header gets zeros in place of the CRC and sizes, even for
        // Zip64. The real values go in the descriptor after the data, and the local Zip64 extra
        // field is still written.
        put32(out, descriptor ? 0 : crc);
        put32(out, descriptor ? 0 : e.zip64 ? 0xFFFFFFFF : stored.size());
        put32(out, descriptor ? 0 : e.zip64 ? 0xFFFFFFFF : size);
        put16(out, e.name.size());
        put16(out, localExtra.size());
        out += e.name;
        out += localExtra;
        out += stored;
        if (descriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            if (e.zip64) {
                put64(out, stored.size());
                put64(out, size);
            } else {
                put32(out, stored.size());
                put32(out, size);
            }
        }

        std::string& d = directory;
        put32(d, 0x02014b50);
        // The high byte names the system and the low byte the version; for example, madeOn 3
        // without Zip64 gives 0x0314.
        put16(d, e.madeOn << 8 | (e.zip64 ? 45 : 20));
        put16(d, e.zip64 ? 45 : 20);
        put16(d, e.flags);
        put16(d, e.method);
        put16(d, e.modified.time);
        put16(d, e.modified.date);
        put32(d, crc);
        put32(d, e.zip64 ? 0xFFFFFFFF : stored.size());
        put32(d, e.zip64 ? 0xFFFFFFFF : size);
        put16(d, e.name.size());
        put16(d, zip64Extra.size());
        put16(d, 0); // comment
        put16(d, 0); // disk start
        put16(d, 0); // internal attributes
        put32(d, e.externalAttributes);
        put32(d, e.zip64 ? 0xFFFFFFFF : offset);
        d += e.name;
        d += zip64Extra;
    }

    // The central directory was collected in a separate string, so it starts right after the last
    // entry's data or descriptor.
    image.directoryOffset = out.size();
    {
        std::size_t at = 0;
        for (const TestEntry& e : entries) {
            image.directoryRecords.push_back(image.directoryOffset + at);
            // Each record has 46 fixed bytes, then the name, then the 28-byte Zip64 extra field
            // when present. For entries "a" and "bb", the second record starts at directoryOffset
            // + 47. This must match the layout written above.
            at += 46 + e.name.size() + (e.zip64 ? 28 : 0);
        }
    }
    out += directory;
    const std::uint64_t records = options.announced ? *options.announced : entries.size();

    // The Zip64 end record size is 44, counting the bytes after that field. The locator that
    // follows gives disk 0, the record's offset and a total of one disk.
    if (options.zip64End) {
        const std::size_t endAt = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, records);
        put64(out, records);
        put64(out, directory.size());
        put64(out, image.directoryOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, endAt);
        put32(out, 1);
    }
    image.endOffset = out.size();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Without Zip64 the count is cut to 16 bits, so announcing 70000 writes 4464.
    put16(out, options.zip64End ? 0xFFFF : records);
    put16(out, options.zip64End ? 0xFFFF : records);
    put32(out, options.zip64End ? 0xFFFFFFFF : directory.size());
    put32(out, options.zip64End ? 0xFFFFFFFF : image.directoryOffset);
    // The comment length field is followed by the comment bytes, which must be the last bytes of
    // the archive.
    put16(out, options.comment.size());
    out += options.comment;
    return image;
}

} // namespace Tavro::Updater::Core::Test
