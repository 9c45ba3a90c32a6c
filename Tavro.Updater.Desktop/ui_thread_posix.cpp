// POSIX systems have no apartments.
#include "UiThread.h"

namespace Tavro::Updater::Desktop {

UiThreadApartment::UiThreadApartment() = default;
UiThreadApartment::~UiThreadApartment() = default;

} // namespace Tavro::Updater::Desktop
