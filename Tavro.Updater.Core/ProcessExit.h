// Ending the updater's own process at once.
#pragma once

namespace Tavro::Updater::Core {

// Flushes standard output, then ends the process with exitCode without closing any window or
// running the UI's shutdown. Process-exit notifications of the system (DLL detach on Windows) run.
[[noreturn]] void endProcess(int exitCode);

} // namespace Tavro::Updater::Core
