// The Fluent look in its two variants, the application following the system's light or dark
// setting live, and the desktop portal as that setting's source on a private D-Bus.
#include "Application.h"
#include "PortalColorScheme.h"
#include "Theme.h"
#include "Views/MainWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFontDatabase>
#include <QProcess>
#include <QtTest>

using namespace Tavro::Updater;

// Registers ThemeVariant with Qt's meta-type system so it can sit in a QVariant, which QSignalSpy
// arguments read with value<ThemeVariant>() and QTest data columns declared with
// addColumn<ThemeVariant> both need.
Q_DECLARE_METATYPE(Tavro::Updater::ThemeVariant)

namespace {

// A source whose setting the test changes.
class FakeColorScheme : public SystemColorScheme {
public:
    // Exposes the protected report so a test can push a new system setting whenever it likes; the
    // live test checks the Application's reaction right after set returns, with no event loop run
    // in between.
    void set(ThemeVariant variant) { report(variant); }
};

// Reads the application-wide palette, which FluentTheme::apply changes, so it shows the colour any
// widget created afterwards would inherit.
QColor windowColor()
{
    return QApplication::palette().color(QPalette::Window);
}

// QColor::lightness runs from 0 to 255; anything under 64 counts as dark, so dark checks accept
// any dark shade while light checks compare against exact white.
bool isDark(const QColor& color)
{
    return color.lightness() < 64;
}

// The portal's Settings interface, as a portal service publishes it.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The value Read answers with, set per data row before the object is exported; when it already
    // holds a QDBusVariant, the reply carries a variant inside a variant.
    QVariant colorScheme;
    // Counts every call, including ones refused with an error; the bus test waits for this to
    // reach exactly 1.
    int reads = 0;

public slots:
    // Exported as a D-Bus method through ExportAllSlots; the QDBusContext base supplies
    // sendErrorReply, so for an unknown key the caller gets the error reply rather than the empty
    // variant returned here.
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        ++reads;
        if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        // Wrapping in QDBusVariant makes the reply's D-Bus type a variant whatever colorScheme
        // holds.
        return QDBusVariant(colorScheme);
    }

signals:
    // Exported through ExportAllSignals, so emitting it broadcasts on the bus to every connection
    // that subscribed to it.
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
};

// A bus of the test's own; the portal lives on one connection to it, the scheme on another.
class PrivateBus {
public:
    // Starts a bus daemon of the test's own, or the program TAVRO_DBUS_DAEMON names; if it fails
    // to start or prints nothing within 10 seconds, address stays empty, which each bus test turns
    // into a named failure.
    PrivateBus()
    {
        _daemon.start(qEnvironmentVariable("TAVRO_DBUS_DAEMON", QStringLiteral("dbus-daemon")),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // --nofork keeps the daemon a child of this QProcess so the destructor can stop it;
        // --print-address=1 writes the address to standard output, and its first line is the whole
        // address.
        if (_daemon.waitForStarted() && _daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(_daemon.readLine()).trimmed();
    }
    // Kills, then waits, so no daemon outlives a test row and QProcess is not destroyed while its
    // process still runs.
    ~PrivateBus()
    {
        _daemon.kill();
        _daemon.waitForFinished();
    }
    QString address;

private:
    QProcess _daemon;
};

} // namespace

// The slots share one QApplication and its palette; a test that switches to dark switches back to
// light before it ends, so later tests start from the light look.
class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    // One FluentTheme applied twice: applied() follows the last call, and dark must change the
    // style sheet as well as the palette.
    void variantsDiffer()
    {
        FluentTheme theme;
        theme.apply(*qApp, ThemeVariant::Light);
        QCOMPARE(theme.applied(), ThemeVariant::Light);
        QCOMPARE(windowColor(), QColor(Qt::white));
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), QColor(Qt::black));
        const QString lightSheet = qApp->styleSheet();

        theme.apply(*qApp, ThemeVariant::Dark);
        QCOMPARE(theme.applied(), ThemeVariant::Dark);
        QVERIFY(isDark(windowColor()));
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(qApp->styleSheet() != lightSheet);

        // The first family is the requested one and the second the platform's general font as
        // fallback, at a fixed 14-pixel size.
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Inter"));
        QCOMPARE(QApplication::font().families().value(1),
                 QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QCOMPARE(QApplication::font().pixelSize(), 14);
    }

    void followsTheSystemLiveOnAnOpenWindow()
    {
        // Keeps a raw pointer before ownership moves into the Application, so the test can still
        // drive the source; it stays valid while application lives.
        auto source = std::make_unique<FakeColorScheme>();
        FakeColorScheme* system = source.get();
        Application application;
        application.setSystemColorScheme(std::move(source));
        application.setRequestedThemeVariant(ThemeVariant::Default);
        application.setTheme(std::make_unique<FluentTheme>());
        // With Default requested, the actual variant follows the source, which reads as light here
        // before any set call.
        QCOMPARE(application.actualThemeVariant(), ThemeVariant::Light);
        QCOMPARE(windowColor(), QColor(Qt::white));

        // A plain window: one with an update view would queue its launch work here.
        QWidget window;
        // A shown 50×50 widget, so grab paints it for real and (25, 25) samples its middle.
        window.resize(50, 50);
        window.show();
        // Created after setup, so it counts only the switches the set calls below cause.
        QSignalSpy switched(&application, &Application::actualThemeVariantChanged);

        // Checked right away: the switch, the signal and the repaint all happen within set.
        system->set(ThemeVariant::Dark);
        QCOMPARE(switched.size(), 1);
        QCOMPARE(switched.at(0).at(0).value<ThemeVariant>(), ThemeVariant::Dark);
        QVERIFY(isDark(window.grab().toImage().pixelColor(25, 25)));

        // Reporting the variant already in use emits no second signal.
        system->set(ThemeVariant::Dark);
        QCOMPARE(switched.size(), 1);

        system->set(ThemeVariant::Light);
        QCOMPARE(switched.size(), 2);
        QCOMPARE(window.grab().toImage().pixelColor(25, 25), QColor(Qt::white));

        // An explicit request wins over the system.
        application.setRequestedThemeVariant(ThemeVariant::Dark);
        QCOMPARE(application.actualThemeVariant(), ThemeVariant::Dark);
        QVERIFY(isDark(windowColor()));
        // While dark is requested explicitly, a light system report changes nothing.
        system->set(ThemeVariant::Light);
        QVERIFY(isDark(windowColor()));
        // Going back to Default picks up the system's last report, which was light.
        application.setRequestedThemeVariant(ThemeVariant::Default);
        QCOMPARE(windowColor(), QColor(Qt::white));
    }

    void mainWindowInDark()
    {
        // The palette and style sheet stay on qApp after the temporary theme object is destroyed.
        FluentTheme().apply(*qApp, ThemeVariant::Dark);
        Tavro::Updater::Views::MainWindow window;
        const QImage image = window.grab().toImage();
        // Two sampled points must be exactly mid-grey in the dark look and a third must be dark.
        QCOMPARE(image.pixel(150, 15), qRgb(0x80, 0x80, 0x80));
        QCOMPARE(image.pixel(0, 60), qRgb(0x80, 0x80, 0x80));
        QVERIFY(isDark(image.pixelColor(150, 100)));
        // Restores the light look for the tests that follow.
        FluentTheme().apply(*qApp, ThemeVariant::Light);
    }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<ThemeVariant>("variant");
        // Builds a QVariant holding a QDBusVariant, the shape a D-Bus variant argument takes in
        // QtDBus, so the rows below can nest it once or twice.
        const auto wrap = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
        QTest::newRow("prefer dark") << QVariant(1u) << ThemeVariant::Dark;
        QTest::newRow("prefer light") << QVariant(2u) << ThemeVariant::Light;
        // Zero, text and an empty variant all fall back to light; an int 1 is read like the
        // unsigned 1.
        QTest::newRow("no preference") << QVariant(0u) << ThemeVariant::Light;
        QTest::newRow("signed dark") << QVariant(1) << ThemeVariant::Dark;
        QTest::newRow("wrapped dark") << wrap(1u) << ThemeVariant::Dark;
        QTest::newRow("wrapped twice") << wrap(wrap(1u)) << ThemeVariant::Dark;
        QTest::newRow("wrapped light") << wrap(2u) << ThemeVariant::Light;
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << ThemeVariant::Light;
        QTest::newRow("nothing") << QVariant() << ThemeVariant::Light;
    }

    void portalValues()
    {
        QFETCH(QVariant, value);
        QFETCH(ThemeVariant, variant);
        // variantOf is static, so value decoding is checked without any bus.
        QCOMPARE(PortalColorScheme::variantOf(value), variant);
    }

    void noBusMeansLight()
    {
        // A name never opened with connectToBus gives a connection that is not connected.
        const QDBusConnection none(QStringLiteral("no bus"));
        QVERIFY(!none.isConnected());
        // Constructing a scheme on it must not throw, and current reports light.
        PortalColorScheme scheme(none);
        QCOMPARE(scheme.current(), ThemeVariant::Light);
    }

    void portalOnABus_data()
    {
        QTest::addColumn<QVariant>("atStart");
        QTest::addColumn<ThemeVariant>("expected");
        // The portal nests the value of Read in a second variant.
        QTest::newRow("dark, as the portal sends it") << QVariant::fromValue(QDBusVariant(1u)) << ThemeVariant::Dark;
        QTest::newRow("dark, unnested") << QVariant(1u) << ThemeVariant::Dark;
        QTest::newRow("light") << QVariant::fromValue(QDBusVariant(2u)) << ThemeVariant::Light;
    }

    void portalOnABus()
    {
        QFETCH(QVariant, atStart);
        QFETCH(ThemeVariant, expected);
        PrivateBus bus;
        // QVERIFY2 fails the row with this message instead of running on an empty address.
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        // Connection names are process-wide in QtDBus and each row opens fresh connections to a
        // fresh daemon, so each row needs names of its own.
        const QString portalName = QStringLiteral("portal-%1").arg(QTest::currentDataTag());
        const QString clientName = QStringLiteral("client-%1").arg(QTest::currentDataTag());
        {
            // Two separate connections, so the scheme's read and subscription pass through the
            // daemon like real traffic to another process.
            QDBusConnection portalBus = QDBusConnection::connectToBus(bus.address, portalName);
            QDBusConnection clientBus = QDBusConnection::connectToBus(bus.address, clientName);
            QVERIFY(portalBus.isConnected() && clientBus.isConnected());
            FakePortal portal;
            portal.colorScheme = atStart;
            // The object path and service name the scheme calls; registerService claims the
            // well-known name on this bus only.
            QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
            QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

            // Created after the portal is published, so its first read can find it.
            PortalColorScheme scheme(clientBus);
            QSignalSpy changed(&scheme, &SystemColorScheme::changed);
            // Right after construction the read is still in flight, so current is still the light
            // default.
            QCOMPARE(scheme.current(), ThemeVariant::Light);
            // The scheme subscribes before it reads, so once the portal is read it hears changes.
            QTRY_COMPARE_WITH_TIMEOUT(portal.reads, 1, 10000);
            // QTRY_COMPARE_WITH_TIMEOUT keeps running the event loop until the reply is handled,
            // up to 10 seconds.
            QTRY_COMPARE_WITH_TIMEOUT(scheme.current(), expected, 10000);

            // Live changes; other keys and namespaces are not the colour scheme.
            const auto announce = [&](const QString& ns, const QString& key, uint value) {
                emit portal.SettingChanged(ns, key, QDBusVariant(value));
            };
            const QString appearance = QStringLiteral("org.freedesktop.appearance");
            // Other keys and namespaces carry the value that would flip the variant, so a scheme
            // that took them would change too early.
            announce(appearance, QStringLiteral("accent-color"), expected == ThemeVariant::Dark ? 2u : 1u);
            announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                     expected == ThemeVariant::Dark ? 2u : 1u);
            const ThemeVariant flipped = expected == ThemeVariant::Dark ? ThemeVariant::Light : ThemeVariant::Dark;
            // On the wire 1 is dark and 2 light, as in the value table above.
            announce(appearance, QStringLiteral("color-scheme"), flipped == ThemeVariant::Dark ? 1u : 2u);
            QTRY_COMPARE_WITH_TIMEOUT(scheme.current(), flipped, 10000);
            // The last changed signal carries the new variant itself.
            QCOMPARE(changed.last().at(0).value<ThemeVariant>(), flipped);
            // 0, no preference, falls back to light.
            announce(appearance, QStringLiteral("color-scheme"), 0u);
            QTRY_COMPARE_WITH_TIMEOUT(scheme.current(), ThemeVariant::Light, 10000);
        }
        // Runs after the scope has destroyed every QDBusConnection copy, dropping the named
        // connections before ~PrivateBus kills the daemon they point at.
        QDBusConnection::disconnectFromBus(portalName);
        QDBusConnection::disconnectFromBus(clientName);
    }

    // No connection owns the portal's name on this bus, so the scheme's read gets an error reply.
    void portalMissingFromTheBus()
    {
        PrivateBus bus;
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        {
            QDBusConnection clientBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("lonely"));
            PortalColorScheme scheme(clientBus);
            QSignalSpy changed(&scheme, &SystemColorScheme::changed);
            // The bus answers a call to a missing service with an error; wait for that answer by
            // making a call of our own behind it.
            QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                               QStringLiteral("/org/freedesktop/DBus"),
                                                               QStringLiteral("org.freedesktop.DBus.Peer"),
                                                               QStringLiteral("Ping"));
            // The Ping is answered only after the daemon has handled the scheme's earlier read, so
            // once it returns the error for that read is already queued.
            QVERIFY(clientBus.call(ping).type() == QDBusMessage::ReplyMessage);
            // Delivers the queued error reply to the scheme before the checks below.
            QCoreApplication::processEvents();
            QCOMPARE(scheme.current(), ThemeVariant::Light);
            // A failed read leaves light in place and emits nothing.
            QCOMPARE(changed.size(), 0);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
    }
};

// Creates the QApplication every slot shares, then runs the slots in declaration order.
QTEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
