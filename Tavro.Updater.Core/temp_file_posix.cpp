// mkostemps in $TMPDIR, or /tmp when it is unset or empty; the descriptor is kept.
#include "TempFile.h"

#include "SystemError.h"
#include "UniqueHandle.h"

#include <cstdlib>
#include <fcntl.h>
#include <vector>

namespace Tavro::Updater::Core {

TempFile createTempFile()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    std::string pattern = folder + "tmpXXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // O_EXCL, mode 0600, read and write; closed on exec, so the restarted application does not
    // inherit it.
    UniqueHandle file(::mkostemps(name.data(), 4, O_CLOEXEC));
    if (!file)
        throwLastError();
    std::string path(name.data());
    if (path.front() != '/') // a relative TMPDIR: hand back a full path
        path = (std::filesystem::current_path() / path).lexically_normal().string();
    return {File(std::move(file)), std::move(path)};
}

} // namespace Tavro::Updater::Core
