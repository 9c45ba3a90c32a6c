// ShellExecuteExW with no verb and no parameters; the started process is not kept.
#include "ShellStart.h"

#include "SystemError.h"

#include <windows.h>
#include <shellapi.h>

namespace Tavro::Updater::Core {

void shellStart(const NativeString& file)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        throwLastError();
}

} // namespace Tavro::Updater::Core
