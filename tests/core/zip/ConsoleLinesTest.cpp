// The console lines as a child process writes them: to a pipe, to nothing, to a pipe or socket
// nobody reads, to a full device, and from many threads at once.
#include "ConsoleLines.h"

#include "TestSupport.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace Tavro::Updater::Core;
using namespace Tavro::Updater::Core::Test;

namespace {

// Accented letters and a CJK character make the encoding of the reported line matter.
const std::string failingName = "\u00fcn\u00efc\u00f8d\u00e9 \u540d.bin";
const std::string failingLine = "Failed to extract " + failingName + ": The entry's compression method 14 is not supported";

// An archive whose first entry fails and whose second is written.
struct ChildArchive {
    TempFolder temp;
    // These members are declared after temp, so temp already exists when these paths are built
    // from it.
    fs::path archive = temp.path() / "update.zip";
    fs::path folder = temp.path() / "Target";

    ChildArchive()
    {
        fs::create_directory(folder);
        // Method 14 is not supported, so the first entry gives the only reported line and the
        // second entry is still written.
        writeBytes(archive, makeZip({{.name = failingName, .data = "x", .method = 14}, {.name = "ok.txt", .data = "ok"}}).bytes);
    }
    ChildResult run(ChildOutput output, unsigned consoleCodePage = 0)
    {
        // Runs the child's "extract" command on these paths, with its standard output connected as
        // output says.
        return runConsoleChild({"extract", utf8Of(archive), utf8Of(folder)}, output, consoleCodePage);
    }
};

} // namespace

TEST(ConsoleLines, ChildCarriesOnWhateverItsOutput)
{
    struct Case {
        const char* name;
        ChildOutput output;
    };
    const Case cases[] = {
        {"pipe", ChildOutput::Pipe},
        {"no standard output", ChildOutput::Closed},
        {"invalid handle", ChildOutput::InvalidHandle},
        {"pipe whose reader has gone", ChildOutput::BrokenPipe},
        {"socket whose peer has gone", ChildOutput::BrokenSocket},
    };
    // Each case gets a fresh archive and target folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildArchive files;
        const ChildResult result = files.run(c.output);
        // When the child did not exit normally, exitCode holds the negated signal number.
        EXPECT_TRUE(result.exited) << "ended by signal " << -result.exitCode;
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(readBytes(files.folder / "ok.txt"), "ok");
        // Only a readable pipe hands the output back. In the other cases, losing it must change
        // neither the exit code nor the written file.
        if (c.output == ChildOutput::Pipe) {
            // Lines end in "\r\n" on every platform.
            EXPECT_EQ(result.output, encodedForOutput(failingLine) + "\r\n");
        }
    }
}

TEST(ConsoleLines, EncodesInTheConsoleOutputCodePage)
{
    if (!supportsConsoleCodePages())
        GTEST_SKIP() << "no console whose output code page can be set (Linux writes UTF-8 whatever the terminal)";
    struct Case {
        const char* name;
        unsigned codePage;
        std::string nameBytes; // empty: whatever the system's converter makes of the name
    };
    // The Western European case spells out the expected bytes, with "?" for the CJK character that
    // page cannot hold. US OEM is only checked against encodedForOutput.
    const Case cases[] = {
        {"UTF-8, no byte-order mark", 65001, failingName},
        {"Western European", 1252, "\xFC" "n" "\xEF" "c" "\xF8" "d" "\xE9" " ?.bin"},
        {"US OEM", 437, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildArchive files;
        const ChildResult result = files.run(ChildOutput::Pipe, c.codePage);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, encodedForOutput(failingLine, c.codePage) + "\r\n");
        if (!c.nameBytes.empty()) {
            EXPECT_EQ(result.output, "Failed to extract " + c.nameBytes + ": The entry's compression method 14 is not supported\r\n");
        }
    }
}

TEST(ConsoleLines, FullOutputFailsTheExtraction)
{
    if (!supportsChildOutput(ChildOutput::Full))
        GTEST_SKIP() << "no device that refuses every byte";
    ChildArchive files;
    const ChildResult result = files.run(ChildOutput::Full);
    // The entry line fails, so the archive line is tried, fails as well and leaves the body.
    EXPECT_EQ(result.exitCode, 3);
    // errors holds the system text for ENOSPC and a newline. The missing ok.txt shows the run
    // stopped before the second entry.
    EXPECT_EQ(result.errors, std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_FALSE(fs::exists(files.folder / "ok.txt"));
}

TEST(ConsoleLines, LinesFromManyThreadsStayWhole)
{
    // 8 threads times 40 lines gives 320 lines of 20000 bytes each.
    const int threads = 8, count = 40;
    const std::size_t length = 20000; // far above the size of an atomic pipe write
    const ChildResult result = runConsoleChild({"lines", std::to_string(threads), std::to_string(count), std::to_string(length)}, ChildOutput::Pipe);
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    std::vector<int> next(threads, 0);
    std::size_t at = 0;
    int lines = 0;
    // Splits at each "\r\n"; output whose last line has no terminator fails the test.
    while (at < result.output.size()) {
        const std::size_t end = result.output.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = result.output.substr(at, end - at);
        at = end + 2;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "t%d i%d ", &t, &i), 2) << line.substr(0, 40);
        ASSERT_TRUE(t >= 0 && t < threads);
        // Within each thread, line numbers must arrive in order 0, 1, 2, and so on.
        EXPECT_EQ(i, next[t]++);
        char head[32];
        std::snprintf(head, sizeof head, "t%d i%d ", t, i);
        std::string expected = head;
        expected.resize(length, static_cast<char>('a' + t));
        ASSERT_EQ(line, expected);
        ++lines;
    }
    // Every line must arrive exactly once.
    EXPECT_EQ(lines, threads * count);
}
