// The C++ entry: closed standard streams put on /dev/null, the UI thread's apartment, then
// Program::Main with the arguments after the program path.
#include "CommandLine.h"
#include "ConsoleLines.h"
#include "Program.h"
#include "UiThread.h"

int main(int, char**)
{
    // Before anything opens a file or a socket, which would otherwise take a closed stream's number.
    Tavro::Updater::Core::openClosedStandardStreams();
    const Tavro::Updater::Desktop::UiThreadApartment apartment;
    Tavro::Updater::Desktop::Program::Main(Tavro::Updater::processCommandLine().mid(1));
}
