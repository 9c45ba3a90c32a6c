// Test process services on Linux: posix_spawn, /proc/PID/stat and SIGKILL.
#include "TestProcesses.h"

#include "UniqueHandle.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly, and passing this process's own list gives each
// child the same environment as the tests.
extern char** environ;

namespace Tavro::Updater::Tests {

namespace {

struct StatFields {
    char state;
    unsigned long long startTime;
};

// Reads /proc/PID/stat in one piece. When the process is gone the stream fails, the text stays
// empty and no ')' is found, so the result is empty. It is also empty when any field fails to
// parse.
std::optional<StatFields> readStat(ProcessId id)
{
    std::ifstream file("/proc/" + std::to_string(id) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The command name sits in parentheses and may itself hold ')' or spaces, so only the last ')'
    // reliably marks where the numbered fields begin.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Fields 3 (the state) to 22 (the start time) follow the command name.
    std::istringstream fields(text.substr(close + 1));
    StatFields stat{};
    std::string skipped;
    fields >> stat.state;
    // Skips the 18 fields 4 to 21, so the next read lands on field 22.
    for (int field = 4; field < 22; ++field)
        fields >> skipped;
    fields >> stat.startTime;
    if (!fields)
        return std::nullopt;
    return stat;
}

// Each child that startProcess starts stays listed here until reapStartedChildren collects it, and
// this mutex guards both.
std::mutex startedMutex;
std::vector<pid_t> started;

} // namespace

std::vector<NativeString> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::filesystem::path currentExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

ProcessId currentProcessId() { return static_cast<ProcessId>(::getpid()); }

ProcessId startProcess(const NativeString& exe, const std::vector<NativeString>& args)
{
    std::vector<char*> argv;
    // argv[0] is the executable path itself and the array ends in a null pointer. The const_cast
    // only fits the char* element type that posix_spawn takes.
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const NativeString& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number rather than setting errno, so that number goes into the
    // message.
    if (const int error = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ))
        throw std::runtime_error("posix_spawn " + exe + ": " + std::to_string(error));
    const std::lock_guard lock(startedMutex);
    started.push_back(pid);
    return static_cast<ProcessId>(pid);
}

bool openableForWriting(const std::filesystem::path& file)
{
    // O_WRONLY without O_CREAT never creates the file. The handle is a temporary that lives only
    // for this expression, and the result is its bool conversion.
    return static_cast<bool>(Core::UniqueHandle(::open(file.c_str(), O_WRONLY | O_CLOEXEC)));
}

void reapStartedChildren()
{
    const std::lock_guard lock(startedMutex);
    // Polls with WNOHANG for at most 10 seconds. waitpid gives 0 while a child still runs, and its
    // pid once reaped or -1 when it is no child, so either nonzero result drops the entry. The
    // lock is held throughout, so startProcess blocks meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started.empty() && std::chrono::steady_clock::now() < deadline) {
        std::erase_if(started, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
        if (!started.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The start time pins the identity: a pid reused by a later process reads back a different start
// time.
struct WatchedProcess::State {
    ProcessId id;
    unsigned long long startTime;
};

WatchedProcess::WatchedProcess(ProcessId id)
{
    const std::optional<StatFields> stat = readStat(id);
    // A zombie has ended and only waits to be reaped, so it counts as no process.
    if (!stat || stat->state == 'Z')
        throw std::runtime_error("no process " + std::to_string(id));
    state_ = std::make_unique<State>(State{id, stat->startTime});
}

WatchedProcess::WatchedProcess(WatchedProcess&&) noexcept = default;
WatchedProcess& WatchedProcess::operator=(WatchedProcess&&) noexcept = default;
WatchedProcess::~WatchedProcess() = default;

ProcessId WatchedProcess::id() const noexcept { return state_->id; }

bool WatchedProcess::running() const
{
    const std::optional<StatFields> stat = readStat(state_->id);
    // Returns false when the stat is gone, when the start time differs (the pid now belongs to
    // another process), or when the state is zombie 'Z' or dead 'X'.
    return stat && stat->startTime == state_->startTime && stat->state != 'Z' && stat->state != 'X';
}

void WatchedProcess::end()
{
    // The running check keeps SIGKILL from reaching a process that took over the pid. The signal
    // is not waited for; the child is collected by reapStartedChildren.
    if (running())
        ::kill(static_cast<pid_t>(state_->id), SIGKILL);
}

} // namespace Tavro::Updater::Tests
