// The /proc reader over made-up /proc folders: odd command names, zombies, vanished processes.
#include "ProcFs.h"
#include "SystemError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace Tavro::Updater::Core {
namespace {

namespace fs = std::filesystem;

// A stat line as the kernel writes it, 52 fields, with the given values in fields 2, 3, 4, 20
// and 22 and made-up numbers elsewhere.
std::string statLine(ProcessId id, const std::string& name, char state, ProcessId parent, unsigned threads,
                     unsigned long long start)
{
    // The name goes between the parentheses exactly as given. A name that holds ")" or " S 9 9"
    // therefore puts look-alike fields before the real state, and the parser must not stop at the
    // first closing parenthesis.
    std::string line = std::to_string(id) + " (" + name + ") " + state + " " + std::to_string(parent);
    // Fields 5 to 52 hold field × 7 (field 5 is 35, field 52 is 364). The exceptions are field 20,
    // which holds threads, and field 22, which holds start.
    for (int field = 5; field <= 52; ++field) {
        line += ' ';
        line += field == 20 ? std::to_string(threads) : field == 22 ? std::to_string(start) : std::to_string(field * 7);
    }
    return line + "\n";
}

// Each test gets its own temporary folder, with a random number in its name, and the folder is
// removed afterwards. ProcFs is pointed at it in place of /proc.
class FakeProc : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tavro-fake-proc-" + std::to_string(std::random_device()()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A folder with no stat file stands for a process that vanished between being listed and being
    // read. The file is written in binary mode, so the text is stored unchanged.
    void addProcess(const std::string& entry, const std::optional<std::string>& stat)
    {
        fs::create_directories(root_ / entry);
        if (stat)
            std::ofstream(root_ / entry / "stat", std::ios::binary) << *stat;
    }

    fs::path root_;
};

TEST_F(FakeProc, ListsTheNumericEntries)
{
    // Only names made wholly of digits that fit a ProcessId should be listed. "12a" has a letter,
    // and 4294967296 is one past the largest 32-bit value.
    for (const char* entry : {"1", "42", "4194304", "self", "thread-self", "sys", "12a", "4294967296"})
        addProcess(entry, std::nullopt);
    // uptime is a plain file, not a process folder, and must not be listed.
    std::ofstream(root_ / "uptime") << "1.0 1.0\n";
    std::vector<ProcessId> ids = ProcFs(root_.string()).processIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<ProcessId>{1, 42, 4194304}));
}

TEST_F(FakeProc, MissingRootFailsTheSnapshot)
{
    // A root that does not exist throws rather than giving an empty list.
    EXPECT_THROW(ProcFs((root_ / "none").string()).processIds(), SystemError);
}

TEST_F(FakeProc, ReadsStateParentAndStartTime)
{
    struct Case {
        const char* name;
        ProcessId id;
        std::optional<std::string> stat; // no stat file: the process vanished
        std::optional<ProcStat> expected;
    };
    const Case cases[] = {
        {"plain", 100, statLine(100, "app", 'S', 1, 1, 5000), ProcStat{'S', 1, 1, 5000}},
        {"name with spaces and parentheses", 101, statLine(101, "a) (b c) S 9 9", 'R', 100, 3, 5001),
         ProcStat{'R', 100, 3, 5001}},
        {"name that is only a parenthesis", 102, statLine(102, ")", 'S', 100, 1, 7), ProcStat{'S', 100, 1, 7}},
        {"empty name", 103, statLine(103, "", 'S', 100, 1, 8), ProcStat{'S', 100, 1, 8}},
        {"zombie", 104, statLine(104, "app", 'Z', 100, 1, 5002), ProcStat{'Z', 100, 1, 5002}},
        {"start time at the top of its range", 105, statLine(105, "app", 'S', 2, 1, 18446744073709551615ull),
         ProcStat{'S', 2, 1, 18446744073709551615ull}},
        {"vanished", 106, std::nullopt, std::nullopt},
        {"never there", 107, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Case 107 gets no folder at all, while 106 gets a folder without a stat file. Both must
        // read as absent.
        if (c.stat || c.id != 107)
            addProcess(std::to_string(c.id), c.stat);
    }
    const ProcFs procFs(root_.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProcStat> stat = procFs.stat(c.id);
        // Presence is checked first, so the fields are only compared when both sides have a value.
        ASSERT_EQ(stat.has_value(), c.expected.has_value());
        if (stat) {
            EXPECT_EQ(stat->state, c.expected->state);
            EXPECT_EQ(stat->parentId, c.expected->parentId);
            EXPECT_EQ(stat->threadCount, c.expected->threadCount);
            EXPECT_EQ(stat->startTime, c.expected->startTime);
        }
    }
}

TEST_F(FakeProc, RejectsTextThatIsNoStatLine)
{
    const std::string good = statLine(7, "app", 'S', 1, 1, 99);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"no closing parenthesis", "7 (app S 1 2 3"},
        {"cut after the parent id", good.substr(0, good.find(" 1 ") + 3)},
        {"cut before the start time", good.substr(0, good.find(" 99 "))},
        {"state of two letters", statLine(7, "app", 'S', 1, 1, 99).replace(good.find(") S") + 2, 1, "SS")},
        {"parent id not a number", "7 (app) S x 1 1"},
        {"parent id out of range", statLine(7, "app", 'S', 1, 1, 99).replace(good.find(") S 1") + 4, 1, "4294967296")},
        {"two spaces between fields", statLine(7, "app", 'S', 1, 1, 99).replace(good.find(") S") + 1, 1, "  ")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // parseProcStat gives no value for text that breaks the stat layout. This covers a missing
        // ")", too few fields, a two-letter state, a bad or overflowing parent id, and a doubled
        // space.
        EXPECT_FALSE(parseProcStat(text));
    }
    // cases[2] is the line cut after the parent id. When such a line is read from a file through
    // ProcFs::stat, it throws SystemError, unlike a missing stat file, which gives no value.
    addProcess("7", cases[2].second);
    EXPECT_THROW(ProcFs(root_.string()).stat(7), SystemError);
}

TEST_F(FakeProc, ReadsTheExecutableLinkWholeAndFailsWithoutOne)
{
    // The 3000-character target forces the reader to read the link again with a larger buffer. The
    // 256-character target, "/" plus 255 letters, must come back whole and not be cut short.
    const std::string longTarget = "/opt/" + std::string(3000, 'x') + "/app";
    const std::pair<const char*, std::string> links[] = {
        {"plain", "/opt/app/bin/app"},
        {"deleted program", "/opt/app/bin/app (deleted)"},
        {"longer than the first buffer", longTarget},
        {"exactly the first buffer's size", "/" + std::string(255, 'y')},
    };
    ProcessId id = 200;
    for (const auto& [name, target] : links) {
        SCOPED_TRACE(name);
        addProcess(std::to_string(id), statLine(id, "app", 'S', 1, 1, 1));
        fs::create_symlink(target, root_ / std::to_string(id) / "exe");
        // The link target is returned verbatim, including a " (deleted)" suffix.
        EXPECT_EQ(ProcFs(root_.string()).exePath(id), target);
        ++id;
    }
    // Kernel threads and zombies have a stat file but no readable exe link.
    addProcess("300", statLine(300, "kworker/0:1", 'I', 2, 1, 1));
    // Process 300 has a stat file but no exe link, and 301 has no folder at all. Both must throw.
    EXPECT_THROW(ProcFs(root_.string()).exePath(300), SystemError);
    EXPECT_THROW(ProcFs(root_.string()).exePath(301), SystemError);
}

} // namespace
} // namespace Tavro::Updater::Core
