// The update view's download step.
#include "Views/MainView.h"

#include "Download.h"

namespace Tavro::Updater::Views {

QCoro::Task<> MainView::DownloadZipFile(std::unique_ptr<HttpHandler> handler, QString address, QString filePath)
{
    // Passes the view's Progress bar and ProgressP label to the core download; this operation ends
    // or fails exactly as that one does.
    co_await Updater::DownloadZipFile(std::move(handler), std::move(address), std::move(filePath), Progress, ProgressP);
}

} // namespace Tavro::Updater::Views
