// The two ways the application can be hosted: a classic desktop lifetime that shows a main
// window and runs until its last window has closed, and a single-view lifetime whose host shows
// one view and no window.
#pragma once

#include <QObject>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Tavro::Updater {

class ApplicationLifetime : public QObject {
    Q_OBJECT
public:
    ~ApplicationLifetime() override;
};

class ClassicDesktopLifetime : public ApplicationLifetime {
    Q_OBJECT
public:
    // The arguments that followed the program path; kept for whoever hosts the application.
    explicit ClassicDesktopLifetime(QStringList args = {});
    ~ClassicDesktopLifetime() override;

    const QStringList& args() const { return _args; }

    // The window shown at start; the lifetime owns it from here on (a replaced one is deleted).
    QWidget* mainWindow() const { return _mainWindow.get(); }
    void setMainWindow(std::unique_ptr<QWidget> window);

    // Raises startup, shows the main window and runs the UI loop until the lifetime ends; returns
    // the exit code. Needs a QApplication.
    int start();

    // Closes every window still open, raises exit and stops the loop with exitCode.
    void shutdown(int exitCode = 0);

signals:
    void startup();
    void exit(int exitCode);

private:
    QStringList _args;
    std::unique_ptr<QWidget> _mainWindow;
    bool _running = false;
};

class SingleViewLifetime : public ApplicationLifetime {
    Q_OBJECT
public:
    ~SingleViewLifetime() override;

    // The view the host shows; the lifetime owns it.
    QWidget* mainView() const { return _mainView.get(); }
    void setMainView(std::unique_ptr<QWidget> view);

private:
    std::unique_ptr<QWidget> _mainView;
};

} // namespace Tavro::Updater
