// Reading the command line and launching the update or the misuse message box.
#include "Views/MainView.h"

namespace Tavro::Updater::Views {

void MainView::readCommandLine(const QStringList& arguments)
{
    if (arguments.size() >= 3) {
        _archiveAddress = arguments[1];
        _installationFolder = arguments[2];
        if (arguments.size() > 3)
            _applicationPath = arguments[3];
    }
}

QCoro::Task<> MainView::showMisuseBox() { co_return; }

} // namespace Tavro::Updater::Views
