// The shared algorithm of closeProcess, above the platform's process services.
#include "CloseProcess.h"

namespace Tavro::Updater::Core {

void closeProcess(const std::optional<NativeString>&) {}

} // namespace Tavro::Updater::Core
