// Path rules on Windows: backslash and slash separate, names compare ordinally without regard
// to letter case, and GetFullPathNameW gives the full path.
#include "PathRules.h"

#include "SystemError.h"

#include <windows.h>

namespace Tavro::Updater::Core {

bool isSeparator(NativeChar c) { return c == L'\\' || c == L'/'; }
NativeChar preferredSeparator() { return L'\\'; }

bool samePathText(NativeStringView a, NativeStringView b)
{
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

NativeString fullPath(const NativeString& path)
{
    if (path.find(L'\0') != NativeString::npos)
        throwSystemError(ERROR_INVALID_NAME);
    NativeString result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(result.size()), result.data(), nullptr);
        if (n == 0)
            throwLastError();
        if (n < result.size()) {
            result.resize(n);
            return result;
        }
        result.resize(n); // n counts the terminating NUL when the buffer was too small
    }
}

bool folderExists(const NativeString& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void createFolder(const NativeString& path)
{
    if (path.find(L'\0') != NativeString::npos)
        throwSystemError(ERROR_INVALID_NAME);
    if (CreateDirectoryW(path.c_str(), nullptr))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && folderExists(path))
        return;
    throwSystemError(error);
}

} // namespace Tavro::Updater::Core
