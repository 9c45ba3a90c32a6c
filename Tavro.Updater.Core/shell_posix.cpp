// posix_spawn of the file in a new session, so it outlives the updater and is not its child
// for the terminal's purposes, with its standard streams on /dev/null. The spawned child is
// reaped by nobody we wait on.
#include "ShellStart.h"

#include "SystemError.h"

#include <fcntl.h>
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
    // No share of the updater's own streams: whoever reads the updater's output to its end must
    // not wait for the application too, as it would while the application held a pipe open.
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(file.c_str()), nullptr};
    pid_t pid;
    const int error = posix_spawn(&pid, file.c_str(), &streams, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&streams);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throwSystemError(static_cast<unsigned long>(error));
}

} // namespace Tavro::Updater::Core
