// The process entry.
#include "Program.h"

#include "App.h"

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
