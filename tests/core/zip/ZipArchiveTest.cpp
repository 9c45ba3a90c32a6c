// The zip reader over archives made by other tools and by the test's own writer, good ones and
// ones with a single field or byte changed.
#include "ZipArchive.h"

#include "SystemError.h"
#include "TestSupport.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

using namespace Tavro::Updater::Core;
using namespace Tavro::Updater::Core::Test;

namespace {

using Listing = std::vector<std::pair<std::string, std::string>>; // name, data

// The letters that fixtures/make-fixtures.py makes with the same generator.
std::string letters(std::size_t length, std::uint32_t seed)
{
    std::string out;
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < length; ++i) {
        // x stays below 2^31 after each step, so in 64 bits the product stays below 2^62 before
        // the modulo. For seed 7 the first step gives 7 × 1103515245 + 12345 = 7724619060, which
        // modulo 2^31 is 1282168116.
        x = (x * 1103515245 + 12345) % (1u << 31);
        // Bits 16 to 30 of the state choose the letter: 1282168116 >> 16 = 19564 and 19564 % 26 =
        // 12, so the text for seed 7 begins with m.
        out += static_cast<char>('a' + (x >> 16) % 26);
    }
    return out;
}

fs::path fixture(const char* name) { return pathOf(std::string(TAVRO_TEST_DATA_DIR) + "/fixtures/" + name); }

// Extracts every entry in the central directory's order through one archive object, joining its
// chunks; folder entries come out with empty data, and the order is part of what is compared.
Listing extractAll(ZipArchive& archive)
{
    Listing listing;
    for (const ZipEntry& entry : archive.entries()) {
        std::string data;
        archive.extract(entry, [&](std::span<const std::uint8_t> chunk) { data.append(chunk.begin(), chunk.end()); });
        listing.emplace_back(entry.name, data);
    }
    return listing;
}

// The expected listing, in the order the entries were given to makeZip.
Listing listingOf(const std::vector<TestEntry>& entries)
{
    Listing listing;
    for (const TestEntry& e : entries)
        listing.emplace_back(e.name, e.data);
    return listing;
}

// The message of the ZipError that fn throws, or a note that it threw none.
std::string zipErrorOf(const std::function<void()>& fn)
{
    // Only ZipError is caught; any other exception leaves the call and fails the test. The
    // fallback text turns a missing error into a differing message.
    try {
        fn();
    } catch (const ZipError& e) {
        return e.what();
    }
    return "(no ZipError)";
}

// Writes value little-endian, as zip fields are stored: 0x06054b50 becomes the bytes 50 4B 05 06.
// The caller must leave four bytes of room at at, since operator[] is not checked.
void put32At(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// One stored entry, one in a subfolder left to the writer's default method (Deflate, as
// KeepsEntryFieldsFromTheCentralDirectory checks) and one empty; most cases below start from
// these.
const std::vector<TestEntry> threeEntries = {
    {.name = "stored.txt", .data = "kept as it is\n", .method = 0},
    {.name = "dir/deflated.txt", .data = repeat("squeezed by Deflate\n", 40)},
    {.name = "empty.txt", .data = ""},
};

} // namespace

TEST(ZipArchive, ReadsArchivesOfOtherTools)
{
    const std::string deflated = repeat("deflated by the tool\n", 50);
    const Listing pythonFiles = {{"stored.txt", "stored by the tool\n"}, {"deflated.txt", deflated}, {"folder/nested.txt", "nested\n"}};
    struct Case {
        const char* fixture;
        Listing expected;
    };
    // Each listing follows that archive's own directory order, which differs for the 7zz archive;
    // the Zip64 and data-descriptor variants hold neither the folder entry nor the UTF-8 name.
    const Case cases[] = {
        {"python-zipfile.zip",
         {{"stored.txt", "stored by the tool\n"},
          {"deflated.txt", deflated},
          {"folder/", ""},
          {"folder/nested.txt", "nested\n"},
          {"名前.txt", "utf-8 name, flag set\n"}}},
        {"python-zipfile-zip64.zip", pythonFiles},
        {"python-zipfile-data-descriptor.zip", pythonFiles},
        {"7zz-deflate.zip", {{"deflated.txt", deflated}, {"folder/", ""}, {"folder/nested.txt", "nested\n"}, {"stored.txt", "stored by the tool\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ZipArchive archive(fixture(c.fixture).native());
        EXPECT_EQ(extractAll(archive), c.expected);
    }
}

TEST(ZipArchive, ReadsDeflate64FromSevenZip)
{
    // far-repeats.txt repeats 40 KiB of letters: only Deflate64's 64 KiB window reaches back.
    ZipArchive archive(fixture("7zz-deflate64.zip").native());
    const Listing expected = {{"deflated.txt", repeat("deflated by the tool\n", 50)},
                              {"far-repeats.txt", repeat(letters(40 * 1024, 7), 3)},
                              {"folder/", ""},
                              {"folder/nested.txt", "nested\n"},
                              {"stored.txt", "stored by the tool\n"}};
    // Entry 1 is far-repeats.txt; method 9 shows that the fixture really uses Deflate64, so the
    // comparison below exercises the larger window.
    EXPECT_EQ(archive.entries().at(1).method, 9);
    EXPECT_EQ(extractAll(archive), expected);
}

TEST(ZipArchive, ReadsWellFormedArchives)
{
    TempFolder temp;
    std::vector<TestEntry> zip64Entries = threeEntries;
    for (TestEntry& e : zip64Entries)
        e.zip64 = true;
    std::vector<TestEntry> descriptorEntries = threeEntries;
    for (TestEntry& e : descriptorEntries)
        e.flags |= 0x0008;
    // Name bytes without the UTF-8 flag; the reader still decodes them as UTF-8.
    const std::vector<TestEntry> legacyName = {{.name = "\xB2\xE2\xCA\xD4.txt", .data = "GBK bytes, no flag"}};

    // A comment that holds a whole end record whose own comment runs exactly to the file end:
    // the backward search meets it first and must see that its directory is not there.
    std::string lure(22, '\0');
    // The fake record follows the end record's layout: signature at 0, disk numbers at 4 and 6
    // left zero, record counts at 8 and 10, directory size at 12, directory offset at 16 and
    // comment length at 20, 22 bytes in all.
    put32At(lure, 0, 0x06054b50);
    lure[8] = lure[10] = 1;       // one record
    put32At(lure, 12, 46);        // of 46 bytes
    put32At(lure, 16, 0x7FFFFFF0); // far beyond the file
    lure[20] = 3;                 // its comment: the 3 bytes after it
    // With three bytes appended the fake record's comment length fits exactly, so only its
    // directory offset of 0x7FFFFFF0, past the end of any archive written here, shows that it is
    // not the real end record.
    const std::string trappedComment = lure + "end";

    struct Case {
        const char* name;
        std::vector<TestEntry> entries;
        ZipOptions options;
        std::optional<std::string> firstName = {}; // the name read, when it differs from the bytes stored
    };
    // The longest comment, 0xFFFF bytes, is the most its 16-bit length field holds, so the search
    // for the end record must reach 22 + 65535 bytes back. In the last case both entries have no
    // compressed bytes and a size of zero, which must read as empty rather than as a cut stream.
    const Case cases[] = {
        {"stored, deflated and empty", threeEntries, {}},
        {"no entries", {}, {}},
        {"comment", threeEntries, {.comment = "made for the test"}},
        {"comment holding an end record signature", threeEntries, {.comment = "PK\x05\x06 not an end record"}},
        {"comment holding an end record that reaches the file end", threeEntries, {.comment = trappedComment}},
        {"longest comment", threeEntries, {.comment = std::string(0xFFFF, 'c')}},
        {"Zip64 extra fields", zip64Entries, {}},
        {"Zip64 end record and locator", threeEntries, {.zip64End = true}},
        {"Zip64 everywhere, no entries", {}, {.zip64End = true}},
        {"data descriptors", descriptorEntries, {}},
        {"stub before the archive", threeEntries, {.prefix = "MZ self-extracting stub"}},
        // Every invalid byte sequence becomes one U+FFFD.
        {"legacy code page name", legacyName, {}, "\uFFFD\uFFFD\uFFFD\uFFFD.txt"},
        {"empty files compressed into no bytes at all",
         {{.name = "deflate", .data = "", .method = 8, .raw = ""}, {.name = "deflate64", .data = "", .method = 9, .raw = ""}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = temp.path() / "archive.zip";
        writeBytes(path, makeZip(c.entries, c.options).bytes);
        ZipArchive archive(path.native());
        Listing expected = listingOf(c.entries);
        if (c.firstName)
            expected[0].first = *c.firstName;
        EXPECT_EQ(extractAll(archive), expected);
    }
}

TEST(ZipArchive, KeepsEntryFieldsFromTheCentralDirectory)
{
    TempFolder temp;
    const fs::path path = temp.path() / "archive.zip";
    std::vector<TestEntry> entries = threeEntries;
    // DOS time keeps seconds in two-second steps, so 58 is stored exactly and compares equal field
    // by field.
    entries[1].modified = dosDateTime(2009, 1, 31, 23, 59, 58);
    // Bit 11 marks UTF-8 names and bit 3 a data descriptor.
    entries[1].flags = 0x0808; // UTF-8 names, data descriptor
    entries[2].zip64 = true;
    writeBytes(path, makeZip(entries).bytes);
    ZipArchive archive(path.native());
    ASSERT_EQ(archive.entries().size(), 3u);
    const ZipEntry& e = archive.entries()[1];
    EXPECT_EQ(e.name, "dir/deflated.txt");
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.flags, 0x0808);
    EXPECT_EQ(e.modified.date, dosDateTime(2009, 1, 31, 23, 59, 58).date);
    EXPECT_EQ(e.modified.time, dosDateTime(2009, 1, 31, 23, 59, 58).time);
    EXPECT_EQ(e.uncompressedSize, entries[1].data.size());
    // The compressed size must equal what deflateRaw produces for the same data.
    EXPECT_EQ(e.compressedSize, deflateRaw(entries[1].data).size());
    // Relies on makeZip giving the same layout for the same entries on a second call.
    EXPECT_EQ(archive.entries()[2].localHeaderOffset, makeZip(entries).localHeaders[2]);
}

TEST(ZipArchive, RefusesArchivesThatCannotBeListed)
{
    TempFolder temp;
    const ZipImage good = makeZip(threeEntries);
    const ZipImage good64 = makeZip(threeEntries, {.zip64End = true});
    const std::size_t lastRecord = good.directoryRecords.back();
    // In the Zip64 image the 20-byte locator sits right before the end record, and the 56-byte
    // Zip64 end record right before the locator.
    const std::size_t locator = good64.endOffset - 20;
    const std::size_t end64 = locator - 56;

    // Each case changes a copy, so good and good64 stay intact for the cases after it.
    auto changed = [](const ZipImage& image, std::function<void(std::string&)> change) {
        std::string bytes = image.bytes;
        change(bytes);
        return bytes;
    };
    std::vector<TestEntry> zip64 = threeEntries;
    zip64[0].zip64 = true;
    // Only stored.txt carries a Zip64 extra field; the last case skips that record's 46 fixed
    // bytes and its 10-byte name to reach the extra field, then sets the length that follows the
    // field's 2-byte ID to 16, leaving out one of the saturated sizes.
    const ZipImage good64Extra = makeZip(zip64);

    // A file shorter than the 22-byte end record, one cut inside it, or one with bytes after it
    // that its comment length does not cover all give this message.
    const char* notZip = "The file is not a zip archive: no end of central directory record was found";
    const char* damaged = "The zip archive's central directory is damaged";
    const char* spanned = "Split or spanned zip archives are not supported";
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // End record offsets: 4 this disk, 6 the directory's disk, 8 records on this disk, 12
    // directory size, 16 directory offset. Central record: 28 name length, 34 starting disk.
    // Locator: 4 disk of the Zip64 end record, 8 its offset, 16 disk count. Zip64 end record: 16
    // disk number. Naming another disk or holding fewer records on this disk reads as a spanned
    // archive.
    const Case cases[] = {
        {"empty file", "", notZip},
        {"error page from a server", "<html><body>404 Not Found</body></html>\n", notZip},
        {"21 bytes", std::string(21, 'P'), notZip},
        {"cut before its end record", good.bytes.substr(0, good.endOffset + 10), notZip},
        {"bytes after the end record", good.bytes + "junk", notZip},
        {"last record's signature damaged", changed(good, [&](std::string& b) { b[lastRecord] = 'X'; }), damaged},
        {"last record's name runs past the directory", changed(good, [&](std::string& b) { b[lastRecord + 28] = 40; }), damaged},
        {"directory said one byte shorter", changed(good, [&](std::string& b) { b[good.endOffset + 12] -= 1; }), damaged},
        {"directory said one byte longer", changed(good, [&](std::string& b) { b[good.endOffset + 12] += 1; }), damaged},
        {"directory offset beyond the end record", changed(good, [&](std::string& b) { put32At(b, good.endOffset + 16, 0x00FFFFFF); }), damaged},
        {"directory offset one too high", changed(good, [&](std::string& b) { b[good.endOffset + 16] += 1; }), damaged},
        {"directory offset one too low", changed(good, [&](std::string& b) { b[good.endOffset + 16] -= 1; }), damaged},
        {"one record more announced", makeZip(threeEntries, {.announced = 4}).bytes,
         "The zip archive's central directory holds 3 records, but its end record announces 4"},
        {"one record fewer announced", makeZip(threeEntries, {.announced = 2}).bytes,
         "The zip archive's central directory holds 3 records, but its end record announces 2"},
        {"2^62 records announced", makeZip(threeEntries, {.zip64End = true, .announced = 1ull << 62}).bytes,
         "The zip archive's central directory holds 3 records, but its end record announces 4611686018427387904"},
        {"second disk of a split archive", changed(good, [&](std::string& b) { b[good.endOffset + 4] = 1; }), spanned},
        {"directory on another disk", changed(good, [&](std::string& b) { b[good.endOffset + 6] = 1; }), spanned},
        {"fewer records on this disk", changed(good, [&](std::string& b) { b[good.endOffset + 8] = 2; }), spanned},
        {"entry starting on another disk", changed(good, [&](std::string& b) { b[lastRecord + 34] = 1; }), spanned},
        {"Zip64 locator missing", changed(good64, [&](std::string& b) { b[locator] = 'X'; }), damaged},
        {"Zip64 locator naming disk 1", changed(good64, [&](std::string& b) { b[locator + 4] = 1; }), spanned},
        {"Zip64 locator counting 2 disks", changed(good64, [&](std::string& b) { b[locator + 16] = 2; }), spanned},
        {"Zip64 end record offset past the locator", changed(good64, [&](std::string& b) { b[locator + 8] += 1; }), damaged},
        {"Zip64 end record damaged", changed(good64, [&](std::string& b) { b[end64 + 1] = 'X'; }), damaged},
        {"Zip64 end record on disk 1", changed(good64, [&](std::string& b) { b[end64 + 16] = 1; }), spanned},
        {"Zip64 extra field missing a saturated size",
         changed(good64Extra, [&](std::string& b) { b[good64Extra.directoryRecords[0] + 46 + 10 + 2] = 16; }),
         damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = temp.path() / "archive.zip";
        writeBytes(path, c.bytes);
        // The archive is built inside the lambda, so the ZipError compared is the one the
        // constructor throws while listing.
        EXPECT_EQ(zipErrorOf([&] { ZipArchive archive(path.native()); }), c.message);
    }
}

TEST(ZipArchive, MissingFileIsASystemError)
{
    TempFolder temp;
    EXPECT_THROW(ZipArchive((temp.path() / "absent.zip").native()), SystemError);
    // Opening fails for an absent file and for a folder alike, with SystemError rather than
    // ZipError.
    EXPECT_THROW(ZipArchive(temp.path().native()), SystemError); // a folder
}

TEST(ZipArchive, RefusesEntriesItCannotRead)
{
    TempFolder temp;
    const std::string text = repeat("some text that Deflate squeezes well\n", 2000); // ~74 KB
    const std::string deflated = deflateRaw(text);

    struct Case {
        const char* name;
        TestEntry entry;
        std::function<void(ZipImage&)> change; // applied to the written archive
        std::string message;
        bool prefixWritten; // whether a prefix of the data may have been handed out first
    };
    // none leaves the written archive as it is, for faults in the entry itself; a raw first byte
    // of 0x07 sets the final-block bit and block type 3, which Deflate reserves, and 0x06 in the
    // middle case is that type without the final bit.
    const auto none = [](ZipImage&) {};
    // Encryption (flag bit 0) and methods 12 and 14 are refused before any byte is handed out. A
    // local header needs 30 fixed bytes, so one starting 29 bytes before the end is damaged; byte
    // 29 of it is the high byte of the extra length, so 0xFF there pushes the data past the end.
    // Offsets 20 and 42 of the central record hold the compressed size and the local header
    // offset.
    const Case cases[] = {
        {"encrypted", {.name = "e", .data = text, .flags = 0x0001}, none, "The entry is encrypted, which is not supported", false},
        {"method 14 (LZMA)", {.name = "e", .data = text, .method = 14}, none, "The entry's compression method 14 is not supported", false},
        {"method 12 (bzip2)", {.name = "e", .data = text, .method = 12}, none, "The entry's compression method 12 is not supported", false},
        {"local header signature damaged", {.name = "e", .data = text},
         [](ZipImage& z) { z.bytes[z.localHeaders[0] + 1] = 'X'; }, "The entry's local file header is damaged", false},
        {"local header beyond the file", {.name = "e", .data = text},
         [](ZipImage& z) { put32At(z.bytes, z.directoryRecords[0] + 42, 0x7FFFFFFF); }, "The entry's local file header is damaged", false},
        {"local header in the last 29 bytes", {.name = "e", .data = text},
         [](ZipImage& z) { put32At(z.bytes, z.directoryRecords[0] + 42, static_cast<std::uint32_t>(z.bytes.size() - 29)); },
         "The entry's local file header is damaged", false},
        {"local extra length runs the data past the end", {.name = "e", .data = text},
         [](ZipImage& z) { z.bytes[z.localHeaders[0] + 29] = '\xFF'; }, "The entry's data runs past the end of the zip archive", false},
        {"compressed size beyond the file", {.name = "e", .data = text},
         [](ZipImage& z) { put32At(z.bytes, z.directoryRecords[0] + 20, 0x7FFFFFFF); }, "The entry's data runs past the end of the zip archive", false},
        {"reserved block type", {.name = "e", .data = text, .raw = std::string("\x07\x00", 2)}, none,
         "The entry's compressed data is damaged: invalid block type", false},
        // Half the text, then a block header with the reserved type 3.
        {"damage in the middle of the stream", {.name = "e", .data = text, .raw = deflateRawUnfinished(text.substr(0, text.size() / 2)) + "\x06"},
         none, "The entry's compressed data is damaged: invalid block type", true},
        {"stream cut short", {.name = "e", .data = text, .raw = deflated.substr(0, deflated.size() - 3)}, none,
         "The entry's compressed data ends before its last block", true},
        {"Deflate64 with a reserved block type", {.name = "e", .data = text, .method = 9, .raw = std::string("\x07\x00", 2)}, none,
         "The entry's compressed data is damaged: ", false},
        {"Deflate64 larger than recorded", {.name = "e", .data = text, .method = 9, .raw = deflated, .size = 1000}, none,
         "The entry's data is larger than its recorded size of 1000 bytes", true},
        {"no data bytes at all", {.name = "e", .data = text, .raw = ""}, none,
         "The entry's data has 0 bytes, but its recorded size is " + std::to_string(text.size()) + " bytes", false},
        {"CRC-32 differs", {.name = "e", .data = text, .crc = 0x12345678}, none,
         "The entry's data has the CRC-32 ", true},
        {"recorded size too small", {.name = "e", .data = text, .size = 1000}, none,
         "The entry's data is larger than its recorded size of 1000 bytes", true},
        {"recorded size too large", {.name = "e", .data = text, .size = text.size() + 1}, none,
         "The entry's data has " + std::to_string(text.size()) + " bytes, but its recorded size is " + std::to_string(text.size() + 1) + " bytes", true},
        {"stored with a size that differs", {.name = "e", .data = text, .method = 0, .size = 10}, none,
         "The entry's data is larger than its recorded size of 10 bytes", true},
    };
    // A zero-byte stream is refused here because its recorded size is the text's, while the same
    // stream with a recorded size of zero reads as empty in ReadsWellFormedArchives.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipImage image = makeZip({c.entry});
        c.change(image);
        const fs::path path = temp.path() / "archive.zip";
        writeBytes(path, image.bytes);
        ZipArchive archive(path.native());
        std::string handedOut;
        const std::string message = zipErrorOf([&] {
            archive.extract(archive.entries().at(0), [&](std::span<const std::uint8_t> chunk) { handedOut.append(chunk.begin(), chunk.end()); });
        });
        // Only the start of the message is compared, as the CRC-32 and Deflate64 messages continue
        // with computed values; the whole message is printed on failure.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        // Any prefix handed out must match the true text, so no wrong byte reaches the consumer;
        // the other cases must hand out nothing at all.
        if (c.prefixWritten)
            EXPECT_TRUE(text.starts_with(handedOut)) << handedOut.size() << " bytes handed out";
        else
            EXPECT_EQ(handedOut.size(), 0u);
    }
}

// Every archive that differs from a good one in a single byte, and every cut of it, is listed and
// read, or refused with a ZipError: never a crash, an out-of-bounds read (the sanitized build
// checks) or another exception.
TEST(ZipArchive, SurvivesEveryOneByteChange)
{
    TempFolder temp;
    std::vector<TestEntry> entries = threeEntries;
    entries[1].flags |= 0x0008;
    entries[2].zip64 = true;
    entries.push_back({.name = "last", .data = "z", .zip64 = true});
    // Each structure appears: a data descriptor, Zip64 extra fields on two entries, a comment, and
    // the Zip64 end record with its locator, so single-byte changes reach every one of them.
    const std::string good = makeZip(entries, {.comment = "c", .zip64End = true}).bytes;
    const fs::path path = temp.path() / "archive.zip";

    // An entry that fails is skipped so that the rest are still read; however extraction ends, the
    // bytes handed out may not exceed the entry's recorded size.
    auto readAllEntries = [&](const std::string& bytes) {
        writeBytes(path, bytes);
        try {
            ZipArchive archive(path.native());
            for (const ZipEntry& entry : archive.entries()) {
                std::uint64_t total = 0;
                try {
                    archive.extract(entry, [&](std::span<const std::uint8_t> chunk) { total += chunk.size(); });
                } catch (const ZipError&) {
                }
                EXPECT_LE(total, entry.uncompressedSize);
            }
        } catch (const ZipError&) {
        }
    };
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Three values per byte: 0x00, 0xFF and the byte with its low bit flipped; where the byte
        // already is 0x00 or 0xFF, one of them rebuilds the good archive.
        for (const unsigned char value : {0x00u, 0xFFu, static_cast<unsigned char>(good[at]) ^ 0x01u}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(value);
            SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(value));
            readAllEntries(bytes);
        }
    }
    // Cuts run from the empty file to one byte short of the whole, so every proper prefix is read.
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        readAllEntries(good.substr(0, length));
    }
}

TEST(ZipArchive, DecodesNamesAsUtf8WithReplacement)
{
    const std::string r = "\uFFFD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // One U+FFFD replaces each longest start that could still have become a valid sequence, and
    // each byte that can neither start nor continue one gets its own. E5 90 is a valid start cut
    // short, so one; C0, F5 and FF never occur, while E0 80, ED A0 and F4 90 break at their second
    // byte, so those give one per byte. C9 expects a continuation but meets CD, then CD BB decodes
    // to U+037B.
    const Case cases[] = {
        {"ASCII", "dir/a.txt", "dir/a.txt"},
        {"two, three and four bytes", "\u00e9\u540d\U0001F600", "\u00e9\u540d\U0001F600"},
        {"GBK", "\xB2\xE2\xCA\xD4", r + r + r + r},
        {"CP437 box drawing: C9 fails, CD BB is U+037B", "\xC9\xCD\xBB", r + "\u037B"},
        {"lone continuation bytes", "a\x80\xBF" "b", "a" + r + r + "b"},
        {"truncated three-byte sequence", "\xE5\x90", r},
        {"truncated sequence before ASCII", "\xE5\x90x", r + "x"},
        {"overlong slash", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"F5 and above", "\xF5\xFF", r + r},
        {"truncated four-byte at the end", "x\xF0\x9F\x98", "x" + r},
        {"NUL is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The span takes its length from size(), so the embedded NUL in the last case is kept.
        EXPECT_EQ(decodeUtf8Lossy(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())), c.text);
    }
}
