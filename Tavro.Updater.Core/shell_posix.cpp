// posix_spawn of the file in a new session, so it outlives the updater and is not its child
// for the terminal's purposes. The spawned child is reaped by nobody we wait on.
#include "ShellStart.h"

#include "SystemError.h"

#include <spawn.h>
#include <signal.h>
#include <unistd.h>

extern char** environ;

namespace Tavro::Updater::Core {

void shellStart(const NativeString& file)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A fresh session, and default signal dispositions instead of any the updater ignores.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&attributes, flags);
    char* argv[] = {const_cast<char*>(file.c_str()), nullptr};
    pid_t pid;
    const int error = posix_spawn(&pid, file.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throwSystemError(static_cast<unsigned long>(error));
}

} // namespace Tavro::Updater::Core
