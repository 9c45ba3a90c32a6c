// The update sequence: download, end the application, install, restart, report a failure, end
// the process.
#include "Views/MainView.h"

#include "Blank.h"
#include "Download.h"
#include "MessageBox.h"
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

QString fromNative(const Core::NativeString& text)
{
    return QString::fromStdString(Core::toUtf8(text));
}

void createFolderIfMissing(const QString& folder)
{
    const std::filesystem::path path(toNative(folder));
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return;
    std::filesystem::create_directories(path, error);
    if (error) {
        const auto code = static_cast<unsigned long>(error.value());
        throw Core::SystemError(code, Core::systemMessage(code) + ": " + folder.toStdString());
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
QCoro::Task<> extractionJob(MainView* view, QString archivePath, QString destinationFolder)
{
    co_await Queued{view};
    co_await view->ExtractZipFile(std::move(archivePath), std::move(destinationFolder));
}

} // namespace

QCoro::Task<> MainView::StartUpdate()
{
    const auto setStatus = [this](const QString& text) {
        Status->setText(text);
        if (statusListener)
            statusListener(text);
    };

    // Before the guarded block: a failure here ends this task and nothing else.
    ProgressP->setVisible(true);
    const QString tempPath = fromNative(Core::createTempFile());
    auto handler = PrepareHttpHandler();

    std::optional<QString> failure;
    try {
        setStatus(QStringLiteral("下载中..."));
        co_await DownloadZipFile(std::move(handler), _archiveAddress.value_or(QString()), tempPath);
        setStatus(QStringLiteral("解压安装中..."));
        if (!Core::isBlank(toNative(_installationFolder))) {
            CloseProcess(_applicationPath);
            createFolderIfMissing(*_installationFolder);
            try {
                co_await extractionJob(this, tempPath, *_installationFolder);
            } catch (const std::exception&) {
                // The extraction reports its own problems on standard output; the update goes on.
            }
        }
        setStatus(QStringLiteral("安装完成"));
        QThread::msleep(500);
        if (!Core::isBlank(toNative(_applicationPath))) {
            setStatus(QStringLiteral("启动应用程序..."));
            Core::shellStart(toNative(*_applicationPath));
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
    endProcess(0);
}

} // namespace Tavro::Updater::Views
