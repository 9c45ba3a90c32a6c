// Console lines on Linux: UTF-8 bytes to file descriptor 1, surviving a reader that has gone.
#include "ConsoleLines.h"

#include "SystemError.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace Tavro::Updater::Core {

namespace {

// Writing to a pipe or socket whose reader has gone raises SIGPIPE, whose default action ends
// the process. Ignoring it for the whole process would be inherited by the application that
// the updater starts afterwards, so instead it is blocked in this thread for the one write (a
// SIGPIPE from write is sent to the writing thread) and, when the write raised it, taken back
// out of the pending set before the old mask returns.
class SigpipeBlocked {
public:
    SigpipeBlocked()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // One that was already pending belongs to someone else and is left alone.
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlocked()
    {
        if (raised_ && !pendingBefore_) {
            const struct timespec noWait = {0, 0};
            while (sigtimedwait(&pipe_, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    void raised() { raised_ = true; }

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool pendingBefore_ = false;
    bool raised_ = false;
};

std::mutex lineMutex;

} // namespace

void writeConsoleLine(std::string_view utf8Text)
{
    std::string line;
    line.reserve(utf8Text.size() + 2);
    line.append(utf8Text).append("\r\n");

    const std::lock_guard lock(lineMutex);
    SigpipeBlocked blocked;
    std::string_view rest(line);
    bool socket = true; // until send says otherwise; a socket is told not to raise SIGPIPE at all
    while (!rest.empty()) {
        ssize_t n = socket ? ::send(STDOUT_FILENO, rest.data(), rest.size(), MSG_NOSIGNAL) : -1;
        if (socket && n < 0 && errno == ENOTSOCK)
            socket = false;
        if (!socket)
            n = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (n >= 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) { // an output left non-blocking by its owner
            struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            ::poll(&out, 1, -1);
            continue;
        }
        if (error == EPIPE)
            blocked.raised();
        // Closed, or opened for reading only: there is no usable standard output. A broken
        // pipe: nobody reads any more.
        if (error == EBADF || error == EPIPE)
            return;
        throwSystemError(static_cast<unsigned long>(error));
    }
}

void openClosedStandardStreams() noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free number, which is this one: the lower ones are open by now.
        // Read and write, so that both a reader of 0 and a writer of 1 or 2 find nothing there.
        int opened;
        do
            opened = ::open("/dev/null", O_RDWR);
        while (opened < 0 && errno == EINTR);
        if (opened >= 0 && opened != fd)
            ::close(opened); // cannot happen while the lower numbers are open; never keep a stray one
    }
}

} // namespace Tavro::Updater::Core
