// The update view's ending of the running application.
#include "Views/MainView.h"

#include "CloseProcess.h"

namespace Tavro::Updater::Views {

void MainView::CloseProcess(const std::optional<QString>& path)
{
    Core::closeProcess(toNative(path));
}

} // namespace Tavro::Updater::Views
