// The update sequence: download, end the application, install, restart, report a failure, end
// the process; with the download and the ending of the application, which only hand over to
// their own code.
#include "Views/MainView.h"

#include "Blank.h"
#include "CloseProcess.h"
#include "Download.h"
#include "MessageBox.h"
#include "NativeText.h"
#include "ShellStart.h"
#include "SystemError.h"
#include "TempFile.h"
#include "Views/ProgressBar.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QThread>

#include <coroutine>
#include <filesystem>
#include <system_error>

namespace Tavro::Updater::Views {

namespace {

void createFolderIfMissing(const Core::NativeString& folder)
{
    const std::filesystem::path path(folder);
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return;
    std::filesystem::create_directories(path, error);
    if (error) {
        const auto code = static_cast<unsigned long>(error.value());
        throw Core::SystemError(code, Core::systemMessage(code) + ": " + Core::toUtf8(folder));
    }
}

// Resumes the awaiting coroutine as an item of the context's event queue.
struct Queued {
    QObject* context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> coroutine) const
    {
        QMetaObject::invokeMethod(context, [coroutine] { coroutine.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// The extraction job: runs from the UI thread's queue and completes when the whole extraction
// has, its file work done on the thread pool.
QCoro::Task<> extractionJob(MainView* view, const Core::File& archive, Core::NativeString destinationFolder)
{
    co_await Queued{view};
    co_await view->ExtractZipFile(archive, std::move(destinationFolder));
}

} // namespace

QCoro::Task<> MainView::DownloadZipFile(std::unique_ptr<HttpHandler> handler, QString address, Core::File& file)
{
    co_await Updater::DownloadZipFile(std::move(handler), std::move(address), file, Progress, ProgressP);
}

void MainView::CloseProcess(const std::optional<Core::NativeString>& path)
{
    Core::closeProcess(path);
}

void MainView::setStatus(const QString& text)
{
    Status->setText(text);
    if (_options.statusChanged)
        _options.statusChanged(text);
}

QCoro::Task<> MainView::StartUpdate()
{
    // Before the guarded block: a failure here ends this task and nothing else.
    ProgressP->setVisible(true);
    // Held open until the process ends: the archive is written and read through it.
    Core::TempFile temp = Core::createTempFile();
    auto handler = PrepareHttpHandler();

    std::optional<QString> failure;
    try {
        setStatus(QStringLiteral("下载中..."));
        co_await DownloadZipFile(std::move(handler), fromNative(_archiveAddress.value_or(Core::NativeString())),
                                 temp.file);
        setStatus(QStringLiteral("解压安装中..."));
        if (!Core::isBlank(_installationFolder)) {
            CloseProcess(_applicationPath);
            createFolderIfMissing(*_installationFolder);
            try {
                co_await extractionJob(this, temp.file, *_installationFolder);
            } catch (const std::exception&) {
                // The extraction reports its own problems on standard output; the update goes on.
            }
        }
        setStatus(QStringLiteral("安装完成"));
        QThread::msleep(500);
        if (!Core::isBlank(_applicationPath)) {
            setStatus(QStringLiteral("启动应用程序..."));
            Core::shellStart(*_applicationPath);
            setStatus(QStringLiteral("应用程序已启动"));
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }

    {
        // Also runs when reporting the failure fails; the process then stays up with its window.
        const auto cleanUp = qScopeGuard([this] {
            ProgressP->setVisible(false);
            Progress->setValue(0);
        });
        if (failure) {
            setStatus(QStringLiteral("错误: ") + *failure);
            co_await showMessageBox(_window(), QStringLiteral("提示"), *failure);
        }
    }
    _options.endProcess(0);
}

} // namespace Tavro::Updater::Views
