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

// What the end records say of the central directory; 32-bit records widened, Zip64 ones as they are.
struct DirectoryEnd {
    std::uint32_t disk;
    std::uint32_t directoryDisk;
    std::uint64_t diskRecords;
    std::uint64_t records;
    std::uint64_t size;
    std::uint64_t offset;
    std::uint64_t limit; // where the end records begin: the central directory ends at or before it

    // A saturated field: the real values are in the Zip64 end record.
    bool needsZip64() const
    {
        return records == 0xFFFF || diskRecords == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF ||
               disk == 0xFFFF || directoryDisk == 0xFFFF;
    }
};

// The end of central directory record at the start of bytes, which run to the end of the file at
// offset `at + bytes.size()`; none when there is no signature or its comment does not reach
// exactly the end of the file.
std::optional<DirectoryEnd> parseDirectoryEnd(std::span<const std::uint8_t> bytes, std::uint64_t at)
{
    Cursor end(bytes, directoryDamaged);
    if (end.u32() != directoryEndSignature)
        return std::nullopt;
    // A braced list reads the fields in the record's order.
    const DirectoryEnd d{end.u16(), end.u16(), end.u16(), end.u16(), end.u32(), end.u32(), at};
    const std::size_t commentLen = end.u16();
    if (commentLen != end.remaining())
        return std::nullopt;
    return d;
}

// Replaces the end record's values with those of the Zip64 end record, found through its locator
// right before the end record. Returns why they cannot be used, or nullptr.
const char* readDirectory64End(const File& file, DirectoryEnd& d)
{
    if (d.limit < directory64LocLen)
        return directoryDamaged;
    const std::uint64_t locatorAt = d.limit - directory64LocLen;
    std::array<std::uint8_t, directory64LocLen> locatorBytes;
    readExactly(file, locatorAt, locatorBytes, directoryDamaged);
    Cursor locator(locatorBytes, directoryDamaged);
    if (locator.u32() != directory64LocSignature)
        return directoryDamaged;
    const std::uint32_t endDisk = locator.u32();
    const std::uint64_t endAt = locator.u64();
    const std::uint32_t disks = locator.u32();
    if (endDisk != 0 || disks > 1)
        return spanned;
    if (!fits(endAt, directory64EndLen, locatorAt))
        return directoryDamaged;

    std::array<std::uint8_t, directory64EndLen> endBytes;
    readExactly(file, endAt, endBytes, directoryDamaged);
    Cursor end(endBytes, directoryDamaged);
    if (end.u32() != directory64EndSignature)
        return directoryDamaged;
    end.skip(8 + 2 + 2); // record size, made by, version needed
    d = {end.u32(), end.u32(), end.u64(), end.u64(), end.u64(), end.u64(), endAt};
    return nullptr;
}

// Whether the central directory lies, on this one disk, where the end records say: before them
// and starting with a record's signature. Returns why not, or nullptr.
const char* checkDirectoryPlace(const File& file, const DirectoryEnd& d)
{
    if (d.disk != 0 || d.directoryDisk != 0 || d.diskRecords != d.records)
        return spanned;
    if (!fits(d.offset, d.size, d.limit))
        return directoryDamaged;
    if (d.size > 0) {
        std::array<std::uint8_t, 4> first;
        readExactly(file, d.offset, first, directoryDamaged);
        if (Cursor(first, directoryDamaged).u32() != directoryHeaderSignature)
            return directoryDamaged;
    }
    return nullptr;
}

// The end records of the archive. The end record sits within the last 22 + 65535 bytes; its
// comment may itself hold the signature, so candidates are tried from the end backwards and the
// first that checks out is taken. Throws ZipError with the reason the last candidate failed.
DirectoryEnd findDirectoryEnd(const File& file, std::uint64_t fileSize)
{
    if (fileSize < directoryEndLen)
        throw ZipError(notZip);
    const std::size_t tailLen = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, directoryEndLen + maxCommentLen));
    const std::uint64_t tailStart = fileSize - tailLen;
    std::vector<std::uint8_t> tail(tailLen);
    readExactly(file, tailStart, tail, notZip);

    const char* refusal = notZip;
    for (std::size_t at = tailLen - directoryEndLen + 1; at-- > 0;) {
        std::optional<DirectoryEnd> d = parseDirectoryEnd(std::span<const std::uint8_t>(tail).subspan(at), tailStart + at);
        if (!d)
            continue;
        refusal = d->needsZip64() ? readDirectory64End(file, *d) : nullptr;
        if (!refusal)
            refusal = checkDirectoryPlace(file, *d);
        if (!refusal)
            return *d;
    }
    throw ZipError(refusal);
}

// Takes the values that the central-directory record saturated from its Zip64 extra field,
// which holds them in this order, each only when needed. Throws ZipError when one is missing.
void applyZip64Extra(Cursor extra, ZipEntry& entry, std::uint32_t& diskStart)
{
    bool needUncompressed = entry.uncompressedSize == 0xFFFFFFFF;
    bool needCompressed = entry.compressedSize == 0xFFFFFFFF;
    bool needOffset = entry.localHeaderOffset == 0xFFFFFFFF;
    bool needDisk = diskStart == 0xFFFF;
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
}

// The next central-directory record, with its Zip64 extra field applied. Throws ZipError when it
// is damaged or starts on another disk.
ZipEntry readDirectoryRecord(SequentialReader& directory)
{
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
    applyZip64Extra(Cursor(rest.bytes(extraLen), directoryDamaged), entry, diskStart);
    if (diskStart != 0)
        throw ZipError(spanned);
    return entry;
}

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
    EntryOutput(const ZipEntry& entry, const ZipSink& sink, std::span<std::uint8_t> room)
        : entry_(entry), sink_(sink), room_(room)
    {
    }

    // Space that a decoder which needs one may decode into before it puts what it filled; it
    // holds nothing for the decoder between two puts.
    std::span<std::uint8_t> room() const { return room_; }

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
    std::span<std::uint8_t> room_;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32_z(0, nullptr, 0);
};

} // namespace

// Kept from one extraction to the next: entries are many and often small, and these are large.
struct ZipArchive::Buffers {
    std::array<std::uint8_t, inputChunk> input;
    std::array<std::uint8_t, outputChunk> output;
};

namespace {

// Decodes one entry's compressed data: takes from `in` up to the end of the compressed stream
// and puts every decoded byte to `out`, in order. Each call starts from nothing: no decoder state
// and no unread input of an entry decoded before reaches it. Throws ZipError for damaged data.
using Decompressor = void (*)(EntryInput& in, EntryOutput& out);

void copyStored(EntryInput& in, EntryOutput& out)
{
    while (!in.done())
        out.put(in.next());
}

// zlib's raw Deflate decoder (no zlib wrapper), made for one entry: where a stream ends or breaks,
// zlib keeps its state and the rest of its input, which the next entry must never see.
struct Inflater {
    Inflater()
    {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream stream{};
};

void inflateDeflate(EntryInput& in, EntryOutput& out)
{
    Inflater inflater;
    z_stream& stream = inflater.stream;
    const std::span<std::uint8_t> room = out.room();
    for (;;) {
        if (stream.avail_in == 0 && !in.done()) {
            const auto chunk = in.next();
            stream.next_in = const_cast<Bytef*>(chunk.data());
            stream.avail_in = static_cast<uInt>(chunk.size());
        }
        stream.next_out = room.data();
        stream.avail_out = static_cast<uInt>(room.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        out.put(room.first(room.size() - stream.avail_out));
        if (result == Z_STREAM_END)
            return;
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && in.done())
            throw ZipError("The entry's compressed data ends before its last block");
        if (result != Z_OK)
            throw ZipError(std::string("The entry's compressed data is damaged") +
                           (stream.msg ? std::string(": ") + stream.msg : std::string()));
    }
}

void inflateDeflate64(EntryInput& in, EntryOutput& out)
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

ZipArchive::ZipArchive(const NativeString& path) : ZipArchive(File::openForReading(path)) {}

ZipArchive::ZipArchive(File file) : file_(std::move(file))
{
    fileSize_ = file_.size();
    readCentralDirectory();
}

ZipArchive::~ZipArchive() = default;

void ZipArchive::readCentralDirectory()
{
    const DirectoryEnd end = findDirectoryEnd(file_, fileSize_);
    // Every record is read before any entry is used; the list grows with the records really
    // present, never from the announced count.
    SequentialReader directory(file_, end.offset, end.offset + end.size, directoryDamaged);
    while (directory.remaining() > 0)
        entries_.push_back(readDirectoryRecord(directory));
    if (entries_.size() != end.records)
        throw ZipError("The zip archive's central directory holds " + std::to_string(entries_.size()) +
                       " records, but its end record announces " + std::to_string(end.records));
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
    EntryOutput out(entry, sink, buffers_->output);
    // Some writers store an empty file as a compressed entry without a single data byte; no
    // decoder would take that as a stream, and the size check below still catches a lost one.
    if (!in.done())
        decode(in, out);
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
