// The process entry.
#include "Program.h"

#include "App.h"
#include "CommandLine.h"
#include "UiThread.h"

namespace Tavro::Updater::Desktop {

int Program::Main(const QStringList& arguments)
{
    return BuildApp().startWithClassicDesktopLifetime(arguments);
}

AppBuilder Program::BuildApp()
{
    return AppBuilder::configure<App>().usePlatformDetect().withInterFont().logToTrace();
}

} // namespace Tavro::Updater::Desktop

int main(int, char**)
{
    const Tavro::Updater::Desktop::UiThreadApartment apartment;
    return Tavro::Updater::Desktop::Program::Main(Tavro::Updater::processCommandLine().mid(1));
}
