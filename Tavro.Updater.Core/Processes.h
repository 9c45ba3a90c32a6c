// The platform's process services that closeProcess is built on: snapshots, main module paths,
// start times, parent ids, ending a process and waiting for its exit.
#pragma once

#include "NativeString.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tavro::Updater::Core {

using ProcessId = std::uint32_t;

// When a process was created, as the system records it. Windows: the creation time in 100-ns
// units. Linux: clock ticks since boot (field 22 of /proc/PID/stat), so a process started by its
// parent within the same tick has its parent's start time.
using ProcessStartTime = std::uint64_t;

// Two records denote the same process only when both the id and the start time are equal:
// the system hands the ids of ended processes to new ones.
struct ProcessIdentity {
    ProcessId id = 0;
    ProcessStartTime startTime = 0;
    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The ids of all processes of the local machine at one moment, in the system's order. Opens no
// process. Throws SystemError when the system cannot list them.
std::vector<ProcessId> takeProcessSnapshot();

// The full path of the executable that the process runs, as the system reports it (Windows: the
// first module's path, less a leading \\?\; Linux: the target of /proc/PID/exe). Throws
// SystemError when it cannot be read, which is always so for the Windows idle and system
// processes and for Linux kernel threads and zombies.
NativeString mainModulePath(ProcessId id);

// The id of the process that created this one (Windows: recorded at creation; Linux: the current
// parent, which the kernel changes when the parent exits). Empty when it cannot be read.
std::optional<ProcessId> parentProcessId(ProcessId id);

// Whether a process that started at childStart can be a child of one that started at
// parentStart. A child starts strictly after its parent, which keeps a newer process that reuses
// the parent's id from passing for the parent; on Linux a child started within its parent's
// clock tick has the same start time, and the kernel's parent id always names a live parent.
bool startsAfterParent(ProcessStartTime childStart, ProcessStartTime parentStart);

ProcessIdentity currentProcessIdentity();

class ExitWatch;

// An open process. Windows: a handle with query-limited rights (0x1000), which also keeps the
// process's id from being reused while it is held. Linux: the process's identity, and a pidfd
// once the ending has begun.
class ProcessHandle {
public:
    // Empty when no process with this id runs any more; throws SystemError when the process may
    // not be opened.
    static std::optional<ProcessHandle> open(ProcessId id);

    ProcessHandle(ProcessHandle&&) noexcept;
    ProcessHandle& operator=(ProcessHandle&&) noexcept;
    ~ProcessHandle();

    ProcessId id() const noexcept;
    // Throws SystemError when the system does not give it.
    ProcessStartTime startTime() const;

    // Ending is forced and comes in two steps, so that the children of the process can be looked
    // up in between, when it can no longer start new ones but still counts them as its own.
    // beginTermination: Windows terminates the process here with exit code 0xFFFFFFFF (a child
    // keeps the parent id recorded at its creation). Linux stops it with SIGSTOP: the kernel hands
    // the children of a dead process to another parent at once, so the kill has to wait until
    // they have been found. Returns false when the process had already exited, which is no
    // failure; throws SystemError when the system refuses.
    bool beginTermination();
    // After a begun termination: Linux kills the stopped process with SIGKILL; Windows has
    // nothing left to do. Returns what to wait on for the process's exit, when there is one.
    std::optional<ExitWatch> completeTermination();

private:
    struct State;
    explicit ProcessHandle(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// What to wait on for the exit of one ended process. Windows: a handle with SYNCHRONIZE rights
// only. Linux: a pidfd, or the process's identity where the kernel has no pidfds.
class ExitWatch {
public:
    struct State;
    explicit ExitWatch(std::unique_ptr<State> state);
    ExitWatch(ExitWatch&&) noexcept;
    ExitWatch& operator=(ExitWatch&&) noexcept;
    ~ExitWatch();

private:
    friend void waitForExits(std::vector<ExitWatch>& watches, std::chrono::milliseconds limit) noexcept;
    std::unique_ptr<State> state_;
};

// Waits until every watched process has exited (Linux: is gone or a zombie, when its executable
// is no longer in use), or until limit has passed. Processes still running then are left as
// they are.
void waitForExits(std::vector<ExitWatch>& watches, std::chrono::milliseconds limit) noexcept;

} // namespace Tavro::Updater::Core
