// Files on Linux: file descriptors, pread, write, futimens.
#include "File.h"

#include "SystemError.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavro::Updater::Core {

namespace {

// The kernel would read a path only up to its first NUL, which names another file.
void refuseEmbeddedNul(const NativeString& path)
{
    if (path.find('\0') != NativeString::npos)
        throwSystemError(EINVAL);
}

// A process started with standard output closed hands the next open file descriptor 1; a
// console line written there would land in the archive or an extracted file.
UniqueHandle keepAboveStandardStreams(UniqueHandle fd)
{
    if (fd.get() > STDERR_FILENO)
        return fd;
    UniqueHandle moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved)
        throwLastError();
    return moved;
}

// open(2) of a path, again when a signal interrupts it, kept above the standard streams.
UniqueHandle openRetried(const NativeString& path, int flags, mode_t mode = 0)
{
    refuseEmbeddedNul(path);
    int fd;
    do
        fd = ::open(path.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwLastError();
    return keepAboveStandardStreams(UniqueHandle(fd));
}

} // namespace

File File::openForReading(const NativeString& path)
{
    File file(openRetried(path, O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (::fstat(file.handle_.get(), &st) != 0)
        throwLastError();
    if (S_ISDIR(st.st_mode))
        throwSystemError(EISDIR);
    ::posix_fadvise(file.handle_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

File File::createForWriting(const NativeString& path, std::uint32_t unixMode)
{
    File file(openRetried(path, O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(unixMode & 0777))); // no O_TRUNC: see endHere
    file.cutPending_ = true;
    return file;
}

File File::duplicate() const
{
    // Above the standard streams and closed on exec, as every descriptor of the updater.
    UniqueHandle copy(::fcntl(handle_.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!copy)
        throwLastError();
    return File(std::move(copy));
}

File::~File()
{
    if (handle_ && cutPending_)
        ::ftruncate(handle_.get(), static_cast<off_t>(written_)); // best effort on a failure path
}

std::uint64_t File::size() const
{
    struct stat st;
    if (::fstat(handle_.get(), &st) != 0)
        throwLastError();
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t File::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(handle_.get(), buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwLastError();
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void File::write(std::span<const std::uint8_t> data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(handle_.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwLastError();
        }
        data = data.subspan(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
}

void File::endHere()
{
    if (!cutPending_)
        return;
    int result;
    do
        result = ::ftruncate(handle_.get(), static_cast<off_t>(written_));
    while (result != 0 && errno == EINTR);
    if (result != 0)
        throwLastError();
    cutPending_ = false;
}

bool File::setLastWriteTime(DosDateTime when) noexcept
{
    const LocalTime local = localTimeOf(when);
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1; // the daylight-saving rule of that date, not of today
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1))
        return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    return ::futimens(handle_.get(), times) == 0;
}

void File::close()
{
    if (!handle_)
        return;
    endHere();
    handle_.close();
}

} // namespace Tavro::Updater::Core
