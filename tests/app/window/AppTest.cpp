// Start-up: the program's Qt configuration, the application object under each lifetime, the
// classic desktop lifetime's run and end, the embedded fonts, the trace sink and the command line.
#include "App.h"
#include "CommandLine.h"
#include "Fonts.h"
#include "Program.h"
#include "Trace.h"
#include "Views/MainView.h"
#include "Views/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

using namespace Tavro::Updater;

namespace {

// The light setting, whatever the machine's own desktop says.
class FixedColorScheme : public SystemColorScheme {};

// The program's own configuration; its trace sink is put back to Qt Test's handler at once, after
// checking that the configuration installed one of its own.
AppBuilder programBuilder()
{
    // Installing null hands back the handler in force, Qt Test's, so what BuildApp installs can be
    // told from it; a null or unchanged result when it is put back means BuildApp installed no
    // handler of its own.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    AppBuilder builder = Desktop::Program::BuildApp();
    const QtMessageHandler sink = qInstallMessageHandler(testHandler);
    if (!sink || sink == testHandler)
        qFatal("BuildApp installed no trace sink");
    // Replacing the colour scheme source keeps the theme light whatever the desktop says, which
    // the light check in the first test relies on.
    builder.useColorScheme([] { return std::make_unique<FixedColorScheme>(); });
    return builder;
}

// Remembers what it saw when the start-up called it.
class RecordingApp : public Application {
public:
    // Override names in the order the start-up called them.
    QStringList calls;
    bool lifetimeAttachedAtInitialize = false;
    bool systemSettingAtInitialize = false;

    void Initialize() override
    {
        calls << QStringLiteral("Initialize");
        // Captured inside Initialize, so the test proves the lifetime and colour scheme are
        // attached before it runs, not merely by the end of setup.
        lifetimeAttachedAtInitialize = lifetime() != nullptr;
        systemSettingAtInitialize = systemColorScheme() != nullptr;
    }
    void OnFrameworkInitializationCompleted() override { calls << QStringLiteral("Completed"); }
};

// A host that is neither a desktop nor a single view.
class OtherLifetime : public ApplicationLifetime {};

// Scans every widget the application holds, so a second main window made by setup would show up as
// an extra entry.
QList<Views::MainWindow*> mainWindows()
{
    QList<Views::MainWindow*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* window = qobject_cast<Views::MainWindow*>(widget))
            found << window;
    }
    return found;
}

// Ends a run of the event loop that would otherwise hang the test, for as long as it lives.
class Watchdog {
public:
    // After 20 seconds the loop exits with 99, so a hang fails the comparison with exit code 0
    // instead of stalling the run; the timer stops when the watchdog is destroyed.
    Watchdog()
    {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        _timer.start(20000);
    }

private:
    QTimer _timer;
};

} // namespace

class AppTest : public QObject {
    Q_OBJECT
private slots:
    void programUnderClassicDesktopLifetime()
    {
        // The lifetime must hand these two arguments back unchanged through args().
        ClassicDesktopLifetime lifetime({QStringLiteral("https://127.0.0.1/a.zip"), QStringLiteral("/tmp/x")});
        const auto application = programBuilder().setupWithLifetime(lifetime);
        QVERIFY(qobject_cast<App*>(application.get()));
        QCOMPARE(Application::current(), application.get());
        QCOMPARE(application->lifetime(), &lifetime);
        QCOMPARE(lifetime.args(), (QStringList{QStringLiteral("https://127.0.0.1/a.zip"), QStringLiteral("/tmp/x")}));

        auto* window = qobject_cast<Views::MainWindow*>(lifetime.mainWindow());
        QVERIFY(window);
        QCOMPARE(mainWindows(), QList<Views::MainWindow*>{window});
        // Shown by the lifetime when it starts, not before.
        QVERIFY(!window->isVisible());
        // The view reaches its owner window through the lifetime; under a single view lifetime the
        // same call throws, as the next test checks.
        QCOMPARE(window->view()->_window(), window);

        // The theme: the Fluent look, light, on the Inter font.
        QCOMPARE(application->requestedThemeVariant(), ThemeVariant::Default);
        QVERIFY(application->theme());
        QCOMPARE(application->theme()->applied(), ThemeVariant::Light);
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Inter"));
    }

    void programUnderSingleViewLifetime()
    {
        SingleViewLifetime lifetime;
        const auto application = programBuilder().setupWithLifetime(lifetime);
        auto* view = qobject_cast<Views::MainView*>(lifetime.mainView());
        QVERIFY(view);
        QVERIFY(!view->isVisible());
        QVERIFY(mainWindows().isEmpty());
        // With no desktop lifetime there is no owner window to return, so the call throws
        // std::runtime_error.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, view->_window());
    }

    void programUnderAnotherLifetime()
    {
        OtherLifetime lifetime;
        const auto application = programBuilder().setupWithLifetime(lifetime);
        // A lifetime the setup does not recognise gets neither a main window nor any other
        // top-level widget.
        QVERIFY(mainWindows().isEmpty());
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void setUpInOrder()
    {
        ClassicDesktopLifetime lifetime;
        const auto application = AppBuilder::configure<RecordingApp>()
                                      .useColorScheme([] { return std::make_unique<FixedColorScheme>(); })
                                      .setupWithLifetime(lifetime);
        // configure<RecordingApp> built the object, so the downcast matches its real type.
        const auto* recorded = static_cast<RecordingApp*>(application.get());
        QCOMPARE(recorded->calls, (QStringList{QStringLiteral("Initialize"), QStringLiteral("Completed")}));
        QVERIFY(recorded->lifetimeAttachedAtInitialize);
        QVERIFY(recorded->systemSettingAtInitialize);
        // RecordingApp's Completed makes no window, so setup leaves the lifetime without a main
        // window.
        QCOMPARE(lifetime.mainWindow(), nullptr);
    }

    void interFontsEmbedded()
    {
        const QStringList resources = interFontResources();
        // Seven resources, one per weight listed below.
        QCOMPARE(resources.size(), 7);
        for (const QString& path : resources)
            QVERIFY2(QFile::exists(path), qPrintable(path));

        const QList<int> ids = registerInterFonts();
        QCOMPARE(ids.size(), 7);
        // Each weight is a face of the family "Inter" (some also name their weight as a family).
        for (int id : ids)
            QCOMPARE(QFontDatabase::applicationFontFamilies(id).value(0), QStringLiteral("Inter"));
        const QStringList styles = QFontDatabase::styles(QStringLiteral("Inter"));
        for (const char* weight : {"Thin", "Extra Light", "Light", "Regular", "Medium", "Semi Bold", "Bold"}) {
            const QString name = QString::fromLatin1(weight);
            // A style may be reported with or without its space, for example "Semi Bold" or
            // "SemiBold", so either form counts.
            const bool present = styles.contains(name) || styles.contains(QString(name).remove(QLatin1Char(' ')));
            QVERIFY2(present, qPrintable(name + QStringLiteral(" not in ") + styles.join(QLatin1Char(','))));
        }
    }

    void lifetimeRunsUntilItsLastWindowCloses()
    {
        ClassicDesktopLifetime lifetime;
        lifetime.setMainWindow(std::make_unique<QWidget>());
        QWidget* main = lifetime.mainWindow();
        QWidget other;
        QList<QString> seen;
        // Records each exit signal with its exit code.
        QSignalSpy exits(&lifetime, &ClassicDesktopLifetime::exit);
        connect(&lifetime, &ClassicDesktopLifetime::startup, this, [&] {
            // A zero timer defers the check until start() has entered its loop and shown the main
            // window.
            QTimer::singleShot(0, this, [&] {
                seen << QStringLiteral("running, main window shown: %1").arg(main->isVisible());
                other.show();
                main->close();
                // Still running with one window open, also once the loop has turned.
                QTimer::singleShot(0, this, [&] {
                    // A count of 0 here proves that closing the main window alone did not end the
                    // lifetime while another window stayed open.
                    seen << QStringLiteral("after main closed, exits: %1").arg(exits.size());
                    other.close();
                });
            });
        });
        const Watchdog watchdog;
        // Blocks until the loop ends, which here happens when the last window, other, is closed.
        const int exitCode = lifetime.start();
        QCOMPARE(exitCode, 0);
        QCOMPARE(seen, (QList<QString>{QStringLiteral("running, main window shown: 1"),
                                       QStringLiteral("after main closed, exits: 0")}));
        QCOMPARE(exits.size(), 1);
        QCOMPARE(exits.at(0).at(0).toInt(), 0);
    }

    void lifetimeShutdownClosesWhatIsOpen()
    {
        ClassicDesktopLifetime lifetime;
        lifetime.setMainWindow(std::make_unique<QWidget>());
        QWidget other;
        connect(&lifetime, &ClassicDesktopLifetime::startup, this, [&] {
            other.show();
            // Shutdown is asked for from inside the running loop; it must close both windows and
            // make start() return 0.
            QTimer::singleShot(0, this, [&] { lifetime.shutdown(0); });
        });
        const Watchdog watchdog;
        QCOMPARE(lifetime.start(), 0);
        QVERIFY(!lifetime.mainWindow()->isVisible());
        QVERIFY(!other.isVisible());
    }

    void traceKeepsWarningsAndAbove_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        // Debug and info rows expect no line; warning, critical and fatal become Warning, Error
        // and Fatal after the bracketed category.
        QTest::newRow("debug") << int(QtDebugMsg) << QString();
        QTest::newRow("info") << int(QtInfoMsg) << QString();
        QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("[qt.test] Warning: message");
        QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("[qt.test] Error: message");
        QTest::newRow("fatal") << int(QtFatalMsg) << QStringLiteral("[qt.test] Fatal: message");
    }

    void traceKeepsWarningsAndAbove()
    {
        QFETCH(int, type);
        QFETCH(QString, line);
        QMessageLogContext context("file.cpp", 1, "function", "qt.test");
        const auto written = traceLine(QtMsgType(type), context, QStringLiteral("message"));
        QCOMPARE(written.value_or(QString()), line);
        // An empty expected line means nothing is written at all, not an empty string.
        QCOMPARE(written.has_value(), !line.isEmpty());
    }

    void traceSinkWritesToStandardError()
    {
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Flushed before the descriptor swap so earlier buffered text does not land in the
        // capture.
        std::fflush(stderr);
        // The real standard error is duplicated here so it can be put back once the capture is
        // done.
        const int savedError = dup(STDERR_FILENO);
        QVERIFY(savedError >= 0);
        dup2(capture.handle(), STDERR_FILENO);
        // As in programBuilder, Qt Test's handler is removed so the sink installed next receives
        // the messages, then restored before any check can log.
        const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
        installTraceSink();
        qDebug("a debug line");
        qInfo("an info line");
        qWarning("a warning line");
        qCritical("an error line");
        qInstallMessageHandler(testHandler);
        // Flushed again so the sink's buffered lines reach the file before standard error is
        // restored.
        std::fflush(stderr);
        dup2(savedError, STDERR_FILENO);
        close(savedError);

        QFile written(capture.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        // Only the warning and error lines appear, and their category is "default" because they
        // were logged without one.
        QCOMPARE(text, QStringLiteral("[default] Warning: a warning line\n[default] Error: an error line\n"));
    }

    void commandLineIsTheProcesses()
    {
        const QStringList line = processCommandLine();
        QVERIFY(!line.isEmpty());
        // Only file names are compared, as the first argument's path may be written differently
        // from applicationFilePath.
        QCOMPARE(QFileInfo(line.first()).fileName(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(line.mid(1), QCoreApplication::arguments().mid(1));
    }
};

QTEST_MAIN(AppTest)
#include "AppTest.moc"
