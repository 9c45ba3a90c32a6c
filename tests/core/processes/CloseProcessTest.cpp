// closeProcess over real trees of helper processes started from copies at temporary paths.
#include "CloseProcess.h"
#include "ProcessTrees.h"
#include "Processes.h"


namespace Tavro::Updater::Tests {
namespace {

using CloseProcess = ProcessTrees;

TEST_F(CloseProcess, EndsEveryInstanceWithAllItsDescendants)
{
    const fs::path other = copyHelper("other");
    ProcessTree& bystander = startTree(other, {"spawn", "1", utf8(other), "sleep"}, 2);
    struct Instance {
        const char* name;
        std::vector<std::string> action;
        std::size_t count;
    };
    const Instance instances[] = {
        {"alone", {"sleep"}, 1},
        {"with children", {"spawn", "2", utf8(child_), "sleep"}, 3},
        {"with children and grandchildren", {"spawn", "2", utf8(child_), "spawn", "2", utf8(child_), "sleep"}, 7},
        // Ended either as a descendant of the first or by its own match, whichever comes first.
        {"with an instance below it", {"spawn", "1", utf8(app_), "spawn", "1", utf8(child_), "sleep"}, 3},
    };
    std::vector<ProcessTree*> trees;
    for (const Instance& instance : instances)
        trees.push_back(&startTree(app_, instance.action, instance.count));

    Core::closeProcess(app_.native());

    // Checked at once: the processes have exited by the time closeProcess returns.
    for (std::size_t i = 0; i < trees.size(); ++i) {
        SCOPED_TRACE(instances[i].name);
        EXPECT_TRUE(trees[i]->noneRunning());
    }
    EXPECT_TRUE(bystander.allRunning());
    // The ended programs are no longer in use.
    EXPECT_TRUE(openableForWriting(app_));
    EXPECT_TRUE(openableForWriting(child_));
    EXPECT_FALSE(openableForWriting(other)) << "the bystander's program is still in use";
}

TEST_F(CloseProcess, AbsentOrEmptyPathEndsNothing)
{
    ProcessTree& instance = startTree(app_, {"spawn", "1", utf8(child_), "sleep"}, 2);
    const std::pair<const char*, std::optional<NativeString>> cases[] = {
        {"absent", std::nullopt},
        {"empty", NativeString()},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        Core::closeProcess(path);
        EXPECT_TRUE(instance.allRunning());
    }
}

// The caller is a helper that calls closeProcess; a tree that holds it is left whole, other
// instances are still ended.
TEST_F(CloseProcess, LeavesTreesThatHoldTheCallerRunning)
{
    const fs::path closer = copyHelper("closer");
    struct Case {
        const char* name;
        fs::path holder;
        std::vector<std::string> holderAction;
        std::size_t holderCount;
        fs::path path;
    };
    const Case cases[] = {
        {"the matched process is the caller's parent", app_, {"spawn", "1", utf8(closer), "close", utf8(app_)}, 2, app_},
        {"the matched process is the caller's grandparent",
         app_,
         {"spawn", "1", utf8(child_), "spawn", "1", utf8(closer), "close", utf8(app_)},
         3,
         app_},
        {"the caller's own path", child_, {"spawn", "1", utf8(closer), "close", utf8(closer)}, 2, closer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessTree& other = startTree(c.path, {"spawn", "1", utf8(child_), "sleep"}, 2);
        ProcessTree& holder = startTree(c.holder, c.holderAction, c.holderCount);
        EXPECT_EQ(holder.closeResult(), "ok");
        EXPECT_TRUE(holder.allRunning());
        EXPECT_TRUE(other.noneRunning());
        endTree(holder);
    }
}

TEST_F(CloseProcess, InstancesThatExitByThemselvesDuringTheCallCauseNoFailure)
{
    const fs::path other = copyHelper("other");
    ProcessTree& bystander = startTree(other, {"sleep"}, 1);
    // All running before the call and ending one after the other during it. They are not
    // started during the call: under Wine 8, terminating a process that is still starting up
    // now and then crashes wineserver.
    const fs::path gate = folder_ / "go";
    std::vector<ProcessTree*> instances;
    for (int i = 0; i < 16; ++i)
        instances.push_back(&startTree(app_, {"exit-later", utf8(gate), std::to_string(i * 4)}, 1));
    std::ofstream(gate).close();
    for (int call = 0; call < 10; ++call)
        EXPECT_NO_THROW(Core::closeProcess(app_.native()));
    for (const ProcessTree* instance : instances)
        EXPECT_TRUE(instance->noneRunning());
    EXPECT_TRUE(bystander.allRunning());
}

// The platform services that closeProcess stands on, over this process and a child of it.
TEST_F(CloseProcess, PlatformServicesDescribeThisProcessAndItsChild)
{
    const ProcessTree& tree = startTree(app_, {"sleep"}, 1);
    const ProcessId self = currentProcessId();
    const ProcessId child = tree.processes.at(0).id();

    const std::vector<ProcessId> snapshot = Core::takeProcessSnapshot();
    EXPECT_NE(std::find(snapshot.begin(), snapshot.end(), self), snapshot.end());
    EXPECT_NE(std::find(snapshot.begin(), snapshot.end(), child), snapshot.end());
    EXPECT_EQ(Core::mainModulePath(self), currentExecutable().native());
    EXPECT_EQ(Core::mainModulePath(child), app_.native());
    EXPECT_EQ(Core::parentProcessId(child), self);

    const Core::ProcessIdentity identity = Core::currentProcessIdentity();
    EXPECT_EQ(identity.id, self);
    std::optional<Core::ProcessHandle> selfHandle = Core::ProcessHandle::open(self);
    std::optional<Core::ProcessHandle> childHandle = Core::ProcessHandle::open(child);
    ASSERT_TRUE(selfHandle && childHandle);
    EXPECT_EQ(selfHandle->startTime(), identity.startTime);
    EXPECT_TRUE(Core::startsAfterParent(childHandle->startTime(), identity.startTime));

    // Ended through the two steps, then waited for.
    ASSERT_TRUE(childHandle->beginTermination());
    std::optional<Core::ExitWatch> watch = childHandle->completeTermination();
    ASSERT_TRUE(watch);
    std::vector<Core::ExitWatch> watches;
    watches.push_back(std::move(*watch));
    Core::waitForExits(watches, std::chrono::seconds(10));
    EXPECT_TRUE(tree.noneRunning());
}

} // namespace
} // namespace Tavro::Updater::Tests
