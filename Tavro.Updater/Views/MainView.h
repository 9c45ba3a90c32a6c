// The update view: progress bar, status line and percentage line, the update request read from
// the command line, and the update sequence that runs over them.
#pragma once

#include "CommandLine.h"
#include "File.h"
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

// How the view meets the rest of the process; the defaults are the program's own.
struct MainViewOptions {
    // Ends the process after the update or the misuse box.
    std::function<void(int exitCode)> endProcess = Core::endProcess;
    // Told of each status text as the update sequence sets it; nobody by default.
    std::function<void(const QString& status)> statusChanged;
};

class MainView : public QWidget {
    Q_OBJECT
public:
    // Builds the view, reads the process's own command line and queues the launch job or the
    // misuse job on the UI thread.
    explicit MainView(QWidget* parent = nullptr);
    // The same with an explicit argument list (entry 0 is the program and is never read).
    MainView(const Arguments& arguments, QWidget* parent, MainViewOptions options = {});
    ~MainView() override;

    // The update request, exactly as the command line gave it: native strings, so a path that is
    // not valid UTF-8 still names the same file.
    const std::optional<Core::NativeString>& archiveAddress() const { return _archiveAddress; }
    const std::optional<Core::NativeString>& installationFolder() const { return _installationFolder; }
    const std::optional<Core::NativeString>& applicationPath() const { return _applicationPath; }

    // The owner of the message boxes: the desktop lifetime's main window, read anew each time.
    // Throws std::runtime_error under any other lifetime.
    QWidget* _window() const;

    QCoro::Task<> StartUpdate();
    // The download writes into the temporary file through the handle that created it, and the
    // extraction reads that same file: neither opens it again by its name.
    QCoro::Task<> DownloadZipFile(std::unique_ptr<HttpHandler> handler, QString address, Core::File& file);
    void CloseProcess(const std::optional<Core::NativeString>& path);
    QCoro::Task<> ExtractZipFile(const Core::File& archive, Core::NativeString destinationFolder);

    ProgressBar* Progress = nullptr;
    QLabel* Status = nullptr;
    QLabel* ProgressP = nullptr;

private:
    void InitializeComponent();
    void readCommandLine(const Arguments& arguments);
    QCoro::Task<> showMisuseBox();
    void setStatus(const QString& text);

    std::unique_ptr<Ui::MainView> _ui;
    MainViewOptions _options;
    std::optional<Core::NativeString> _archiveAddress;
    std::optional<Core::NativeString> _installationFolder;
    std::optional<Core::NativeString> _applicationPath;
};

} // namespace Tavro::Updater::Views
