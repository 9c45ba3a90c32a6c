// What the update tests share: a fixture folder with a local server and the stand-in application,
// running a view until it ends the process, and checking and closing its message boxes.
#pragma once

#include "Application.h"
#include "Lifetime.h"
#include "NativeText.h"
#include "TestServer.h"
#include "Views/MainView.h"
#include "Views/ProgressBar.h"
#include "UpdateArchive.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

using Tavro::Updater::Application;
using Tavro::Updater::ClassicDesktopLifetime;
using Tavro::Updater::Views::MainView;
using Tavro::Updater::Views::MainViewOptions;

// How a test closes a message box.
enum class CloseBy { OkButton, EscapeKey, CloseCommand };

Q_DECLARE_METATYPE(CloseBy)

// Everything a view did until it ended the process (or until the wait gave up).
struct Outcome {
    QStringList statuses;
    std::optional<int> exitCode;
    bool progressPVisibleAtExit = true;
    int progressAtExit = -1;
    QStringList boxTexts;
    QStringList boxProblems;
    std::function<void(const QString& status)> onStatus; // also told of each status, when set
};

inline QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Lines of started.log beside a stand-in application: "<pid> <version>".
inline QStringList startedLines(const QString& appPath)
{
    return readText(QFileInfo(appPath).absolutePath() + QStringLiteral("/started.log")).split('\n', Qt::SkipEmptyParts);
}

// What is wrong with a box that should be the standard one over owner.
inline QStringList standardBoxProblems(QMessageBox* box, QWidget* owner)
{
    QStringList problems;
    if (box->windowTitle() != QStringLiteral("提示"))
        problems << QStringLiteral("title ") + box->windowTitle();
    if (box->icon() != QMessageBox::NoIcon)
        problems << QStringLiteral("has an icon");
    if (box->buttons().size() != 1 || box->standardButtons() != QMessageBox::Ok)
        problems << QStringLiteral("buttons other than OK alone");
    if (box->textFormat() != Qt::PlainText)
        problems << QStringLiteral("text not plain");
    if (box->parentWidget() != owner || box->windowModality() == Qt::NonModal)
        problems << QStringLiteral("not modal to the main window");
    if (!owner->isVisible())
        problems << QStringLiteral("owner not visible");
    // Frame margins, which the box cannot know before it is mapped, may shift it by a few pixels.
    const QPoint offCentre = box->frameGeometry().center() - owner->screen()->availableGeometry().center();
    if (offCentre.manhattanLength() > 4)
        problems << QStringLiteral("not centred on the screen: off by %1,%2").arg(offCentre.x()).arg(offCentre.y());
    return problems;
}

inline void closeBox(QMessageBox* box, CloseBy how)
{
    switch (how) {
    case CloseBy::OkButton: box->button(QMessageBox::Ok)->click(); break;
    case CloseBy::EscapeKey: QTest::keyClick(box, Qt::Key_Escape); break;
    case CloseBy::CloseCommand: box->close(); break;
    }
}

// The native form of a command line written as text.
inline Tavro::Updater::Arguments nativeArguments(const QStringList& line)
{
    Tavro::Updater::Arguments arguments;
    for (const QString& argument : line)
        arguments.push_back(Tavro::Updater::toNative(argument));
    return arguments;
}

// A view in a main window of a classic desktop lifetime, as the program hosts it, built from an
// explicit command line; the window is shown, and the job the view queued runs once the test
// lets the event loop run. Without a lifetime, reading the view's owner window fails. With an
// outcome, the view records there what it did instead of ending the process.
class Host {
public:
    Host(const Tavro::Updater::Arguments& commandLine, Outcome* outcome, bool withLifetime = true)
    {
        if (withLifetime)
            _application.setLifetime(&_lifetime);
        auto window = std::make_unique<QWidget>();
        _view = new MainView(commandLine, window.get(), outcome ? observing(*outcome) : MainViewOptions{});
        (new QVBoxLayout(window.get()))->addWidget(_view);
        _window = window.get();
        _lifetime.setMainWindow(std::move(window));
    }
    explicit Host(const QStringList& commandLine, Outcome* outcome = nullptr, bool withLifetime = true)
        : Host(nativeArguments(commandLine), outcome, withLifetime)
    {
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    MainView& view() const { return *_view; }
    QWidget& window() const { return *_window; }
    void show() { _window->show(); }

private:
    MainViewOptions observing(Outcome& outcome)
    {
        MainViewOptions options;
        options.statusChanged = [&outcome](const QString& status) {
            outcome.statuses << status;
            if (outcome.onStatus)
                outcome.onStatus(status);
        };
        options.endProcess = [&outcome, this](int exitCode) {
            outcome.exitCode = exitCode;
            outcome.progressPVisibleAtExit = _view->ProgressP->isVisible();
            outcome.progressAtExit = _view->Progress->value();
        };
        return options;
    }

    ClassicDesktopLifetime _lifetime;
    Application _application;
    MainView* _view = nullptr;
    QWidget* _window = nullptr;
};

// Runs the event loop until the view ends the process, checking and closing every box on the way.
inline bool runUntilExit(MainView& view, Outcome& outcome, CloseBy how = CloseBy::OkButton, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            outcome.boxTexts << box->text();
            outcome.boxProblems << standardBoxProblems(box, view.window());
            if (!view.ProgressP->isVisible())
                outcome.boxProblems << QStringLiteral("percentage hidden while the box is open");
            closeBox(box, how);
        }
        return outcome.exitCode.has_value();
    }, timeoutMs);
}

// A stand-in application copied to a path and started there; killed at the end of the test, with
// every later instance that recorded itself beside it.
class FakeApp {
public:
    explicit FakeApp(QString path) : _path(std::move(path))
    {
        QDir().mkpath(QFileInfo(_path).absolutePath());
        if (!QFile::copy(QStringLiteral(TAVRO_FAKE_APP), _path))
            qFatal("cannot copy the stand-in application to %s", qPrintable(_path));
    }
    ~FakeApp()
    {
        for (const QString& line : startedLines(_path))
            ::kill(line.section(' ', 0, 0).toInt(), SIGKILL);
        _process.kill();
        _process.waitForFinished();
    }
    bool start()
    {
        _process.start(_path, {});
        return _process.waitForStarted() && QTest::qWaitFor([this] { return !startedLines(_path).isEmpty(); });
    }
    const QString& path() const { return _path; }
    QProcess& process() { return _process; }

private:
    QString _path;
    QProcess _process;
};
