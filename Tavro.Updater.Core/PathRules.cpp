// The path rules that read the same on every system; the separators, the full path and the
// folder calls come from paths_win.cpp / paths_posix.cpp.
#include "PathRules.h"

#include <vector>

namespace Tavro::Updater::Core {

namespace {

bool isAsciiLetter(NativeChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

NativeString combinePath(NativeStringView folder, NativeStringView name)
{
    if (name.empty())
        return NativeString(folder);
    // Rooted names are taken alone on every system, so that an archive behaves the same
    // everywhere: on Linux "\x" and "C:\x" then resolve against the current folder and fail the
    // inside test unless that folder lies in the installation folder.
    if (name[0] == '\\' || name[0] == '/')
        return NativeString(name);
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':')
        return NativeString(name);
    NativeString result(folder);
    if (result.empty() || !isSeparator(result.back()))
        result += preferredSeparator();
    result += name;
    return result;
}

NativeString parentFolder(NativeStringView path)
{
    std::size_t last = path.size();
    while (last > 0 && !isSeparator(path[last - 1]))
        --last;
    if (last == 0)
        return {};
    std::size_t end = last - 1;
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    // A root keeps its separator: "/" rather than "", "C:\" rather than "C:" (which names the
    // current folder of drive C).
    if (end == 0 || (end == 2 && path[1] == ':'))
        ++end;
    return NativeString(path.substr(0, end));
}

bool isInside(NativeStringView fullTarget, NativeStringView fullFolder)
{
    if (fullFolder.empty())
        return false;
    std::size_t prefix = fullFolder.size();
    if (!isSeparator(fullFolder.back())) {
        if (fullTarget.size() <= prefix || !isSeparator(fullTarget[prefix]))
            return false;
        ++prefix;
    }
    if (fullTarget.size() <= prefix)
        return false;
    return samePathText(fullTarget.substr(0, fullFolder.size()), fullFolder);
}

void createFolders(const NativeString& path)
{
    std::vector<NativeString> missing;
    for (NativeString folder = path; !folder.empty() && !folderExists(folder);) {
        missing.push_back(folder);
        NativeString parent = parentFolder(folder);
        if (parent == folder)
            break;
        folder = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        createFolder(*it);
}

} // namespace Tavro::Updater::Core
