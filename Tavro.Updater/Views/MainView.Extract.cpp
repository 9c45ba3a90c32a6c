// The update view's extraction: the body runs as one work item on the thread pool and the
// operation completes back on the UI thread.
#include "Views/MainView.h"

#include "ExtractZipFile.h"

#include <QCoro/QCoroFuture>
#include <QException>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace Tavro::Updater::Views {

QCoro::Task<> MainView::ExtractZipFile(const Core::File& archive, Core::NativeString destinationFolder)
{
    // archive outlives the body: the caller waits for this operation, and only the end of the
    // process stops it earlier, the body with it.
    QFuture<void> body = QtConcurrent::run([&archive, folder = std::move(destinationFolder)] {
        Core::extractZipFile(archive, folder);
    });
    // The awaiter's QFutureWatcher lives on this (the UI) thread, so the operation resumes here.
    try {
        co_await body;
    } catch (const QUnhandledException& e) {
        // QtConcurrent wraps whatever the body threw (only a failed archive line); the operation
        // fails with the body's own failure.
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}

} // namespace Tavro::Updater::Views
