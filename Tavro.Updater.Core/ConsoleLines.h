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

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file or socket
// opened later (the display connection among them) takes a standard stream's number and receives
// lines meant for the output. Called first thing in the process. Nothing to do on Windows, where
// a missing standard handle is no number that a new handle could take.
void openClosedStandardStreams() noexcept;

} // namespace Tavro::Updater::Core
