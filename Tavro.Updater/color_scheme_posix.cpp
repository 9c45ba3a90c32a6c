// Linux: the desktop portal on the session bus.
#include "PortalColorScheme.h"

namespace Tavro::Updater {

std::unique_ptr<SystemColorScheme> SystemColorScheme::create()
{
    return std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus());
}

} // namespace Tavro::Updater
