// The update sequence.
#include "Views/MainView.h"

namespace Tavro::Updater::Views {

QCoro::Task<> MainView::StartUpdate() { co_return; }

} // namespace Tavro::Updater::Views
