// The update view's extraction: the body runs as one work item on the thread pool and the
// operation completes back on the UI thread.
#include "Views/MainView.h"

#include "ExtractZipFile.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace Tavro::Updater::Views {

QCoro::Task<> MainView::ExtractZipFile(QString archivePath, QString destinationFolder)
{
    co_await QtConcurrent::run([archive = toNative(archivePath), folder = toNative(destinationFolder)] {
        Core::extractZipFile(archive, folder);
    });
}

} // namespace Tavro::Updater::Views
