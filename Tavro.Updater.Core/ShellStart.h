// Starting an executable through the shell, not waited for.
#pragma once

#include "NativeString.h"

namespace Tavro::Updater::Core {

// Starts file with no arguments, no working folder and no verb. Throws SystemError with the
// system's message when it cannot be started.
void shellStart(const NativeString& file);

} // namespace Tavro::Updater::Core
