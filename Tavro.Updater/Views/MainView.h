// The update view: progress bar, status line and percentage line, the update request read from
// the command line, and the update sequence that runs over them.
#pragma once

#include "NativeString.h"
#include "ProcessExit.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Ui { class MainView; }

namespace Tavro::Updater { class HttpHandler; }

namespace Tavro::Updater::Views {

class ProgressBar;

class MainView : public QWidget {
    Q_OBJECT
public:
    // Builds the view, reads the process's own command line and queues the launch job or the
    // misuse job on the UI thread.
    explicit MainView(QWidget* parent = nullptr);
    // The same with an explicit argument list (entry 0 is the program and is never read).
    MainView(const QStringList& arguments, QWidget* parent);
    ~MainView() override;

    // The update request, exactly as the command line gave it.
    const std::optional<QString>& archiveAddress() const { return _archiveAddress; }
    const std::optional<QString>& installationFolder() const { return _installationFolder; }
    const std::optional<QString>& applicationPath() const { return _applicationPath; }

    // The owner of the message boxes: the desktop lifetime's main window, read anew each time.
    // Throws std::runtime_error under any other lifetime.
    QWidget* _window() const;

    QCoro::Task<> StartUpdate();
    QCoro::Task<> DownloadZipFile(std::unique_ptr<HttpHandler> handler, QString address, QString filePath);
    void CloseProcess(const std::optional<QString>& path);
    QCoro::Task<> ExtractZipFile(QString archivePath, QString destinationFolder);

    ProgressBar* Progress = nullptr;
    QLabel* Status = nullptr;
    QLabel* ProgressP = nullptr;

    // Seams for the in-process tests: how the process ends after the update or the misuse box,
    // and a listener told of each status text as the update sequence sets it.
    std::function<void(int exitCode)> endProcess = Core::endProcess;
    std::function<void(const QString& status)> statusListener;

private:
    void InitializeComponent();
    void readCommandLine(const QStringList& arguments);
    QCoro::Task<> showMisuseBox();

    std::unique_ptr<Ui::MainView> _ui;
    std::optional<QString> _archiveAddress;
    std::optional<QString> _installationFolder;
    std::optional<QString> _applicationPath;
};

// A QString in the operating system's native form (UTF-16 on Windows, UTF-8 bytes on Linux).
Core::NativeString toNative(const QString& text);
std::optional<Core::NativeString> toNative(const std::optional<QString>& text);

} // namespace Tavro::Updater::Views
