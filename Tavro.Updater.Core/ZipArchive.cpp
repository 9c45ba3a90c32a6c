// The zip reader. Every length and offset taken from the file is checked against the file's size
// (or the record that holds it) before it is used, and nothing is allocated from a count that
// the file states: a hostile archive gives a ZipError, never an out-of-bounds read or an
// allocation larger than the file.
#include "ZipArchive.h"

#include "Deflate64.h"
#include "Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace Tavro::Updater::Core {

namespace {

// Records of the zip format, little-endian; each layout follows its signature.
constexpr std::uint32_t fileHeaderSignature = 0x04034b50;      // local file header
constexpr std::uint32_t directoryHeaderSignature = 0x02014b50; // central-directory record
constexpr std::uint32_t directoryEndSignature = 0x06054b50;    // end of central directory
constexpr std::uint32_t directory64LocSignature = 0x07064b50;  // Zip64 end locator
constexpr std::uint32_t directory64EndSignature = 0x06064b50;  // Zip64 end of central directory

// sig(4) version(2) flags(2) method(2) time(2) date(2) crc32(4) csize(4) usize(4) nameLen(2)
// extraLen(2), then name and extra.
constexpr std::size_t fileHeaderLen = 30;
// sig(4) madeBy(2) version(2) flags(2) method(2) time(2) date(2) crc32(4) csize(4) usize(4)
// nameLen(2) extraLen(2) commentLen(2) diskStart(2) internalAttrs(2) externalAttrs(4)
// localOffset(4), then name, extra and comment.
constexpr std::size_t directoryHeaderLen = 46;
// sig(4) disk(2) cdDisk(2) diskRecords(2) records(2) cdSize(4) cdOffset(4) commentLen(2), then
// the comment.
constexpr std::size_t directoryEndLen = 22;
// sig(4) endDisk(4) endOffset(8) disks(4); right before the end of central directory.
constexpr std::size_t directory64LocLen = 20;
// sig(4) recordSize(8) madeBy(2) version(2) disk(4) cdDisk(4) diskRecords(8) records(8)
// cdSize(8) cdOffset(8), then extensible data.
constexpr std::size_t directory64EndLen = 56;
// The longest comment the end of central directory can announce.
constexpr std::size_t maxCommentLen = 0xFFFF;

// Extra field: id(2) size(2) data(size). The Zip64 one holds, in this order and each only when
// its 32-bit field is saturated: usize(8) csize(8) localOffset(8) diskStart(4).
constexpr std::uint16_t zip64ExtraId = 0x0001;

constexpr std::uint16_t flagEncrypted = 0x0001;

constexpr std::uint16_t methodStored = 0;
constexpr std::uint16_t methodDeflate = 8;
constexpr std::uint16_t methodDeflate64 = 9;

// Reads of an entry's data and output chunks; bounded whatever the entry's size.
constexpr std::size_t inputChunk = 512 * 1024;
constexpr std::size_t outputChunk = 1024 * 1024;
// Enough for the longest central-directory record: fixed part and three 16-bit lengths.
constexpr std::size_t directoryChunk = 256 * 1024;
static_assert(directoryChunk >= directoryHeaderLen + 3 * 0xFFFF);

const char* const notZip = "The file is not a zip archive: no end of central directory record was found";
const char* const spanned = "Split or spanned zip archives are not supported";
const char* const directoryDamaged = "The zip archive's central directory is damaged";
const char* const localHeaderDamaged = "The entry's local file header is damaged";
const char* const dataBeyondEnd = "The entry's data runs past the end of the zip archive";

// Reads little-endian fields from bytes already read from the file. Reading past their end
// throws ZipError with the message for the record being read.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, const char* damage) : bytes_(bytes), damage_(damage) {}

    std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t u64() { return little(8); }
    std::span<const std::uint8_t> bytes(std::size_t n)
    {
        if (n > bytes_.size())
            throw ZipError(damage_);
        const auto taken = bytes_.first(n);
        bytes_ = bytes_.subspan(n);
        return taken;
    }
    void skip(std::size_t n) { bytes(n); }
    std::size_t remaining() const { return bytes_.size(); }

private:
    std::uint64_t little(std::size_t n)
    {
        const auto b = bytes(n);
        std::uint64_t value = 0;
        for (std::size_t i = n; i-- > 0;)
            value = value << 8 | b[i];
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    const char* damage_;
};

void readExactly(const File& file, std::uint64_t offset, std::span<std::uint8_t> buffer, const char* damage)
{
    // A short read means the file shrank after its size was taken.
    if (file.readAt(offset, buffer) != buffer.size())
        throw ZipError(damage);
}

// Whether [offset, offset + length) lies within [0, limit), without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit)
{
    return offset <= limit && length <= limit - offset;
}

// Hands out consecutive pieces of [offset, end) of the file through one bounded buffer.
class SequentialReader {
public:
    SequentialReader(const File& file, std::uint64_t offset, std::uint64_t end, const char* damage)
        : file_(file), offset_(offset), end_(end), damage_(damage), buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(directoryChunk, end - offset)))
    {
    }

    std::uint64_t remaining() const { return end_ - offset_ + (filled_ - used_); }

    // The next n bytes (n <= directoryChunk), valid until the next call.
    std::span<const std::uint8_t> take(std::size_t n)
    {
        if (n > remaining())
            throw ZipError(damage_);
        if (filled_ - used_ < n) {
            std::memmove(buffer_.data(), buffer_.data() + used_, filled_ - used_);
            filled_ -= used_;
            used_ = 0;
            const std::size_t more = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, end_ - offset_));
            readExactly(file_, offset_, std::span(buffer_).subspan(filled_, more), damage_);
            offset_ += more;
            filled_ += more;
        }
        const auto piece = std::span<const std::uint8_t>(buffer_).subspan(used_, n);
        used_ += n;
        return piece;
    }

private:
    const File& file_;
    std::uint64_t offset_; // of the first byte not yet in the buffer
    std::uint64_t end_;
    const char* damage_;
    std::vector<std::uint8_t> buffer_;
    std::size_t filled_ = 0;
    std::size_t used_ = 0;
};

// Where the end records place the central directory.
struct DirectoryEnd {
    std::uint64_t records;
    std::uint64_t size;
    std::uint64_t offset;
};

// Reads one entry's compressed bytes in bounded chunks.
class EntryInput {
public:
    EntryInput(const File& file, std::uint64_t offset, std::uint64_t length, std::span<std::uint8_t> buffer)
        : file_(file), offset_(offset), left_(length), buffer_(buffer)
    {
    }

    // The next chunk; empty once the entry's compressed size has been read.
    std::span<const std::uint8_t> next()
    {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
        const auto chunk = buffer_.first(n);
        readExactly(file_, offset_, chunk, dataBeyondEnd);
        offset_ += n;
        left_ -= n;
        return chunk;
    }
    bool done() const { return left_ == 0; }

private:
    const File& file_;
    std::uint64_t offset_;
    std::uint64_t left_;
    std::span<std::uint8_t> buffer_;
};

// Passes decoded bytes on while it counts them and keeps their CRC-32; refuses to go beyond
// the recorded size, so a lying size cannot fill the disk.
class EntryOutput {
public:
    EntryOutput(const ZipEntry& entry, const ZipSink& sink) : entry_(entry), sink_(sink) {}

    void put(std::span<const std::uint8_t> data)
    {
        if (data.empty())
            return;
        if (data.size() > entry_.uncompressedSize - written_)
            throw ZipError("The entry's data is larger than its recorded size of " +
                           std::to_string(entry_.uncompressedSize) + " bytes");
        crc_ = crc32_z(crc_, data.data(), data.size());
        written_ += data.size();
        sink_(data);
    }

    void finish() const
    {
        if (written_ != entry_.uncompressedSize)
            throw ZipError("The entry's data has " + std::to_string(written_) + " bytes, but its recorded size is " +
                           std::to_string(entry_.uncompressedSize) + " bytes");
        if (crc_ != entry_.crc32) {
            char text[96];
            std::snprintf(text, sizeof text, "The entry's data has the CRC-32 %08lX, but its recorded CRC-32 is %08lX",
                          static_cast<unsigned long>(crc_), static_cast<unsigned long>(entry_.crc32));
            throw ZipError(text);
        }
    }

private:
    const ZipEntry& entry_;
    const ZipSink& sink_;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32_z(0, nullptr, 0);
};

} // namespace

struct ZipArchive::Buffers {
    Buffers()
    {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) // raw Deflate, no zlib wrapper
            throw std::bad_alloc();
    }
    ~Buffers() { inflateEnd(&stream); }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    std::array<std::uint8_t, inputChunk> input;
    std::array<std::uint8_t, outputChunk> output;
    z_stream stream{};
};

namespace {

using Decompressor = void (*)(std::span<std::uint8_t> output, z_stream& stream, EntryInput& in, EntryOutput& out);

void copyStored(std::span<std::uint8_t>, z_stream&, EntryInput& in, EntryOutput& out)
{
    while (!in.done())
        out.put(in.next());
}

void inflateDeflate(std::span<std::uint8_t> output, z_stream& stream, EntryInput& in, EntryOutput& out)
{
    if (inflateReset(&stream) != Z_OK)
        throw ZipError("The Deflate decoder could not be reset");
    for (;;) {
        if (stream.avail_in == 0 && !in.done()) {
            const auto chunk = in.next();
            stream.next_in = const_cast<Bytef*>(chunk.data());
            stream.avail_in = static_cast<uInt>(chunk.size());
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        out.put(output.first(output.size() - stream.avail_out));
        if (result == Z_STREAM_END)
            return;
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && in.done())
            throw ZipError("The entry's compressed data ends before its last block");
        if (result != Z_OK)
            throw ZipError(std::string("The entry's compressed data is damaged") +
                           (stream.msg ? std::string(": ") + stream.msg : std::string()));
    }
}

void inflateDeflate64(std::span<std::uint8_t>, z_stream&, EntryInput& in, EntryOutput& out)
{
    try {
        inflate64([&in] { return in.next(); }, [&out](std::span<const std::uint8_t> data) { out.put(data); });
    } catch (const Deflate64Error& e) {
        throw ZipError(std::string("The entry's compressed data is damaged: ") + e.what());
    }
}

// The one place where compression methods meet their decoders.
struct MethodDecoder {
    std::uint16_t method;
    Decompressor decode;
};
constexpr MethodDecoder decoders[] = {
    {methodStored, copyStored},
    {methodDeflate, inflateDeflate},
    {methodDeflate64, inflateDeflate64},
};

Decompressor decoderFor(std::uint16_t method)
{
    for (const MethodDecoder& d : decoders)
        if (d.method == method)
            return d.decode;
    return nullptr;
}

} // namespace

ZipArchive::ZipArchive(const NativeString& path) : file_(File::openForReading(path))
{
    fileSize_ = file_.size();
    readCentralDirectory();
}

ZipArchive::~ZipArchive() = default;

void ZipArchive::readCentralDirectory()
{
    if (fileSize_ < directoryEndLen)
        throw ZipError(notZip);
    // The end record sits within the last 22 + 65535 bytes; its comment may itself hold the
    // signature, so candidates are tried from the end backwards and each must check out.
    const std::size_t tailLen = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, directoryEndLen + maxCommentLen));
    const std::uint64_t tailStart = fileSize_ - tailLen;
    std::vector<std::uint8_t> tail(tailLen);
    readExactly(file_, tailStart, tail, notZip);

    const char* refusal = notZip; // why the last candidate that looked like an end record failed
    std::optional<DirectoryEnd> found;
    for (std::size_t at = tailLen - directoryEndLen + 1; at-- > 0 && !found;) {
        Cursor end(std::span<const std::uint8_t>(tail).subspan(at), directoryDamaged);
        if (end.u32() != directoryEndSignature)
            continue;
        std::uint32_t disk = end.u16();
        std::uint32_t directoryDisk = end.u16();
        std::uint64_t diskRecords = end.u16();
        DirectoryEnd d{end.u16(), end.u32(), end.u32()};
        const std::size_t commentLen = end.u16();
        // The comment must reach exactly the end of the file.
        if (commentLen != end.remaining())
            continue;
        std::uint64_t directoryLimit = tailStart + at; // the central directory ends before this

        if (d.records == 0xFFFF || diskRecords == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF || disk == 0xFFFF ||
            directoryDisk == 0xFFFF) {
            // Zip64: the real values are in the Zip64 end record, found through its locator.
            if (directoryLimit < directory64LocLen) {
                refusal = directoryDamaged;
                continue;
            }
            const std::uint64_t locatorAt = directoryLimit - directory64LocLen;
            std::array<std::uint8_t, directory64LocLen> locatorBytes;
            readExactly(file_, locatorAt, locatorBytes, directoryDamaged);
            Cursor locator(locatorBytes, directoryDamaged);
            if (locator.u32() != directory64LocSignature) {
                refusal = directoryDamaged;
                continue;
            }
            const std::uint32_t endDisk = locator.u32();
            const std::uint64_t endAt = locator.u64();
            const std::uint32_t disks = locator.u32();
            if (endDisk != 0 || disks > 1) {
                refusal = spanned;
                continue;
            }
            if (!fits(endAt, directory64EndLen, locatorAt)) {
                refusal = directoryDamaged;
                continue;
            }
            std::array<std::uint8_t, directory64EndLen> endBytes;
            readExactly(file_, endAt, endBytes, directoryDamaged);
            Cursor end64(endBytes, directoryDamaged);
            if (end64.u32() != directory64EndSignature) {
                refusal = directoryDamaged;
                continue;
            }
            end64.skip(8 + 2 + 2); // record size, made by, version needed
            disk = end64.u32();
            directoryDisk = end64.u32();
            diskRecords = end64.u64();
            d = {end64.u64(), end64.u64(), end64.u64()};
            directoryLimit = endAt;
        }
        if (disk != 0 || directoryDisk != 0 || diskRecords != d.records) {
            refusal = spanned;
            continue;
        }
        // The central directory must lie where the end record says, before the end records.
        if (!fits(d.offset, d.size, directoryLimit)) {
            refusal = directoryDamaged;
            continue;
        }
        if (d.size > 0) {
            std::array<std::uint8_t, 4> first;
            readExactly(file_, d.offset, first, directoryDamaged);
            if (Cursor(first, directoryDamaged).u32() != directoryHeaderSignature) {
                refusal = directoryDamaged;
                continue;
            }
        }
        found = d;
    }
    if (!found)
        throw ZipError(refusal);

    // Every record is read before any entry is used; the list grows with the records really
    // present, never from the announced count.
    SequentialReader directory(file_, found->offset, found->offset + found->size, directoryDamaged);
    while (directory.remaining() > 0) {
        ZipEntry entry;
        Cursor head(directory.take(directoryHeaderLen), directoryDamaged);
        if (head.u32() != directoryHeaderSignature)
            throw ZipError(directoryDamaged);
        entry.madeBy = head.u16();
        head.skip(2); // version needed
        entry.flags = head.u16();
        entry.method = head.u16();
        entry.modified.time = head.u16();
        entry.modified.date = head.u16();
        entry.crc32 = head.u32();
        entry.compressedSize = head.u32();
        entry.uncompressedSize = head.u32();
        const std::size_t nameLen = head.u16();
        const std::size_t extraLen = head.u16();
        const std::size_t commentLen = head.u16();
        std::uint32_t diskStart = head.u16();
        head.skip(2); // internal attributes
        entry.externalAttributes = head.u32();
        entry.localHeaderOffset = head.u32();

        Cursor rest(directory.take(nameLen + extraLen + commentLen), directoryDamaged);
        entry.name = decodeUtf8Lossy(rest.bytes(nameLen));

        bool needUncompressed = entry.uncompressedSize == 0xFFFFFFFF;
        bool needCompressed = entry.compressedSize == 0xFFFFFFFF;
        bool needOffset = entry.localHeaderOffset == 0xFFFFFFFF;
        bool needDisk = diskStart == 0xFFFF;
        Cursor extra(rest.bytes(extraLen), directoryDamaged);
        while (extra.remaining() >= 4) {
            const std::uint16_t id = extra.u16();
            const std::size_t size = extra.u16();
            if (size > extra.remaining())
                break; // a malformed trailing block is no record damage unless a value is missing
            Cursor field(extra.bytes(size), directoryDamaged);
            if (id != zip64ExtraId)
                continue;
            if (needUncompressed) {
                entry.uncompressedSize = field.u64();
                needUncompressed = false;
            }
            if (needCompressed) {
                entry.compressedSize = field.u64();
                needCompressed = false;
            }
            if (needOffset) {
                entry.localHeaderOffset = field.u64();
                needOffset = false;
            }
            if (needDisk) {
                diskStart = field.u32();
                needDisk = false;
            }
        }
        if (needUncompressed || needCompressed || needOffset || needDisk)
            throw ZipError(directoryDamaged);
        if (diskStart != 0)
            throw ZipError(spanned);
        entries_.push_back(std::move(entry));
    }
    if (entries_.size() != found->records)
        throw ZipError("The zip archive's central directory holds " + std::to_string(entries_.size()) +
                       " records, but its end record announces " + std::to_string(found->records));
}

std::uint64_t ZipArchive::dataOffset(const ZipEntry& entry)
{
    if (!fits(entry.localHeaderOffset, fileHeaderLen, fileSize_))
        throw ZipError(localHeaderDamaged);
    std::array<std::uint8_t, fileHeaderLen> bytes;
    readExactly(file_, entry.localHeaderOffset, bytes, localHeaderDamaged);
    Cursor header(bytes, localHeaderDamaged);
    if (header.u32() != fileHeaderSignature)
        throw ZipError(localHeaderDamaged);
    // Sizes, CRC and method are the central directory's: with a data descriptor (flag bit 3)
    // the local header holds zeros. Only the lengths that place the data are read here.
    header.skip(22);
    const std::uint64_t nameLen = header.u16();
    const std::uint64_t extraLen = header.u16();
    const std::uint64_t start = entry.localHeaderOffset + fileHeaderLen + nameLen + extraLen;
    if (!fits(start, entry.compressedSize, fileSize_))
        throw ZipError(dataBeyondEnd);
    return start;
}

void ZipArchive::extract(const ZipEntry& entry, const ZipSink& sink)
{
    if (entry.flags & flagEncrypted)
        throw ZipError("The entry is encrypted, which is not supported");
    const Decompressor decode = decoderFor(entry.method);
    if (!decode)
        throw ZipError("The entry's compression method " + std::to_string(entry.method) + " is not supported");
    const std::uint64_t start = dataOffset(entry);
    if (!buffers_)
        buffers_ = std::make_unique<Buffers>();
    EntryInput in(file_, start, entry.compressedSize, buffers_->input);
    EntryOutput out(entry, sink);
    // Some writers store an empty file as a compressed entry without a single data byte; no
    // decoder would take that as a stream, and the size check below still catches a lost one.
    if (!in.done())
        decode(buffers_->output, buffers_->stream, in, out);
    out.finish();
}

std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const Utf8Step step = nextUtf8(raw, i);
        text += step.valid ? raw.substr(i, step.length) : replacement;
        i += step.length;
    }
    return text;
}

std::uint32_t creationMode(const ZipEntry& entry)
{
    constexpr std::uint32_t madeOnUnix = 3;
    constexpr std::uint32_t typeBits = 0170000, regularFile = 0100000, permissionBits = 0777;
    const std::uint32_t mode = entry.externalAttributes >> 16;
    const std::uint32_t type = mode & typeBits;
    // A link or a device entry is written as a plain file of its data: its bits (a link's are
    // 0777) say nothing about that file.
    if (entry.madeBy >> 8 != madeOnUnix || mode == 0 || (type != 0 && type != regularFile))
        return 0666;
    return mode & permissionBits;
}

} // namespace Tavro::Updater::Core
