// Process services for the process tests and their helper program: starting programs, telling
// whether a process still runs, ending leftovers. Written apart from the updater's own services,
// so the tests do not check the code with itself.
#pragma once

#include "NativeString.h"
#include "Processes.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace Tavro::Updater::Tests {

using Core::NativeString;
using Core::ProcessId;

// The command line of this process, the program's own path first.
std::vector<NativeString> commandLineArguments(int argc, char** argv);

// The path of this process's executable.
std::filesystem::path currentExecutable();

ProcessId currentProcessId();

// Starts exe with args, without waiting for it; the new process is a child of this one. exe is
// passed to the system as it is written.
ProcessId startProcess(const NativeString& exe, const std::vector<NativeString>& args);

// Waits a while for the children that startProcess started and that have exited, so that no
// zombie is left behind (Linux); nothing to do on Windows.
void reapStartedChildren();

// Whether the file can be opened for writing, which the system refuses while a process runs it
// (Linux: "Text file busy"; Windows: a sharing violation).
bool openableForWriting(const std::filesystem::path& file);

// A process found running by the test, known by its identity so that a newer process that
// reuses its id is never taken for it or ended in its place.
class WatchedProcess {
public:
    // Throws when no process with this id runs.
    explicit WatchedProcess(ProcessId id);
    WatchedProcess(WatchedProcess&&) noexcept;
    WatchedProcess& operator=(WatchedProcess&&) noexcept;
    ~WatchedProcess();

    ProcessId id() const noexcept;
    // False once the process has exited (Linux: also while it is a zombie).
    bool running() const;
    // Ends the process when it still runs.
    void end();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Tavro::Updater::Tests
