// Windows handles: null and INVALID_HANDLE_VALUE both name none, as the calls that fail return one or the other.
#include "UniqueHandle.h"

#include "SystemError.h"

#include <windows.h>

namespace Tavro::Updater::Core {

bool UniqueHandle::valid(NativeHandle handle) noexcept { return handle && handle != INVALID_HANDLE_VALUE; }

void UniqueHandle::closeQuietly(NativeHandle handle) noexcept { CloseHandle(handle); }

void UniqueHandle::close()
{
    const HANDLE handle = release();
    if (handle && !CloseHandle(handle))
        throwLastError();
}

} // namespace Tavro::Updater::Core
