// A new, empty file with a unique name in the user's temporary folder.
#pragma once

#include "NativeString.h"

namespace Tavro::Updater::Core {

// Creates the file (readable and writable by its owner only) and returns its full path.
// Throws SystemError when the temporary folder does not take a new file.
NativeString createTempFile();

} // namespace Tavro::Updater::Core
