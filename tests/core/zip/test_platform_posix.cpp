// Test helper, Linux side: time stamps through stat, child processes through posix_spawn.
#include "TestSupport.h"

#include "UniqueHandle.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passing environ to posix_spawn gives the child this process's environment.
extern char** environ;

namespace Tavro::Updater::Core::Test {

namespace {

// strerror reads errno, so check has to run right after the failed call, before anything else
// changes errno.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads until end of file, retrying after EINTR. Any other read error ends the loop the same way
// end of file does, and the bytes read so far are returned. End of file comes only once every
// write end is closed.
std::string readAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

bool windowsPaths() { return false; }
bool namesIgnoreCase() { return false; }

// localtime_r turns the modification time into local calendar fields. tm_year counts from 1900 and
// tm_mon from 0, which is why they are shifted.
LocalTime lastWriteLocalTime(const fs::path& path)
{
    struct stat st;
    check(::stat(path.c_str(), &st) == 0, "stat");
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void makeReadOnly(const fs::path& path) { check(::chmod(path.c_str(), 0444) == 0, "chmod"); }

std::optional<unsigned> unixMode(const fs::path& path)
{
    struct stat st;
    check(::stat(path.c_str(), &st) == 0, "stat");
    // The mask 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file
    // type bits.
    return st.st_mode & 07777;
}

// umask returns the previous mask, so the caller can put it back.
std::optional<unsigned> setUmask(unsigned mask) { return ::umask(static_cast<mode_t>(mask)); }

std::shared_ptr<void> holdExclusively(const fs::path&) { return nullptr; }

bool supportsChildOutput(ChildOutput) { return true; }

bool supportsConsoleCodePages() { return false; }

std::string encodedForOutput(const std::string& utf8, unsigned) { return utf8; }

ChildResult runConsoleChild(const std::vector<std::string>& arguments, ChildOutput output, unsigned)
{
    // All pipe ends are close-on-exec. The child gets only the descriptors dup2 places on 1 and 2,
    // because dup2 clears that flag on the new descriptor.
    int errorPipe[2];
    check(::pipe2(errorPipe, O_CLOEXEC) == 0, "pipe2");
    UniqueHandle errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

    UniqueHandle outRead, outWrite;
    int ends[2];
    switch (output) {
    case ChildOutput::Pipe:
    case ChildOutput::BrokenPipe:
        check(::pipe2(ends, O_CLOEXEC) == 0, "pipe2");
        outRead.reset(ends[0]);
        outWrite.reset(ends[1]);
        break;
    case ChildOutput::BrokenSocket:
        check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
        outRead.reset(ends[0]);
        outWrite.reset(ends[1]);
        break;
    // /dev/null is opened read-only, so the child's standard output exists but refuses writes.
    case ChildOutput::InvalidHandle:
        outWrite.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        check(outWrite.get() >= 0, "open /dev/null");
        break;
    // Every write to /dev/full fails with ENOSPC, which stands in for a full output.
    case ChildOutput::Full:
        outWrite.reset(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        check(outWrite.get() >= 0, "open /dev/full");
        break;
    case ChildOutput::Closed:
        break;
    }
    // With no read end left open, the child's writes fail with EPIPE or raise SIGPIPE.
    if (output == ChildOutput::BrokenPipe || output == ChildOutput::BrokenSocket)
        outRead.reset(); // nobody will ever read

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == ChildOutput::Closed)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorWrite.get(), STDERR_FILENO);

    // The child starts with SIGPIPE at its default action, as a process started by a shell does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv{TAVRO_ZIP_CONSOLE_CHILD};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // posix_spawn needs mutable char pointers; they point into argv's strings, which outlive the
    // call.
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    pid_t pid;
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        errno = spawned;
        check(false, "posix_spawn");
    }
    // The parent's copies of the write ends have to close, otherwise readAll would wait for end of
    // file forever.
    outWrite.reset();
    errorWrite.reset();

    ChildResult result;
    if (output == ChildOutput::Pipe)
        result.output = readAll(outRead.get());
    result.errors = readAll(errorRead.get());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    // A child killed by a signal reports the signal number negated; for example, SIGPIPE gives
    // -13.
    result.exitCode = result.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

} // namespace Tavro::Updater::Core::Test
