// The process's own command line, program path first, exactly as the process received it.
#pragma once

#include "NativeString.h"

#include <QStringList>

#include <vector>

namespace Tavro::Updater {

using Arguments = std::vector<Core::NativeString>;

// Each argument in its native form, byte for byte on Linux (whatever the encoding), so that a
// path reaches the file system as given. Read from the operating system each time, so it is
// whole whatever the toolkit has parsed.
Arguments processArguments();

// The same as text, for Qt and for display; see fromNative.
QStringList processCommandLine();

} // namespace Tavro::Updater
