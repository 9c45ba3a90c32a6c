// The process's own command line, program path first, exactly as the process received it.
#pragma once

#include <QStringList>

namespace Tavro::Updater {

// Read from the operating system each time, so it is whole whatever the toolkit has parsed.
QStringList processCommandLine();

} // namespace Tavro::Updater
