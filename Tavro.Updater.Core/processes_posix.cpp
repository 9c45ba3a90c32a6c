// Process services over /proc, ended with SIGSTOP and SIGKILL through pidfds where the kernel has them.
#include "ProcFs.h"
#include "Processes.h"
#include "SystemError.h"
#include "UniqueHandle.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tavro::Updater::Core {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

[[noreturn]] void throwMalformed(const std::string& file)
{
    throw SystemError(EINVAL, "Unexpected content in " + file);
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value)
{
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && next == end && !text.empty();
}

const ProcFs& systemProcFs()
{
    static const ProcFs procFs;
    return procFs;
}

// A process known by its identity, and by a pidfd once its ending has begun (where the kernel
// gives one), which no newer process with the same id can be taken for.
struct Target {
    ProcessIdentity identity;
    UniqueHandle pidfd;

    // The pid still belongs to the process of this identity (a zombie counts).
    bool stillThere() const
    {
        const std::optional<ProcStat> stat = systemProcFs().stat(identity.id);
        return stat && stat->startTime == identity.startTime;
    }

    // Sends a signal. False when the process is gone; throws SystemError when refused.
    bool signal(int number) const
    {
        int result;
        if (pidfd)
            result = static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd.get(), number, nullptr, 0));
        else if (!stillThere())
            return false;
        else
            result = ::kill(static_cast<pid_t>(identity.id), number);
        if (result == 0)
            return true;
        if (errno == ESRCH)
            return false;
        throwLastError();
    }

    // Gone, or a zombie whose threads have all ended: its memory, and with it its executable,
    // has been released.
    bool exited() const
    {
        std::optional<ProcStat> stat;
        try {
            stat = systemProcFs().stat(identity.id);
        } catch (...) {
            return false;
        }
        return !stat || stat->startTime != identity.startTime
            || ((stat->state == 'Z' || stat->state == 'X') && stat->threadCount <= 1);
    }
};

} // namespace

std::optional<ProcStat> parseProcStat(std::string_view text)
{
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    // Fields 3 and on, separated by single spaces; field 22 is the 20th of them.
    std::string_view rest = text.substr(close + 1);
    std::string_view fields[20];
    for (std::string_view& field : fields) {
        if (rest.empty() || rest.front() != ' ')
            return std::nullopt;
        rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of(" \n");
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    ProcStat stat;
    if (fields[0].size() != 1 || !parseNumber(fields[1], stat.parentId)
        || !parseNumber(fields[17], stat.threadCount) || !parseNumber(fields[19], stat.startTime))
        return std::nullopt;
    stat.state = fields[0][0];
    return stat;
}

ProcFs::ProcFs(std::string root) : root_(std::move(root)) {}

std::string ProcFs::processFile(ProcessId id, const char* name) const
{
    return root_ + '/' + std::to_string(id) + '/' + name;
}

std::vector<ProcessId> ProcFs::processIds() const
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(root_.c_str()));
    if (!dir)
        throwLastError();
    std::vector<ProcessId> ids;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throwLastError();
            return ids;
        }
        ProcessId id;
        if (parseNumber(std::string_view(entry->d_name), id))
            ids.push_back(id);
    }
}

std::optional<ProcStat> ProcFs::stat(ProcessId id) const
{
    const std::string file = processFile(id, "stat");
    const UniqueHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT || errno == ESRCH)
            return std::nullopt;
        throwLastError();
    }
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The process was reaped between the open and the read.
            if (errno == ESRCH)
                return std::nullopt;
            throwLastError();
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::optional<ProcStat> stat = parseProcStat(text);
    if (!stat)
        throwMalformed(file);
    return stat;
}

std::string ProcFs::exePath(ProcessId id) const
{
    const std::string link = processFile(id, "exe");
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0)
            throwLastError();
        // readlink cuts a longer target to the buffer's size without saying so.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::vector<ProcessId> takeProcessSnapshot() { return systemProcFs().processIds(); }

NativeString mainModulePath(ProcessId id) { return systemProcFs().exePath(id); }

std::optional<ProcessId> parentProcessId(ProcessId id)
{
    try {
        if (const std::optional<ProcStat> stat = systemProcFs().stat(id))
            return stat->parentId;
    } catch (const SystemError&) {
    }
    return std::nullopt;
}

bool startsAfterParent(ProcessStartTime childStart, ProcessStartTime parentStart)
{
    // Clock ticks are too coarse for "strictly after": a child forked at once shares its
    // parent's tick.
    return childStart >= parentStart;
}

ProcessIdentity currentProcessIdentity()
{
    const auto id = static_cast<ProcessId>(::getpid());
    const std::optional<ProcStat> stat = systemProcFs().stat(id);
    if (!stat)
        throwSystemError(ESRCH);
    return {id, stat->startTime};
}

struct ProcessHandle::State : Target {};
struct ExitWatch::State : Target {};

ProcessHandle::ProcessHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProcessHandle::ProcessHandle(ProcessHandle&&) noexcept = default;
ProcessHandle& ProcessHandle::operator=(ProcessHandle&&) noexcept = default;
ProcessHandle::~ProcessHandle() = default;

std::optional<ProcessHandle> ProcessHandle::open(ProcessId id)
{
    const std::optional<ProcStat> stat = systemProcFs().stat(id);
    if (!stat)
        return std::nullopt;
    auto state = std::make_unique<State>();
    state->identity = {id, stat->startTime};
    return ProcessHandle(std::move(state));
}

ProcessId ProcessHandle::id() const noexcept { return state_->identity.id; }

ProcessStartTime ProcessHandle::startTime() const { return state_->identity.startTime; }

bool ProcessHandle::beginTermination()
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(state_->identity.id), 0));
    if (fd >= 0) {
        state_->pidfd = UniqueHandle(fd);
        // The pid may have passed to a new process between the open of this handle and the pidfd.
        if (!state_->stillThere())
            return false;
    } else if (errno == ESRCH) {
        return false;
    }
    // Without a pidfd (an older kernel, a filter that forbids the call, no descriptor left) the
    // signals go by pid after an identity check.
    return state_->signal(SIGSTOP);
}

std::optional<ExitWatch> ProcessHandle::completeTermination()
{
    if (!state_->signal(SIGKILL))
        return std::nullopt;
    auto watch = std::make_unique<ExitWatch::State>();
    watch->identity = state_->identity;
    watch->pidfd = std::move(state_->pidfd);
    return ExitWatch(std::move(watch));
}

ExitWatch::ExitWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExitWatch::ExitWatch(ExitWatch&&) noexcept = default;
ExitWatch& ExitWatch::operator=(ExitWatch&&) noexcept = default;
ExitWatch::~ExitWatch() = default;

void waitForExits(std::vector<ExitWatch>& watches, std::chrono::milliseconds limit) noexcept
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<const ExitWatch::State*> pending;
    for (const ExitWatch& watch : watches)
        pending.push_back(watch.state_.get());
    std::vector<pollfd> polled;
    for (;;) {
        std::erase_if(pending, [](const ExitWatch::State* state) { return !state->pidfd && state->exited(); });
        if (pending.empty())
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        // A pidfd turns readable once its whole process has exited; a process without one is
        // looked at again after a millisecond.
        polled.clear();
        for (const ExitWatch::State* state : pending) {
            if (state->pidfd)
                polled.push_back({state->pidfd.get(), POLLIN, 0});
        }
        const bool unpolled = polled.size() < pending.size();
        const int timeout = static_cast<int>(unpolled ? std::min<std::int64_t>(left.count(), 1) : left.count());
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
            return;
        for (const pollfd& entry : polled) {
            if (entry.revents != 0)
                std::erase_if(pending, [&](const ExitWatch::State* state) { return state->pidfd.get() == entry.fd; });
        }
    }
}

} // namespace Tavro::Updater::Core
