// The command line as the view reads it, and the misuse box shown when the required arguments
// are missing.
#include "UpdateTestSupport.h"

// Each data function's rows reach the slot of the same name one at a time through QFETCH, and each
// slot builds its own Host from the row's arguments.
class LaunchTest : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QVariant>("archive"); // an invalid variant stands for absent
        QTest::addColumn<QVariant>("folder");
        QTest::addColumn<QVariant>("app");
        const QVariant absent;
        // Wraps a UTF-8 literal in a valid QVariant holding a QString, so a present value compares
        // equal to what asVariant returns for the same text.
        const auto text = [](const char* value) { return QVariant(QString::fromUtf8(value)); };

        // The first two rows expect every field absent, even the archive address: the view fills
        // its fields only from two arguments on, so one valid address alone still counts as
        // missing arguments.
        QTest::newRow("no argument") << QStringList{} << absent << absent << absent;
        QTest::newRow("one argument") << QStringList{"http://127.0.0.1:1/u.zip"} << absent << absent << absent;
        QTest::newRow("two arguments") << QStringList{"a", "b"} << text("a") << text("b") << absent;
        QTest::newRow("three arguments") << QStringList{"a", "b", "c"} << text("a") << text("b") << text("c");
        QTest::newRow("more arguments ignored") << QStringList{"a", "b", "c", "d", "e"} << text("a") << text("b") << text("c");
        // Empty strings are present values: a valid QVariant holding "" differs from the invalid
        // one, so QCOMPARE tells an empty argument from a missing one.
        QTest::newRow("two empty arguments") << QStringList{"", ""} << text("") << text("") << absent;
        // Nothing is trimmed: " a " and "\tb" come back unchanged, " " is kept as the third value,
        // and the fourth argument "" is dropped as surplus.
        QTest::newRow("kept exactly") << QStringList{" a ", "\tb", " ", ""} << text(" a ") << text("\tb") << text(" ");
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QVariant, archive);
        QFETCH(QVariant, folder);
        QFETCH(QVariant, app);
        // Maps an empty optional to an invalid QVariant and a present NativeString to its QString,
        // the same encoding the data columns use.
        const auto asVariant = [](const std::optional<Tavro::Updater::Core::NativeString>& value) {
            return value ? QVariant(Tavro::Updater::fromNative(*value)) : QVariant();
        };

        // The first entry stands in the program's place and is skipped, so the row's first
        // argument is the one expected in archiveAddress.
        Host host(QStringList{QStringLiteral("ignored program entry")} + arguments);
        MainView& view = host.view();
        QCOMPARE(asVariant(view.archiveAddress()), archive);
        QCOMPARE(asVariant(view.installationFolder()), folder);
        QCOMPARE(asVariant(view.applicationPath()), app);
        // Whichever job was queued, none has run inside the constructor.
        QCOMPARE(view.Status->text(), QString());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void misuseBox_data()
    {
        QTest::addColumn<bool>("withArgument");
        QTest::addColumn<CloseBy>("how");
        QTest::newRow("no argument, OK") << false << CloseBy::OkButton;
        QTest::newRow("no argument, Escape") << false << CloseBy::EscapeKey;
        // One valid address still leads to the misuse box, as the "one argument" row of
        // commandLine leaves every field absent.
        QTest::newRow("one valid address, close command") << true << CloseBy::CloseCommand;
    }

    void misuseBox()
    {
        QFETCH(bool, withArgument);
        QFETCH(CloseBy, how);
        TestServer server;
        // The route is served so that any download would be counted; requests() staying 0 below
        // shows that none started even with a valid address.
        server.route("/update.zip", {200, "OK", makeZip({{"a.txt", "a"}})});
        QStringList arguments{QStringLiteral("updater")};
        if (withArgument)
            arguments << server.url(QStringLiteral("/update.zip"));

        Outcome outcome;
        Host host(arguments, &outcome);
        MainView& view = host.view();
        host.show();
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // The box over the idle view; once it is closed, the process ends with exit code 0.
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        QCOMPARE(view.Status->text(), QString());
        // The progress label is shown but empty and the bar is at zero: the misuse job leaves the
        // progress widgets untouched.
        QVERIFY(view.ProgressP->isVisible());
        QCOMPARE(view.ProgressP->text(), QString());
        QCOMPARE(view.Progress->value(), 0);
        QVERIFY(runUntilExit(view, outcome, how));
        QCOMPARE(outcome.boxTexts, QStringList{QStringLiteral("不要点我，我是更新程序!")});
        QVERIFY2(outcome.boxProblems.isEmpty(), qPrintable(outcome.boxProblems.join(", ")));
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.statuses, QStringList());
        QCOMPARE(server.requests(), 0);
        // The lone address is not kept as the archive address.
        QVERIFY(!view.archiveAddress());
    }

    // With no owner window to be had, the misuse job ends silently: no box, no end of the process.
    void misuseJobWithoutOwnerIsSilent()
    {
        Outcome outcome;
        Host host({QStringLiteral("updater")}, &outcome, false);
        host.show();
        // There is no event to wait for here, so a fixed wait gives the queued job time to run and
        // show a box if it were going to.
        QTest::qWait(300);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!outcome.exitCode);
        QVERIFY(host.window().isVisible());
    }
};

QTEST_MAIN(LaunchTest)
#include "LaunchTest.moc"
