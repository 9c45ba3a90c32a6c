// GetTempFileNameW in the user's temporary folder.
#include "TempFile.h"

#include "SystemError.h"

#include <windows.h>

namespace Tavro::Updater::Core {

NativeString createTempFile()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH)
        throwLastError();
    wchar_t name[MAX_PATH];
    // uUnique 0: the system picks a unique name and creates the empty file.
    if (GetTempFileNameW(folder, L"tmp", 0, name) == 0)
        throwLastError();
    return name;
}

} // namespace Tavro::Updater::Core
