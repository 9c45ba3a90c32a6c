// Files on Windows: CreateFileW with the share modes the extraction needs, positional ReadFile.
#include "File.h"

#include "SystemError.h"

#include <windows.h>

#include <algorithm>

namespace Tavro::Updater::Core {

namespace {

// CreateFileW would read a path only up to its first NUL, which names another file.
void refuseEmbeddedNul(const NativeString& path)
{
    if (path.find(L'\0') != NativeString::npos)
        throwSystemError(ERROR_INVALID_NAME);
}

} // namespace

File File::openForReading(const NativeString& path)
{
    refuseEmbeddedNul(path);
    // FILE_SHARE_READ alone: others may read the archive meanwhile, nobody may change it.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        throwLastError();
    return File(std::move(file));
}

File File::createForWriting(const NativeString& path, std::uint32_t /*unixMode*/)
{
    refuseEmbeddedNul(path);
    // Share mode 0: a file that another process holds open cannot be replaced under it, and
    // nobody sees it half written. CREATE_ALWAYS truncates an existing file and fails for a
    // read-only one.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        throwLastError();
    return File(std::move(file));
}

File::~File() = default;

File File::duplicate() const
{
    // The same file object with the same access: share modes bind a new open, not a duplicate.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        throwLastError();
    return File(UniqueHandle(copy));
}

std::uint64_t File::size() const
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size))
        throwLastError();
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t File::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
        DWORD n = 0;
        if (!ReadFile(handle_.get(), buffer.data() + done, want, &n, &position)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            throwLastError();
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void File::write(std::span<const std::uint8_t> data)
{
    while (!data.empty()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD n = 0;
        if (!WriteFile(handle_.get(), data.data(), want, &n, nullptr))
            throwLastError();
        data = data.subspan(n);
        written_ += n;
    }
}

// CREATE_ALWAYS has already emptied the file: it ends where writing ended.
void File::endHere() {}

bool File::setLastWriteTime(DosDateTime when) noexcept
{
    const LocalTime t = localTimeOf(when);
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(t.year);
    local.wMonth = static_cast<WORD>(t.month);
    local.wDay = static_cast<WORD>(t.day);
    local.wHour = static_cast<WORD>(t.hour);
    local.wMinute = static_cast<WORD>(t.minute);
    local.wSecond = static_cast<WORD>(t.second);
    // Converts with the daylight-saving rule of that date; LocalFileTimeToFileTime would apply
    // today's.
    SYSTEMTIME utc;
    FILETIME written;
    return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&utc, &written) &&
           SetFileTime(handle_.get(), nullptr, nullptr, &written);
}

void File::close() { handle_.close(); }

} // namespace Tavro::Updater::Core
