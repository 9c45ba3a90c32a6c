// Application lifetimes.
#include "Lifetime.h"

#include <QApplication>

namespace Tavro::Updater {

ApplicationLifetime::~ApplicationLifetime() = default;

ClassicDesktopLifetime::ClassicDesktopLifetime(QStringList args) : _args(std::move(args)) {}

ClassicDesktopLifetime::~ClassicDesktopLifetime() = default;

void ClassicDesktopLifetime::setMainWindow(std::unique_ptr<QWidget> window)
{
    _mainWindow = std::move(window);
}

int ClassicDesktopLifetime::start()
{
    // The lifetime alone decides when the loop ends, so Qt's own quit-on-last-window is off and
    // its last-window notice (which Qt gives only while the loop runs) ends the lifetime instead.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const auto connection = connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] { shutdown(0); });
    _running = true;
    emit startup();
    if (_mainWindow)
        _mainWindow->show();
    const int exitCode = QCoreApplication::exec();
    _running = false;
    disconnect(connection);
    return exitCode;
}

void ClassicDesktopLifetime::shutdown(int exitCode)
{
    if (!_running)
        return;
    _running = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->close();
    }
    emit exit(exitCode);
    QCoreApplication::exit(exitCode);
}

SingleViewLifetime::~SingleViewLifetime() = default;

void SingleViewLifetime::setMainView(std::unique_ptr<QWidget> view)
{
    _mainView = std::move(view);
}

} // namespace Tavro::Updater
