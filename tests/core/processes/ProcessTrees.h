// Fixture of the process tests: a temporary folder with copies of the helper program, and trees
// of helper processes started from those copies, all ended again when the test is over.
#pragma once

#include "TestProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace Tavro::Updater::Tests {

namespace fs = std::filesystem;

// Processes started from one helper copy, with all the processes they started in turn.
struct ProcessTree {
    fs::path reportFolder;
    std::vector<WatchedProcess> processes;

    bool allRunning() const
    {
        return std::all_of(processes.begin(), processes.end(), [](const WatchedProcess& p) { return p.running(); });
    }
    bool noneRunning() const
    {
        return std::none_of(processes.begin(), processes.end(), [](const WatchedProcess& p) { return p.running(); });
    }
    // What a "close" action reported, once it has.
    std::string closeResult() const
    {
        const fs::path file = reportFolder / "result";
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !fs::exists(file) && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

class ProcessTrees : public ::testing::Test {
protected:
    // Long enough for the slowest test under Wine; short enough that leftovers of a crashed run
    // do not linger.
    static constexpr int helperLifetimeSeconds = 90;

    void SetUp() override
    {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("tavro-processes-" + std::to_string(currentProcessId()) + "-"
                                               + std::to_string(random()));
        fs::create_directories(folder_);
        app_ = copyHelper("app");
        child_ = copyHelper("child");
    }

    void TearDown() override
    {
        for (ProcessTree& tree : trees_)
            endTree(tree);
        reapStartedChildren();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A copy of the helper program in the test's folder, named name plus the program's extension.
    fs::path copyHelper(const fs::path& name, const fs::path& folder = {})
    {
        const fs::path helper = currentExecutable().parent_path() / ("process_helper" + currentExecutable().extension().string());
        const fs::path copy = (folder.empty() ? folder_ : folder) / (name.string() + helper.extension().string());
        fs::create_directories(copy.parent_path());
        fs::copy_file(helper, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
        return copy;
    }

    // Starts exe (passed to the system as written) with the helper's action, given in UTF-8, and
    // waits until all `count` processes of its tree run.
    ProcessTree& startTree(const NativeString& exe, const std::vector<std::string>& action, std::size_t count)
    {
        ProcessTree& tree = trees_.emplace_back();
        tree.reportFolder = folder_ / "trees" / std::to_string(trees_.size());
        fs::create_directories(tree.reportFolder);
        startProcess(exe, helperArgs(tree.reportFolder, action));
        std::vector<ProcessId> ids;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < deadline;) {
            ids = reportedIds(tree.reportFolder);
            if (ids.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(ids.size(), count) << "processes that reported in " << tree.reportFolder;
        for (const ProcessId id : ids)
            tree.processes.emplace_back(id);
        return tree;
    }

    ProcessTree& startTree(const fs::path& exe, const std::vector<std::string>& action, std::size_t count)
    {
        return startTree(exe.native(), action, count);
    }

    static std::vector<NativeString> helperArgs(const fs::path& reportFolder, const std::vector<std::string>& action)
    {
        std::vector<NativeString> args{reportFolder.native(), Core::fromUtf8(std::to_string(helperLifetimeSeconds))};
        for (const std::string& word : action)
            args.push_back(Core::fromUtf8(word));
        return args;
    }

    static std::string utf8(const fs::path& path) { return Core::toUtf8(path.native()); }

    // Ends the tree's processes that still run.
    static void endTree(ProcessTree& tree)
    {
        for (WatchedProcess& process : tree.processes)
            process.end();
    }

    static std::vector<ProcessId> reportedIds(const fs::path& folder)
    {
        std::vector<ProcessId> ids;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
                ids.push_back(static_cast<ProcessId>(std::stoul(name)));
        }
        return ids;
    }

    fs::path folder_;
    fs::path app_;
    fs::path child_;
    std::list<ProcessTree> trees_;
};

} // namespace Tavro::Updater::Tests
