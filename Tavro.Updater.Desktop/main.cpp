// The C++ entry: the UI thread's apartment, then Program::Main with the arguments after the
// program path.
#include "CommandLine.h"
#include "Program.h"
#include "UiThread.h"

int main(int, char**)
{
    const Tavro::Updater::Desktop::UiThreadApartment apartment;
    return Tavro::Updater::Desktop::Program::Main(Tavro::Updater::processCommandLine().mid(1));
}
