// The part of the system setting source shared by every platform.
#include "SystemColorScheme.h"

namespace Tavro::Updater {

void SystemColorScheme::report(ThemeVariant variant)
{
    if (variant == _current)
        return;
    _current = variant;
    emit changed(variant);
}

} // namespace Tavro::Updater
