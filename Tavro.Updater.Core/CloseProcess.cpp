// The shared algorithm of closeProcess, above the platform's process services.
#include "CloseProcess.h"

#include "Processes.h"

#include <deque>
#include <exception>
#include <stdexcept>

namespace Tavro::Updater::Core {

namespace {

// How long closeProcess waits, in all, for the processes it ended to exit, so that the
// extraction that follows finds their files no longer in use.
constexpr std::chrono::milliseconds exitWaitLimit{5000};

// One snapshot for the tree check, with each process's parent id and start time read at most once.
class ProcessTable {
public:
    ProcessTable() : ids_(takeProcessSnapshot()), entries_(ids_.size()) {}

    // The children of parent, in snapshot order. A process whose parent id or start time cannot
    // be read is nobody's child.
    std::vector<ProcessIdentity> childrenOf(const ProcessIdentity& parent)
    {
        std::vector<ProcessIdentity> children;
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            Entry& entry = entries_[i];
            if (!entry.parentRead) {
                entry.parentId = parentProcessId(ids_[i]);
                entry.parentRead = true;
            }
            if (entry.parentId != parent.id)
                continue;
            if (!entry.startRead) {
                entry.startTime = readStartTime(ids_[i]);
                entry.startRead = true;
            }
            if (entry.startTime && startsAfterParent(*entry.startTime, parent.startTime))
                children.push_back({ids_[i], *entry.startTime});
        }
        return children;
    }

private:
    struct Entry {
        bool parentRead = false;
        bool startRead = false;
        std::optional<ProcessId> parentId;
        std::optional<ProcessStartTime> startTime;
    };

    static std::optional<ProcessStartTime> readStartTime(ProcessId id)
    {
        try {
            if (const std::optional<ProcessHandle> process = ProcessHandle::open(id))
                return process->startTime();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }

    std::vector<ProcessId> ids_;
    std::vector<Entry> entries_;
};

// Whether self is root or one of root's descendants, found breadth first.
bool treeHolds(const ProcessIdentity& root, const ProcessIdentity& self)
{
    if (root == self)
        return true;
    ProcessTable table;
    std::deque<ProcessIdentity> queue{root};
    while (!queue.empty()) {
        for (const ProcessIdentity& child : table.childrenOf(queue.front())) {
            if (child == self)
                return true;
            queue.push_back(child);
        }
        queue.pop_front();
    }
    return false;
}

// The children of x in a new snapshot, in its order, each held open until the caller is done
// with them; one that cannot be opened or read is passed over.
std::vector<ProcessHandle> openChildren(const ProcessHandle& x)
{
    std::vector<ProcessHandle> children;
    for (const ProcessId id : takeProcessSnapshot()) {
        if (parentProcessId(id) != x.id())
            continue;
        try {
            std::optional<ProcessHandle> child = ProcessHandle::open(id);
            if (child && startsAfterParent(child->startTime(), x.startTime()))
                children.push_back(std::move(*child));
        } catch (const std::exception&) {
        }
    }
    return children;
}

struct TreeWalk {
    std::vector<ExitWatch>& ended;
    std::exception_ptr firstRefusal;

    void refused() noexcept
    {
        if (!firstRefusal)
            firstRefusal = std::current_exception();
    }
};

// Ends x, then each child's subtree in turn, depth first. A refused termination is recorded and
// the walk goes on.
void endSubtree(ProcessHandle& x, TreeWalk& walk)
{
    bool begun = false;
    try {
        begun = x.beginTermination();
    } catch (...) {
        walk.refused();
    }
    // Looked up while x can start no new child and still counts its children as its own.
    std::vector<ProcessHandle> children;
    std::exception_ptr lookupFailure;
    try {
        children = openChildren(x);
    } catch (...) {
        lookupFailure = std::current_exception();
    }
    if (begun) {
        try {
            if (std::optional<ExitWatch> watch = x.completeTermination())
                walk.ended.push_back(std::move(*watch));
        } catch (...) {
            walk.refused();
        }
    }
    if (lookupFailure)
        std::rethrow_exception(lookupFailure);
    for (ProcessHandle& child : children)
        endSubtree(child, walk);
}

// Ends the process and all its descendants, unless its tree holds this process. Throws when
// refused, or once after the walk when some termination was refused.
void endProcessTree(ProcessId id, std::vector<ExitWatch>& ended)
{
    std::optional<ProcessHandle> root = ProcessHandle::open(id);
    if (!root)
        return;
    if (treeHolds({id, root->startTime()}, currentProcessIdentity()))
        throw std::runtime_error("The process tree holds the updater's own process.");
    TreeWalk walk{ended, nullptr};
    endSubtree(*root, walk);
    // The tree fails once, with the first refusal, after all of it has been walked.
    if (walk.firstRefusal)
        std::rethrow_exception(walk.firstRefusal);
}

} // namespace

void closeProcess(const std::optional<NativeString>& path)
{
    const std::vector<ProcessId> snapshot = takeProcessSnapshot();
    std::vector<ExitWatch> ended;
    for (const ProcessId id : snapshot) {
        try {
            // Read whether or not there is a path to compare with: every process is inspected.
            const NativeString modulePath = mainModulePath(id);
            if (path && modulePath == *path)
                endProcessTree(id, ended);
        } catch (...) {
        }
    }
    waitForExits(ended, exitWaitLimit);
}

} // namespace Tavro::Updater::Core
