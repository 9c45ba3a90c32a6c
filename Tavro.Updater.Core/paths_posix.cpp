// Path rules on Linux: the slash alone separates, names compare byte for byte, and the full
// path is worked out lexically.
#include "PathRules.h"

#include "SystemError.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tavro::Updater::Core {

bool isSeparator(NativeChar c) { return c == '/'; }
NativeChar preferredSeparator() { return '/'; }
bool samePathText(NativeStringView a, NativeStringView b) { return a == b; }

NativeString fullPath(const NativeString& path)
{
    if (path.empty())
        throwSystemError(ENOENT);
    // No system call would take it: the kernel reads a path up to its first NUL.
    if (path.find('\0') != NativeString::npos)
        throwSystemError(EINVAL);
    NativeString joined;
    if (path.front() != '/') {
        std::vector<char> buffer(4096);
        while (!::getcwd(buffer.data(), buffer.size())) {
            if (errno != ERANGE)
                throwLastError();
            buffer.resize(buffer.size() * 2);
        }
        joined = buffer.data();
        joined += '/';
    }
    joined += path;

    // Resolving ".." by text, not through the file system, makes the path that is tested
    // the path that is opened: the extraction opens this result, never the joined text, so a
    // link in the folder cannot turn "link/../x" into a place the test did not see.
    std::vector<NativeStringView> segments;
    NativeStringView rest(joined);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const NativeStringView segment = rest.substr(0, slash);
        rest = slash == NativeStringView::npos ? NativeStringView() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    NativeString result;
    for (const NativeStringView segment : segments) {
        result += '/';
        result += segment;
    }
    if (result.empty() || path.back() == '/')
        result += '/';
    return result;
}

bool folderExists(const NativeString& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void createFolder(const NativeString& path)
{
    if (path.find('\0') != NativeString::npos)
        throwSystemError(EINVAL);
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    const int error = errno;
    if (error == EEXIST && folderExists(path))
        return;
    throwSystemError(static_cast<unsigned long>(error));
}

} // namespace Tavro::Updater::Core
