// Lines on the process's standard output: the extraction's reports of failed entries and
// archives.
#pragma once

#include <string_view>

namespace Tavro::Updater::Core {

// Writes the UTF-8 text followed by CR LF at once, unbuffered; concurrent callers are written
// one whole line after another. Windows encodes the line in the console's output code page, or
// in the ANSI code page when the process has no console; Linux writes the UTF-8 bytes.
// The line is dropped, without failure, when there is no usable standard output (no handle, an
// invalid or closed one) or the pipe behind it is broken; the process is never ended by SIGPIPE.
// Any other failure to write throws SystemError.
void writeConsoleLine(std::string_view utf8Text);

} // namespace Tavro::Updater::Core
