// ExitProcess after flushing the C streams.
#include "ProcessExit.h"

#include <cstdio>
#include <windows.h>

namespace Tavro::Updater::Core {

void endProcess(int exitCode)
{
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(exitCode));
}

} // namespace Tavro::Updater::Core
