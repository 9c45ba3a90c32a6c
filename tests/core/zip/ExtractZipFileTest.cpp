// The extraction body over real archives and real folders: which entries are written, which
// lines are reported, and that nothing lands outside the installation folder.
#include "ExtractZipFile.h"

#include "TestSupport.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

using namespace Tavro::Updater::Core;
using namespace Tavro::Updater::Core::Test;

namespace {

// An archive folder and, apart from it, a root holding the installation folder "Target", so that
// anything written beside the installation folder shows.
struct Sandbox {
    // Kept apart from root, so the archive never shows in the tree listed below root.
    TempFolder archives;
    TempFolder root;
    fs::path folder = root.path() / "Target";
    fs::path archive = archives.path() / "update.zip";

    Sandbox() { fs::create_directory(folder); }

    // Writes the archive, collects each reported line in order, and afterwards checks that the
    // archive bytes are unchanged. destination may differ from folder, for instance by a trailing
    // separator or a folder not yet created.
    std::vector<std::string> extract(const std::string& bytes, const NativeString& destination)
    {
        writeBytes(archive, bytes);
        std::vector<std::string> lines;
        extractZipFile(archive.native(), destination, [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(readBytes(archive), bytes) << "the archive is only read";
        return lines;
    }
    std::vector<std::string> extract(const std::string& bytes) { return extract(bytes, folder.native()); }
};

// Lines must match one by one: each expected text is the whole line or, ending in a space, its
// start (the system's own message or a number follows).
void expectLines(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    // The counts must agree first, then each line. An expected "Failed to open zip file: " matches
    // that prefix followed by any message, but not the bare prefix with nothing after it.
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (expected[i].ends_with(' '))
            EXPECT_TRUE(lines[i].starts_with(expected[i]) && lines[i].size() > expected[i].size()) << lines[i];
        else
            EXPECT_EQ(lines[i], expected[i]);
    }
}

// Follows an entry name directly, as in "Failed to extract ../x.txt" plus this text.
const std::string outside = ": The entry's target does not lie inside the installation folder";

} // namespace

TEST(ExtractZipFile, FailureHandlingAndEdgeCases)
{
    // Repetitive text deflates to far fewer bytes, so the compressed and raw sizes of its entries
    // differ.
    const std::string text = repeat("text that Deflate squeezes well\n", 3000);
    // The decoder has already produced the first half of text when it meets the bad block, which
    // is why broken.txt keeps exactly that half.
    const std::string damaged = deflateRawUnfinished(text.substr(0, text.size() / 2)) + "\x06"; // reserved block type
    const ZipImage good = makeZip({{.name = "a.txt", .data = "a"}, {.name = "b.txt", .data = "b"}});
    std::string lastRecordDamaged = good.bytes;
    // makeZip reports where the last central-directory record starts. Overwriting its first byte
    // breaks that record's signature while earlier records stay intact.
    lastRecordDamaged[good.directoryRecords.back()] = 'X';
    // Flag 0x0008 moves sizes and CRC into a data descriptor after the data. The first entry also
    // uses Zip64 fields; the second is stored.
    std::vector<TestEntry> zip64Descriptors = {{.name = "z/one.txt", .data = text, .flags = 0x0008, .zip64 = true},
                                               {.name = "z/two.txt", .data = "two", .method = 0, .flags = 0x0008}};

    struct Case {
        const char* name;
        std::vector<TestEntry> entries = {};
        std::vector<std::string> lines = {}; // every line written, in order
        std::vector<std::string> tree;       // everything below the root afterwards
        std::map<std::string, std::string> contents = {};
        std::function<void(const fs::path& folder)> before = {};
        // When set, bytes is written instead of an archive made from entries; options only shape
        // that made archive.
        std::optional<std::string> bytes = {}; // the archive, instead of one made of entries
        ZipOptions options = {};
    };
    // An entry failure reports "Failed to extract NAME: ..." and the run goes on with the next
    // entry. A file standing where the folder lib must go ends the run with "Failed to open zip
    // file: ", so last.txt never appears. A target is emptied before its data is checked, so an
    // unsupported method, encryption or a damaged local header leaves an empty file. The NUL
    // strings take explicit lengths, 13 and 33, because a plain literal would stop at the NUL.
    // Name bytes that are not UTF-8 each become one U+FFFD.
    const Case cases[] = {
        {.name = "no entries", .entries = {}, .lines = {}, .tree = {"Target/"}},
        {.name = "not a zip archive",
         .lines = {"Failed to open zip file: The file is not a zip archive: no end of central directory record was found"},
         .tree = {"Target/"},
         .bytes = "<html>502 Bad Gateway</html>"},
        {.name = "empty file", .lines = {"Failed to open zip file: "}, .tree = {"Target/"}, .bytes = ""},
        {.name = "last central-directory record damaged",
         .lines = {"Failed to open zip file: The zip archive's central directory is damaged"},
         .tree = {"Target/"},
         .bytes = lastRecordDamaged},
        {.name = "one record more announced",
         .entries = {{.name = "a.txt", .data = "a"}},
         .lines = {"Failed to open zip file: The zip archive's central directory holds 1 records, but its end record announces 2"},
         .tree = {"Target/"},
         .options = {.announced = 2}},
        {.name = "folder entry",
         .entries = {{.name = "data/", .data = "", .method = 0}, {.name = "data/x.txt", .data = "x"}, {.name = "y.txt", .data = "y"}},
         .lines = {"Failed to extract data/: "},
         .tree = {"Target/", "Target/data/", "Target/data/x.txt", "Target/y.txt"},
         .contents = {{"data/x.txt", "x"}, {"y.txt", "y"}}},
        {.name = "file in the way of a folder",
         .entries = {{.name = "first.txt", .data = "1"}, {.name = "lib/a.dll", .data = "dll"}, {.name = "last.txt", .data = "2"}},
         .lines = {"Failed to open zip file: "},
         .tree = {"Target/", "Target/first.txt", "Target/lib"},
         .contents = {{"first.txt", "1"}, {"lib", "not a folder"}},
         .before = [](const fs::path& f) { writeBytes(f / "lib", "not a folder"); }},
        {.name = "empty name",
         .entries = {{.name = "", .data = "nameless"}, {.name = "after.txt", .data = "after"}},
         .lines = {"Failed to extract " + outside},
         .tree = {"Target/", "Target/after.txt"},
         .contents = {{"after.txt", "after"}}},
        {.name = "NUL inside a folder name",
         .entries = {{.name = std::string("bad\0dir/x.txt", 13), .data = "x"}, {.name = "after.txt", .data = "after"}},
         .lines = {std::string("Failed to extract bad\0dir/x.txt: ", 33)},
         .tree = {"Target/", "Target/after.txt"},
         .contents = {{"after.txt", "after"}}},
        {.name = "same name twice: the second wins",
         .entries = {{.name = "a.txt", .data = "first"}, {.name = "a.txt", .data = "second"}},
         .lines = {},
         .tree = {"Target/", "Target/a.txt"},
         .contents = {{"a.txt", "second"}}},
        {.name = "name in a legacy code page",
         .entries = {{.name = "\xB2\xE2\xCA\xD4.txt", .data = "gbk"}},
         .lines = {},
         .tree = {"Target/", "Target/\uFFFD\uFFFD\uFFFD\uFFFD.txt"},
         .contents = {{"\uFFFD\uFFFD\uFFFD\uFFFD.txt", "gbk"}}},
        {.name = "nested folders are created",
         .entries = {{.name = "a/b/c/d.txt", .data = "deep"}, {.name = "a/e.txt", .data = "e"}},
         .lines = {},
         .tree = {"Target/", "Target/a/", "Target/a/b/", "Target/a/b/c/", "Target/a/b/c/d.txt", "Target/a/e.txt"},
         .contents = {{"a/b/c/d.txt", "deep"}}},
        {.name = "unsupported method empties an existing file",
         .entries = {{.name = "packed.bin", .data = "data", .method = 14}, {.name = "next.txt", .data = "n"}},
         .lines = {"Failed to extract packed.bin: The entry's compression method 14 is not supported"},
         .tree = {"Target/", "Target/next.txt", "Target/packed.bin"},
         .contents = {{"packed.bin", ""}, {"next.txt", "n"}},
         .before = [](const fs::path& f) { writeBytes(f / "packed.bin", "old content"); }},
        {.name = "encrypted entry",
         .entries = {{.name = "secret.txt", .data = "s", .flags = 0x0001}},
         .lines = {"Failed to extract secret.txt: The entry is encrypted, which is not supported"},
         .tree = {"Target/", "Target/secret.txt"},
         .contents = {{"secret.txt", ""}}},
        {.name = "damaged local header",
         .entries = {{.name = "a.txt", .data = "a"}},
         .lines = {"Failed to extract a.txt: The entry's local file header is damaged"},
         .tree = {"Target/", "Target/a.txt"},
         .contents = {{"a.txt", ""}},
         .bytes = [] { ZipImage z = makeZip({{.name = "a.txt", .data = "a"}}); z.bytes[0] = 'X'; return z.bytes; }()},
        {.name = "damaged compressed data",
         .entries = {{.name = "broken.txt", .data = text, .raw = damaged}, {.name = "next.txt", .data = "n"}},
         .lines = {"Failed to extract broken.txt: The entry's compressed data is damaged: invalid block type"},
         .tree = {"Target/", "Target/broken.txt", "Target/next.txt"},
         .contents = {{"broken.txt", text.substr(0, text.size() / 2)}, {"next.txt", "n"}}},
        {.name = "CRC-32 differs",
         .entries = {{.name = "crc.txt", .data = "all of it", .crc = 1}},
         .lines = {"Failed to extract crc.txt: The entry's data has the CRC-32 "},
         .tree = {"Target/", "Target/crc.txt"},
         .contents = {{"crc.txt", "all of it"}}},
        {.name = "target names a folder",
         .entries = {{.name = "x.txt", .data = "x"}, {.name = "y.txt", .data = "y"}},
         .lines = {"Failed to extract x.txt: "},
         .tree = {"Target/", "Target/x.txt/", "Target/y.txt"},
         .contents = {{"y.txt", "y"}},
         .before = [](const fs::path& f) { fs::create_directory(f / "x.txt"); }},
        {.name = "Zip64 and data descriptors",
         .entries = zip64Descriptors,
         .lines = {},
         .tree = {"Target/", "Target/z/", "Target/z/one.txt", "Target/z/two.txt"},
         .contents = {{"z/one.txt", text}, {"z/two.txt", "two"}},
         .options = {.zip64End = true}},
        {.name = "comment holding the end record signature",
         .entries = {{.name = "a.txt", .data = "a"}},
         .lines = {},
         .tree = {"Target/", "Target/a.txt"},
         .contents = {{"a.txt", "a"}},
         .options = {.comment = "PK\x05\x06PK\x05\x06"}},
        {.name = "overwrites existing files",
         .entries = {{.name = "a.txt", .data = "new"}},
         .lines = {},
         .tree = {"Target/", "Target/a.txt"},
         .contents = {{"a.txt", "new"}},
         .before = [](const fs::path& f) { writeBytes(f / "a.txt", "old and longer"); }},
    };
    // Each case runs in a fresh sandbox, and before prepares the installation folder ahead of
    // extraction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.before)
            c.before(box.folder);
        const auto lines = box.extract(c.bytes ? *c.bytes : makeZip(c.entries, c.options).bytes);
        expectLines(lines, c.lines);
        // The tree covers root, not only Target, so anything written beside the installation
        // folder fails the comparison.
        EXPECT_EQ(listTree(box.root.path()), c.tree);
        for (const auto& [name, content] : c.contents)
            EXPECT_EQ(readBytes(box.folder / pathOf(name)), content) << name;
    }
}

TEST(ExtractZipFile, DamagedDataLeavesWhatWasInflated)
{
    const std::string text = repeat("text that Deflate squeezes well\n", 30000); // ~1 MB, several output chunks
    const std::string deflated = deflateRaw(text);
    Sandbox box;
    // The old file is longer than text, so a result shorter than text shows both that the old tail
    // was cut and that writing stopped early.
    writeBytes(box.folder / "broken.txt", text + "and the longer tail of an older copy");
    // Dropping the stream's last two bytes leaves its final block incomplete.
    const auto lines = box.extract(makeZip({{.name = "broken.txt", .data = text, .raw = deflated.substr(0, deflated.size() - 2)}}).bytes);
    expectLines(lines, {"Failed to extract broken.txt: The entry's compressed data ends before its last block"});
    const std::string written = readBytes(box.folder / "broken.txt");
    // Some output is kept, but less than all of it, and what is kept matches text from its start.
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), text.size());
    EXPECT_TRUE(text.starts_with(written));
}

// zlib stops where a stream ends or breaks, with input of that entry still unread; the next
// entry's decoder must start from nothing, or it reads those bytes first and takes its own intact
// data for damaged.
TEST(ExtractZipFile, EntryAfterUnreadCompressedDataIsWhole)
{
    const std::string text = repeat("text that Deflate squeezes well\n", 3000);
    // Placed after the point where decoding stops, so zlib leaves these bytes unread.
    const std::string leftOver = repeat("bytes the decoder never reads ", 40);
    const std::string intact = repeat("the intact entry after it, byte for byte\n", 2000);
    struct Case {
        const char* name;
        std::string firstData; // the first entry's compressed data
        std::vector<std::string> lines;
        std::string firstWritten;
    };
    // In both cases decoding stops before the end of first.txt's data. Only the damage gets a
    // line; trailing bytes after a complete stream do not.
    const Case cases[] = {
        {.name = "damaged Deflate data with more bytes after the damage",
         .firstData = deflateRawUnfinished(text.substr(0, text.size() / 2)) + "\x06" + leftOver,
         .lines = {"Failed to extract first.txt: The entry's compressed data is damaged: invalid block type"},
         .firstWritten = text.substr(0, text.size() / 2)},
        {.name = "bytes after the end of a Deflate stream",
         .firstData = deflateRaw(text) + leftOver,
         .lines = {},
         .firstWritten = text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const auto lines = box.extract(makeZip({{.name = "first.txt", .data = text, .raw = c.firstData},
                                                {.name = "intact.txt", .data = intact},
                                                {.name = "stored.txt", .data = "stored", .method = 0}})
                                           .bytes);
        expectLines(lines, c.lines);
        EXPECT_EQ(readBytes(box.folder / "first.txt"), c.firstWritten);
        // intact.txt is deflated and must decode whole after the stopped entry; stored.txt checks
        // a stored entry after it as well.
        EXPECT_EQ(readBytes(box.folder / "intact.txt"), intact);
        EXPECT_EQ(readBytes(box.folder / "stored.txt"), "stored");
    }
}

TEST(ExtractZipFile, KeepsEveryTargetInsideTheFolder)
{
    struct Expectation {
        std::vector<std::string> lines;
        std::vector<std::string> tree;
    };
    // Runs twice, once with the destination as it is and once with a trailing separator, which
    // must not change which names count as inside.
    for (const bool trailingSeparator : {false, true}) {
        SCOPED_TRACE(trailingSeparator ? "folder with a trailing separator" : "folder as it is");
        Sandbox box;
        const std::string folder = utf8Of(box.folder);
        const std::string sep = windowsPaths() ? "\\" : "/";
        std::string lowerFolder = folder;
        // Lowercases byte by byte, which only touches ASCII letters. "Target" holds an upper-case
        // letter, so the result always differs from folder.
        for (char& ch : lowerFolder)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

        // Each name tries a different way out: parent steps, a rooted path, a drive, a UNC path,
        // backslash separators, the folder's own absolute path in both letter cases, and names
        // that resolve to the folder itself.
        const std::vector<std::string> names = {
            "../x.txt",
            "a/../../x.txt",
            "/x.txt",
            "D:\\x.txt",
            "\\\\server\\share\\x.txt",
            "..\\x.txt",
            "a/../x.txt",
            folder + sep + "y.txt",
            lowerFolder + sep + "z.txt",
            "dir\\sub.txt",
            ".",
            "a/..",
        };
        std::vector<TestEntry> entries;
        for (const std::string& name : names)
            entries.push_back({.name = name, .data = "data of " + name});

        auto line = [](const std::string& name) { return "Failed to extract " + name + outside; };
        // On Windows, "a/../x.txt" stays inside as x.txt, both absolute spellings of the folder
        // are accepted, and "dir\sub.txt" makes a subfolder.
        const Expectation windows = {
            {line("../x.txt"), line("a/../../x.txt"), line("/x.txt"), line("D:\\x.txt"), line("\\\\server\\share\\x.txt"),
             line("..\\x.txt"), line("."), line("a/..")},
            {"Target/", "Target/dir/", "Target/dir/sub.txt", "Target/x.txt", "Target/y.txt", "Target/z.txt"}};
        // Linux: "\" is part of a name, so "..\x.txt" and "dir\sub.txt" are plain file names; names
        // taken alone ("D:\...", "\\...") resolve against the current folder, outside this one;
        // letter case counts.
        const Expectation linux = {
            {line("../x.txt"), line("a/../../x.txt"), line("/x.txt"), line("D:\\x.txt"), line("\\\\server\\share\\x.txt"),
             line(lowerFolder + sep + "z.txt"), line("."), line("a/..")},
            {"Target/", "Target/..\\x.txt", "Target/dir\\sub.txt", "Target/x.txt", "Target/y.txt"}};
        const Expectation& expected = windowsPaths() ? windows : linux;

        // The second pass appends the platform separator to the destination.
        const NativeString destination = box.folder.native() + (trailingSeparator ? fromUtf8(sep) : NativeString());
        expectLines(box.extract(makeZip(entries).bytes, destination), expected.lines);
        EXPECT_EQ(listTree(box.root.path()), expected.tree);
        // x.txt must come from "a/../x.txt", the only name in the list that resolves there from
        // inside.
        EXPECT_EQ(readBytes(box.folder / "x.txt"), "data of a/../x.txt");
        // Nothing may appear at the filesystem root.
        EXPECT_FALSE(fs::exists(fs::path(fromUtf8("/x.txt"))));
    }
}

TEST(ExtractZipFile, TargetsThatCannotBeReplaced)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const fs::path& target)> lock; // holds the lock while alive
        bool applies;
    };
    const Case cases[] = {
        {.name = "held open by another handle without sharing",
         .lock = [](const fs::path& t) { return holdExclusively(t); },
         .applies = windowsPaths()},
        {.name = "read-only",
         .lock = [](const fs::path& t) { makeReadOnly(t); return std::shared_ptr<void>(); },
         .applies = !writesReadOnlyFiles()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applies)
            continue; // Linux has no mandatory share modes; root writes read-only files
        Sandbox box;
        writeBytes(box.folder / "locked.dll", "running code");
        // hold keeps the lock alive until it is reset. The read-only case has nothing to hold and
        // returns an empty pointer.
        auto hold = c.lock(box.folder / "locked.dll");
        const auto lines = box.extract(makeZip({{.name = "locked.dll", .data = "new code"}, {.name = "other.txt", .data = "o"}}).bytes);
        // Released before the files are read back, since an exclusive hold would block reading.
        hold.reset();
        // The failing entry reports a system message and the next entry is still written.
        // locked.dll keeps its old bytes, so it was not emptied first.
        expectLines(lines, {"Failed to extract locked.dll: "});
        EXPECT_EQ(readBytes(box.folder / "other.txt"), "o");
        EXPECT_EQ(readBytes(box.folder / "locked.dll"), "running code");
    }
}

TEST(ExtractZipFile, SetsTheEntryTimeAsLocalTime)
{
    struct Case {
        const char* name;
        DosDateTime stored;
        LocalTime expected;
    };
    // DOS times store seconds in 2-second steps, hence 58 rather than 59. Month 13, 30 February,
    // 29 February of a common year, hour 24, 60 seconds and {0, 0} all give 1980-01-01 00:00:00.
    const Case cases[] = {
        {"summer", dosDateTime(2021, 6, 15, 10, 20, 30), {2021, 6, 15, 10, 20, 30}},
        {"winter, last second of a day", dosDateTime(2009, 1, 31, 23, 59, 58), {2009, 1, 31, 23, 59, 58}},
        {"leap day", dosDateTime(2024, 2, 29, 12, 0, 0), {2024, 2, 29, 12, 0, 0}},
        {"zero", {0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"month 13", dosDateTime(2020, 13, 1, 0, 0, 0), {1980, 1, 1, 0, 0, 0}},
        {"30 February", dosDateTime(2020, 2, 30, 0, 0, 0), {1980, 1, 1, 0, 0, 0}},
        {"29 February of a common year", dosDateTime(2021, 2, 29, 0, 0, 0), {1980, 1, 1, 0, 0, 0}},
        {"hour 24", dosDateTime(2020, 5, 5, 24, 0, 0), {1980, 1, 1, 0, 0, 0}},
        {"60 seconds", dosDateTime(2020, 5, 5, 1, 2, 60), {1980, 1, 1, 0, 0, 0}},
    };
    std::vector<TestEntry> entries;
    // Each entry is named after its case and holds that name as data.
    for (const Case& c : cases)
        entries.push_back({.name = c.name, .data = c.name, .modified = c.stored});
    Sandbox box;
    // Half of the targets replace a longer file: cutting off its tail must not undo the time.
    for (std::size_t i = 0; i < entries.size(); i += 2)
        writeBytes(box.folder / pathOf(entries[i].name), std::string(5000, 'o'));
    expectLines(box.extract(makeZip(entries).bytes), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readBytes(box.folder / pathOf(c.name)), c.name);
        const LocalTime t = lastWriteLocalTime(box.folder / pathOf(c.name));
        // Compared as vectors, so a mismatch prints every field at once.
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  (std::vector<int>{c.expected.year, c.expected.month, c.expected.day, c.expected.hour, c.expected.minute, c.expected.second}));
    }
}

// A new executable must be startable after the update, and no entry may make a file setuid.
TEST(ExtractZipFile, CreatedFilesTakeTheModeOfAUnixEntry)
{
    struct Case {
        const char* name;
        std::uint8_t madeOn;
        std::uint32_t mode; // the entry's st_mode
        unsigned expected;  // before the umask; an existing file keeps 0600
    };
    // madeOn 3 marks a Unix entry, whose mode sits in the upper 16 bits of the external
    // attributes, hence the shift by 16 below. Setuid, setgid and sticky bits are dropped. MS-DOS
    // entries, symbolic links and a zero mode give 0666, and an existing file keeps its 0600.
    const Case cases[] = {
        {"executable", 3, 0100755, 0755},
        {"text", 3, 0100644, 0644},
        {"owner only", 3, 0100700, 0700},
        {"setuid, setgid and sticky", 3, 0107777, 0777},
        {"permissions without a type", 3, 0750, 0750},
        {"no mode recorded", 3, 0, 0666},
        {"made on MS-DOS with high bits set", 0, 0100755, 0666},
        {"symbolic link", 3, 0120777, 0666},
        {"existing file", 3, 0100755, 0600},
    };
    std::vector<TestEntry> entries;
    for (const Case& c : cases)
        entries.push_back({.name = c.name, .data = c.name, .madeOn = c.madeOn, .externalAttributes = c.mode << 16});
    // Two masks, so the expectation cannot match by chance: 0755 stays 0755 under 022 but becomes
    // 0750 under 027.
    for (const unsigned mask : {022u, 027u}) {
        SCOPED_TRACE(mask);
        Sandbox box;
        writeBytes(box.folder / "existing file", "old");
        // setUmask returns the previous mask, or nothing where files have no Unix modes.
        const std::optional<unsigned> before = setUmask(mask);
        if (!before)
            GTEST_SKIP() << "files have no Unix modes here";
        fs::permissions(box.folder / "existing file", fs::perms::owner_read | fs::perms::owner_write);
        const auto lines = box.extract(makeZip(entries).bytes);
        // Restored right after extraction, so later checks and tests run under the old mask.
        setUmask(*before);
        expectLines(lines, {});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(readBytes(box.folder / pathOf(c.name)), c.name);
            // The existing file keeps its own mode, so the mask is not applied to its expectation.
            const unsigned expected = std::string_view(c.name) == "existing file" ? c.expected : c.expected & ~mask;
            EXPECT_EQ(unixMode(box.folder / pathOf(c.name)), expected);
        }
    }
}

TEST(ExtractZipFile, FailuresOfTheLineWriter)
{
    // first.txt succeeds silently, so the empty name, which lies outside the folder, gives the
    // first line written.
    const std::string archive = makeZip({{.name = "first.txt", .data = "1"},
                                         {.name = "", .data = "fails"},
                                         {.name = "after.txt", .data = "never tried"}})
                                    .bytes;
    struct Case {
        const char* name;
        int failingCalls; // the first calls that throw
        std::vector<std::string> attempted;
        bool throws;
    };
    // A refused entry line becomes an archive failure whose line carries the exception text
    // "output refused 1", and the run stops before after.txt. When that line is refused too,
    // "output refused 2" leaves extractZipFile.
    const Case cases[] = {
        {.name = "entry line fails: handled as an archive failure",
         .failingCalls = 1,
         .attempted = {"Failed to extract " + outside, "Failed to open zip file: output refused 1"},
         .throws = false},
        {.name = "archive line fails too: the failure leaves the body",
         .failingCalls = 2,
         .attempted = {"Failed to extract " + outside, "Failed to open zip file: output refused 1"},
         .throws = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        writeBytes(box.archive, archive);
        std::vector<std::string> attempted;
        // Each line is recorded before the writer decides whether to throw, so refused lines
        // appear in attempted as well.
        auto writer = [&](std::string_view line) {
            attempted.emplace_back(line);
            if (static_cast<int>(attempted.size()) <= c.failingCalls)
                throw std::runtime_error("output refused " + std::to_string(attempted.size()));
        };
        if (c.throws) {
            try {
                extractZipFile(box.archive.native(), box.folder.native(), writer);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "output refused 2");
            }
        } else {
            EXPECT_NO_THROW(extractZipFile(box.archive.native(), box.folder.native(), writer));
        }
        EXPECT_EQ(attempted, c.attempted);
        // Both cases leave only first.txt, as the run stops at the failing entry.
        EXPECT_EQ(listTree(box.root.path()), (std::vector<std::string>{"Target/", "Target/first.txt"}));
    }
}

TEST(ExtractZipFile, CreatesAMissingInstallationFolder)
{
    Sandbox box;
    // Both "new" and the "Target" inside it are missing before extraction.
    const fs::path folder = box.root.path() / "new" / "Target";
    writeBytes(box.archive, makeZip({{.name = "a.txt", .data = "a"}}).bytes);
    std::vector<std::string> lines;
    extractZipFile(box.archive.native(), folder.native(), [&](std::string_view line) { lines.emplace_back(line); });
    expectLines(lines, {});
    EXPECT_EQ(readBytes(folder / "a.txt"), "a");
}

TEST(ExtractZipFile, MissingArchive)
{
    Sandbox box;
    std::vector<std::string> lines;
    extractZipFile((box.archives.path() / "absent.zip").native(), box.folder.native(),
                   [&](std::string_view line) { lines.emplace_back(line); });
    // A missing archive reports one archive failure with a system message, and nothing is written.
    expectLines(lines, {"Failed to open zip file: "});
    EXPECT_EQ(listTree(box.root.path()), std::vector<std::string>{"Target/"});
}
