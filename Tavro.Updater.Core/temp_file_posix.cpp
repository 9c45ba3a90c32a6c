// mkstemp in $TMPDIR, or /tmp when it is unset or empty.
#include "TempFile.h"

#include "SystemError.h"
#include "UniqueHandle.h"

#include <cstdlib>
#include <vector>

namespace Tavro::Updater::Core {

NativeString createTempFile()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    std::string pattern = folder + "tmpXXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps creates the file with O_EXCL and mode 0600.
    const UniqueHandle file(::mkstemps(name.data(), 4));
    if (!file)
        throwLastError();
    std::string path(name.data());
    if (path.front() != '/') // a relative TMPDIR: hand back a full path
        path = (std::filesystem::current_path() / path).lexically_normal().string();
    return path;
}

} // namespace Tavro::Updater::Core
