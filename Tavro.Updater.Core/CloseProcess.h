// Ending every running instance of the application, with its descendants.
#pragma once

#include "NativeString.h"

#include <optional>

namespace Tavro::Updater::Core {

// Ends every process whose main executable path equals path exactly, together with its
// descendants, unless its tree holds this process. Throws only when the first process
// snapshot cannot be taken.
void closeProcess(const std::optional<NativeString>& path);

} // namespace Tavro::Updater::Core
