// _exit after flushing the C streams: no static destructors run under a live UI.
#include "ProcessExit.h"

#include <cstdio>
#include <unistd.h>

namespace Tavro::Updater::Core {

void endProcess(int exitCode)
{
    std::fflush(nullptr);
    ::_exit(exitCode);
}

} // namespace Tavro::Updater::Core
