// File descriptors: any negative value names none; close releases the descriptor even when it fails.
#include "UniqueHandle.h"

#include "SystemError.h"

#include <cerrno>
#include <unistd.h>

namespace Tavro::Updater::Core {

bool UniqueHandle::valid(NativeHandle handle) noexcept { return handle >= 0; }

void UniqueHandle::closeQuietly(NativeHandle handle) noexcept { ::close(handle); }

void UniqueHandle::close()
{
    const int fd = release();
    // Linux releases the descriptor even when close reports an error, so it is never retried;
    // EINTR says nothing about the data.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throwLastError();
}

} // namespace Tavro::Updater::Core
