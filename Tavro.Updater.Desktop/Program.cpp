// The process entry.
#include "Program.h"

#include "App.h"

namespace Tavro::Updater::Desktop {

void Program::Main(const QStringList& arguments)
{
    // Never returns: when the lifetime ends, the process ends through endProcess, so nothing
    // follows this call.
    BuildApp().startWithClassicDesktopLifetime(arguments);
}

AppBuilder Program::BuildApp()
{
    return AppBuilder::configure<App>().usePlatformDetect().withInterFont().logToTrace();
}

} // namespace Tavro::Updater::Desktop
