// Reading the command line, and the two jobs it can queue: the launch of the update and the
// misuse message box.
#include "Views/MainView.h"

#include "MessageBox.h"

#include <QMetaObject>

namespace Tavro::Updater::Views {

namespace {

// Ends as StartUpdate ends; nothing reads a failure it carries.
QCoro::Task<> launchJob(MainView* view)
{
    co_await view->StartUpdate();
}

} // namespace

void MainView::readCommandLine(const Arguments& arguments)
{
    // Only the count decides: empty arguments are present arguments.
    if (arguments.size() >= 3) {
        _archiveAddress = arguments[1];
        _installationFolder = arguments[2];
        if (arguments.size() > 3)
            _applicationPath = arguments[3];
        // Queued, never run here: the job needs the main window shown, and the event loop runs
        // it only after that. Its task is dropped; the coroutine keeps itself alive until done.
        QMetaObject::invokeMethod(this, [this] { launchJob(this); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(this, [this] { showMisuseBox(); }, Qt::QueuedConnection);
    }
}

// A failure here (no main window to own the box, for one) ends the job silently and leaves the
// window open.
QCoro::Task<> MainView::showMisuseBox()
{
    co_await showMessageBox(_window(), QStringLiteral("提示"), QStringLiteral("不要点我，我是更新程序!"));
    _options.endProcess(0);
}

} // namespace Tavro::Updater::Views
