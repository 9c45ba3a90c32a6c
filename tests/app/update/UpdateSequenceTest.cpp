// The update sequence in process: a real download from 127.0.0.1, real files, a real application
// process ended and started again; the status texts in order, the error box, the clean-up and the
// end of the process.
#include "UpdateTestSupport.h"

#include <QDirIterator>
#include <QRandomGenerator>

#include <filesystem>

namespace {

const QString downloading = QStringLiteral("下载中...");
const QString installing = QStringLiteral("解压安装中...");
const QString installed = QStringLiteral("安装完成");
const QString starting = QStringLiteral("启动应用程序...");
const QString started = QStringLiteral("应用程序已启动");
// The status texts of a complete run in order; failing rows expect a prefix of this list with an
// error text last.
const QStringList allStatuses{downloading, installing, installed, starting, started};

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed makes the bytes the same on every run, so the served archive and the installed
    // file compared in update() agree.
    QRandomGenerator generator(42);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.generate());
    return bytes;
}

// Entries with a nested folder and a non-ASCII name; update() checks each one's bytes and time in
// the installation folder.
const std::vector<ZipEntry> goodEntries{
    {"version.txt", "2.0\n"},
    {"lib/data.bin", randomBytes(100000)},
    {"docs/说明.txt", "新版本\n"},
};

// One run of the whole update, its texts with {url} and {dir} in them.
struct UpdateCase {
    QStringList arguments;
    QString runningApp = {};     // started before the update when not empty
    QString blocker = {};        // a plain file put in the way when not empty
    QStringList statuses;        // the last ends in the box's own text after a failure
    QString boxText = {};        // empty: no box
    bool anyBoxText = false;     // a box with a text the test cannot know, which the last status then holds
    QString installedIn = {};    // where the archive must be, empty: nowhere
    // Whether the application started before the run must have been ended, rather than left
    // running.
    bool appEnded = false;
    QString startedVersion = {}; // what a new instance reads, empty: not started
};

// The values must follow the addColumn order in update_data, since QTest takes a row's values by
// position.
void addRow(const char* name, const UpdateCase& c)
{
    QTest::newRow(name) << c.arguments << c.runningApp << c.blocker << c.statuses << c.boxText << c.anyBoxText
                        << c.installedIn << c.appEnded << c.startedVersion;
}

} // namespace

class UpdateSequenceTest : public QObject {
    Q_OBJECT

private:
    // Made again in init before every test function and data row, so no row sees another's files
    // or server.
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<TestServer> _server;
    QHash<QString, QByteArray> _served;

    QString dir() const { return _root->path(); }
    // TMPDIR points here, so the update's temporary file lands in a folder the test can list.
    QString tempFolder() const { return dir() + QStringLiteral("/tmp"); }
    QString expand(QString text) const
    {
        // Replaces the placeholders in the row's texts: "{url}/update.zip" becomes the test
        // server's base followed by "/update.zip".
        return text.replace(QStringLiteral("{url}"), _server->base()).replace(QStringLiteral("{dir}"), dir());
    }
    QStringList expand(const QStringList& texts) const
    {
        QStringList result;
        for (const QString& text : texts)
            result << expand(text);
        return result;
    }
    // Files only, so a folder inside the temporary folder is not counted.
    QStringList tempFiles() const { return QDir(tempFolder()).entryList(QDir::Files); }
    QStringList versionFilesUnder(const QString& folder) const
    {
        QStringList found;
        // Searches hidden entries and every subfolder, so a version.txt extracted into any wrong
        // place under the root is found.
        QDirIterator it(folder, {QStringLiteral("version.txt")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    std::unique_ptr<Host> makeHost(const QStringList& arguments, Outcome& outcome, bool withLifetime = true)
    {
        // "updater" takes the program entry's place, which the view skips, so the given arguments
        // keep their positions.
        auto host = std::make_unique<Host>(QStringList{QStringLiteral("updater")} + arguments, &outcome, withLifetime);
        host->show();
        return host;
    }

private slots:
    void init()
    {
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
        QVERIFY(QDir().mkpath(tempFolder()));
        QVERIFY(QDir().mkpath(dir() + QStringLiteral("/cwd")));
        // An empty folder made current, so the check at the end of update() shows that nothing was
        // written relative to the working folder.
        QVERIFY(QDir::setCurrent(dir() + QStringLiteral("/cwd")));
        qputenv("TMPDIR", QFile::encodeName(tempFolder()));
        _server = std::make_unique<TestServer>();
        // The bad archive puts a path leaving the installation folder and a nameless entry among
        // the good entries.
        _served = {
            {QStringLiteral("/update.zip"), makeZip(goodEntries)},
            {QStringLiteral("/bad-entries.zip"),
             makeZip({{"../escaped.txt", "out"}, goodEntries[0], {"", "nameless"}, goodEntries[1], goodEntries[2]})},
            {QStringLiteral("/not-a-zip.zip"), "<html>an error page</html>"},
        };
        for (auto it = _served.cbegin(); it != _served.cend(); ++it)
            _server->route(it.key().toUtf8(), {200, "OK", it.value()});
    }

    void cleanup()
    {
        // Leaves the root before removing it, so the current folder is not one being deleted.
        QDir::setCurrent(QDir::tempPath());
        _server.reset();
        _root.reset();
        // TMPDIR is unset again because init sets it and temporaryFileCannotBeCreated points it at
        // a plain file.
        qunsetenv("TMPDIR");
    }

    void update_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("runningApp");
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("anyBoxText");
        QTest::addColumn<QString>("installedIn");
        QTest::addColumn<bool>("appEnded");
        QTest::addColumn<QString>("startedVersion");

        const QString install = QStringLiteral("{dir}/install");
        const QString app = QStringLiteral("{dir}/install/app");
        const QString url = QStringLiteral("{url}/update.zip");
        // What the started application records when its folder holds no version.txt.
        const QString noVersionFile = QStringLiteral("-");

        addRow("full update",
               {.arguments = {url, install, app}, .runningApp = app, .statuses = allStatuses, .installedIn = install,
                .appEnded = true, .startedVersion = QStringLiteral("2.0")});
        addRow("four or more arguments",
               {.arguments = {url, install, app, QStringLiteral("x"), QString()}, .runningApp = app, .statuses = allStatuses,
                .installedIn = install, .appEnded = true, .startedVersion = QStringLiteral("2.0")});
        // With no application path, or one of white space below, the run stops after installing
        // and the running application is left alone.
        addRow("application path absent",
               {.arguments = {url, install}, .runningApp = app, .statuses = {downloading, installing, installed},
                .installedIn = install, .appEnded = false});
        addRow("application path white space",
               {.arguments = {url, install, QStringLiteral(" \t")}, .runningApp = app,
                .statuses = {downloading, installing, installed}, .installedIn = install, .appEnded = false});
        // With an empty installation folder no version.txt turns up anywhere under the root, the
        // running application is not ended, yet a new instance starts and finds no version file
        // beside it.
        addRow("installation folder empty",
               {.arguments = {url, QString(), app}, .runningApp = app, .statuses = allStatuses, .appEnded = false,
                .startedVersion = noVersionFile});
        addRow("installation folder white space",
               {.arguments = {url, QStringLiteral(" \t\u3000"), app}, .runningApp = app, .statuses = allStatuses,
                .appEnded = false, .startedVersion = noVersionFile});
        // The missing folder is created with its parents; the application lives in another folder,
        // so the new instance finds no version.txt.
        addRow("installation folder missing",
               {.arguments = {url, QStringLiteral("{dir}/new/nested/install"), QStringLiteral("{dir}/bin/app")},
                .runningApp = QStringLiteral("{dir}/bin/app"), .statuses = allStatuses,
                .installedIn = QStringLiteral("{dir}/new/nested/install"), .appEnded = true, .startedVersion = noVersionFile});
        // A plain file in the path makes the folder impossible to create; the running application
        // is ended all the same before the failure is reported.
        addRow("installation folder cannot be created",
               {.arguments = {url, QStringLiteral("{dir}/blocker/install"), QStringLiteral("{dir}/bin/app")},
                .runningApp = QStringLiteral("{dir}/bin/app"), .blocker = QStringLiteral("{dir}/blocker"),
                .statuses = {downloading, installing, QStringLiteral("错误: Not a directory: {dir}/blocker/install")},
                .boxText = QStringLiteral("Not a directory: {dir}/blocker/install"), .appEnded = true});
        // The archive installs, then starting a path that does not exist fails after the starting
        // status.
        addRow("application file missing",
               {.arguments = {url, install, QStringLiteral("{dir}/install/missing")},
                .statuses = {downloading, installing, installed, starting, QStringLiteral("错误: No such file or directory")},
                .boxText = QStringLiteral("No such file or directory"), .installedIn = install, .appEnded = false});
        // The download fails on the 404 reply, so nothing is installed and the running application
        // keeps running.
        addRow("status 404",
               {.arguments = {QStringLiteral("{url}/missing.zip"), install, app}, .runningApp = app,
                .statuses = {downloading, QStringLiteral("错误: Response status code does not indicate success: 404 (Not Found).")},
                .boxText = QStringLiteral("Response status code does not indicate success: 404 (Not Found)."), .appEnded = false});
        // Two empty arguments fail in the download with a message the test cannot predict, which
        // anyBoxText lets update() pick up.
        addRow("two empty arguments",
               {.arguments = {QString(), QString()}, .statuses = {downloading, QStringLiteral("错误: ")}, .anyBoxText = true,
                .appEnded = false});
        // The failing entries are skipped while the good ones install in full; the escaped entry
        // is checked for in update().
        addRow("archive with failing entries",
               {.arguments = {QStringLiteral("{url}/bad-entries.zip"), install, app}, .runningApp = app, .statuses = allStatuses,
                .installedIn = install, .appEnded = true, .startedVersion = QStringLiteral("2.0")});
        // A page that is no zip archive installs nothing, yet the run still reports every status,
        // ends the application and starts it again.
        addRow("not a zip archive",
               {.arguments = {QStringLiteral("{url}/not-a-zip.zip"), install, app}, .runningApp = app, .statuses = allStatuses,
                .appEnded = true, .startedVersion = noVersionFile});
    }

    void update()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, runningApp);
        QFETCH(QString, blocker);
        QFETCH(QStringList, statuses);
        QFETCH(QString, boxText);
        QFETCH(bool, anyBoxText);
        QFETCH(QString, installedIn);
        QFETCH(bool, appEnded);
        QFETCH(QString, startedVersion);
        // The placeholders are replaced before any comparison; blocker and runningApp are replaced
        // where they are used.
        arguments = expand(arguments);
        statuses = expand(statuses);
        boxText = expand(boxText);
        installedIn = expand(installedIn);

        if (!blocker.isEmpty())
            writeBytes(expand(blocker), "a file, not a folder");
        std::unique_ptr<FakeApp> app;
        if (!runningApp.isEmpty()) {
            app = std::make_unique<FakeApp>(expand(runningApp));
            QVERIFY(app->start());
        }
        // Counts the starts already recorded, the one of the application started above among them,
        // so only new starts are compared.
        const qsizetype linesBefore = app ? startedLines(app->path()).size() : 0;

        Outcome outcome;
        const auto host = makeHost(arguments, outcome);
        MainView& view = host->view();
        // On failure the message lists the statuses seen so far.
        QVERIFY2(runUntilExit(view, outcome), qPrintable(outcome.statuses.join(" | ")));

        // The status texts in order, and the box with the failure's own message.
        if (anyBoxText) {
            QCOMPARE(outcome.boxTexts.size(), 1);
            QVERIFY(!outcome.boxTexts[0].isEmpty());
            boxText = outcome.boxTexts[0];
            // Takes the box's actual text and rebuilds the expected last status from it, so "错误: "
            // plus that text must also be the last status seen.
            statuses.replace(statuses.size() - 1, QStringLiteral("错误: ") + boxText);
        }
        QCOMPARE(outcome.statuses, statuses);
        QCOMPARE(outcome.boxTexts, boxText.isEmpty() ? QStringList() : QStringList{boxText});
        QVERIFY2(outcome.boxProblems.isEmpty(), qPrintable(outcome.boxProblems.join(", ")));
        QCOMPARE(view.Status->text(), statuses.last());

        // The clean-up before the end of the process, with exit code 0.
        QCOMPARE(outcome.exitCode, 0);
        // The clean-up hides the progress label and resets the bar before the process ends.
        QVERIFY(!outcome.progressPVisibleAtExit);
        QCOMPARE(outcome.progressAtExit, 0);

        // The temporary file stays: the archive after a download, empty after a failed one.
        const QStringList temps = tempFiles();
        // Exactly one temporary file, whether the download succeeded or failed.
        QCOMPARE(temps.size(), 1);
        QFile temp(tempFolder() + '/' + temps[0]);
        QVERIFY(temp.open(QIODevice::ReadOnly));
        const QString path = QUrl(arguments[0]).path();
        // The URL's path picks the served body: when the second status is installing the download
        // completed and the file holds those bytes; for the 404 and empty-argument rows it stays
        // empty.
        QCOMPARE(temp.readAll(), statuses[1] == installing ? _served.value(path) : QByteArray());

        // The archive's files, with their times, exactly where they belong.
        QStringList expectedVersionFiles;
        if (!installedIn.isEmpty()) {
            expectedVersionFiles << installedIn + QStringLiteral("/version.txt");
            for (const ZipEntry& entry : goodEntries) {
                const QString file = installedIn + '/' + QString::fromUtf8(entry.name);
                QFile installedFile(file);
                QVERIFY2(installedFile.open(QIODevice::ReadOnly), qPrintable(file));
                QCOMPARE(installedFile.readAll(), entry.data);
                // The stored time is compared as local time to the time each entry carries.
                QCOMPARE(QFileInfo(file).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
            }
        }
        // Exactly one version.txt under the whole root, in the expected folder, or none at all.
        QCOMPARE(versionFilesUnder(dir()), expectedVersionFiles);
        // The "../escaped.txt" entry would land here if resolved against the installation folder.
        QVERIFY(!QFile::exists(dir() + QStringLiteral("/escaped.txt")));
        QCOMPARE(QDir(dir() + QStringLiteral("/cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());

        // The running application ended, or left alone; a new instance started, or none.
        if (app) {
            if (appEnded) {
                // QTRY polls until the process is gone; CrashExit shows it was ended by a signal
                // rather than returning from its sleep.
                QTRY_COMPARE(app->process().state(), QProcess::NotRunning);
                QCOMPARE(app->process().exitStatus(), QProcess::CrashExit);
            } else {
                QCOMPARE(app->process().state(), QProcess::Running);
            }
        }
        // With no application started beforehand, the third argument names where a new instance
        // would record itself.
        const QString startedAt = app ? app->path() : arguments.value(2);
        if (!startedVersion.isEmpty()) {
            // Exactly one new start; each line is the process id, a space, then the version text,
            // so section 1 is the version.
            QTRY_COMPARE(startedLines(startedAt).size(), linesBefore + 1);
            QCOMPARE(startedLines(startedAt).last().section(' ', 1), startedVersion);
        } else {
            QTest::qWait(300); // a wrongly started instance would have recorded itself by now
            QCOMPARE(startedLines(startedAt).size(), linesBefore);
        }
    }

    void errorBoxClosedAnyWay_data()
    {
        QTest::addColumn<CloseBy>("how");
        QTest::newRow("OK button") << CloseBy::OkButton;
        QTest::newRow("Escape key") << CloseBy::EscapeKey;
        QTest::newRow("close command") << CloseBy::CloseCommand;
    }

    void errorBoxClosedAnyWay()
    {
        QFETCH(CloseBy, how);
        Outcome outcome;
        // The 404 reply makes the update fail and show the error box, which each row closes a
        // different way.
        const auto host = makeHost({_server->url(QStringLiteral("/missing.zip")), dir() + QStringLiteral("/install")}, outcome);
        MainView& view = host->view();
        QVERIFY(runUntilExit(view, outcome, how));
        QCOMPARE(outcome.boxTexts.size(), 1);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(!outcome.progressPVisibleAtExit);
    }

    // The archive is written and read through the file the update created, never through its
    // name: a link put under the name before the download (to a file of the user's) or another
    // archive renamed over it before the extraction changes nothing that is installed or kept.
    void temporaryFileIsUsedThroughItsHandle_data()
    {
        QTest::addColumn<QString>("when"); // the status at which the name is taken over
        QTest::addColumn<bool>("asLink");
        QTest::newRow("a link, before the download writes") << downloading << true;
        QTest::newRow("another archive, before the extraction reads") << installing << false;
    }

    void temporaryFileIsUsedThroughItsHandle()
    {
        QFETCH(QString, when);
        QFETCH(bool, asLink);
        const QString victim = dir() + QStringLiteral("/victim.txt");
        writeBytes(victim, "the user's own file");
        const QString other = dir() + QStringLiteral("/other.zip");
        writeBytes(other, makeZip({{"version.txt", "planted\n"}}));
        const QString install = dir() + QStringLiteral("/install");

        Outcome outcome;
        bool swapped = false;
        // Runs at each status; it acts only at the row's status and only when exactly one
        // temporary file exists to take over.
        outcome.onStatus = [&](const QString& status) {
            const QStringList temps = tempFiles();
            if (status != when || temps.size() != 1)
                return;
            const std::filesystem::path name = QFile::encodeName(tempFolder() + '/' + temps[0]).toStdString();
            if (asLink) {
                // A name that now points at the user's file: anything written through the name
                // rather than the open file would land in victim.txt.
                std::filesystem::remove(name);
                std::filesystem::create_symlink(QFile::encodeName(victim).toStdString(), name);
            } else {
                // Renames the other archive onto the temporary name, so opening the name again
                // would read the planted version.txt.
                std::filesystem::rename(QFile::encodeName(other).toStdString(), name);
            }
            swapped = true;
        };
        const auto host = makeHost({_server->url(QStringLiteral("/update.zip")), install}, outcome);
        QVERIFY2(runUntilExit(host->view(), outcome), qPrintable(outcome.statuses.join(" | ")));
        // Proves the takeover happened, so the checks below are not passing by default.
        QVERIFY(swapped);
        QCOMPARE(outcome.statuses, (QStringList{downloading, installing, installed}));
        // The installed version is the downloaded one, not "planted", and the user's file keeps
        // its text.
        QCOMPARE(readText(install + QStringLiteral("/version.txt")), QStringLiteral("2.0\n"));
        QCOMPARE(readText(victim), QStringLiteral("the user's own file"));
    }

    // Nothing is reported when the temporary file cannot be made: the view stays as it was and the
    // process goes on until the user closes the window.
    void temporaryFileCannotBeCreated()
    {
        writeBytes(dir() + QStringLiteral("/not-a-folder"), "x");
        // A plain file as TMPDIR makes creating the temporary file fail.
        qputenv("TMPDIR", QFile::encodeName(dir() + QStringLiteral("/not-a-folder")));
        Outcome outcome;
        const auto host = makeHost({_server->url(QStringLiteral("/update.zip")), dir() + QStringLiteral("/install")}, outcome);
        MainView& view = host->view();
        QTest::qWait(500);
        QCOMPARE(outcome.statuses, QStringList());
        QCOMPARE(view.Status->text(), QString());
        QVERIFY(view.ProgressP->isVisible());
        QCOMPARE(view.ProgressP->text(), QString());
        QCOMPARE(view.Progress->value(), 0);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!outcome.exitCode);
        QVERIFY(view.isVisible());
        // No request reached the server: the run stopped before the download.
        QCOMPARE(_server->requests(), 0);
        QVERIFY(!QDir(dir() + QStringLiteral("/install")).exists());
    }

    // Without a desktop lifetime the error box has no owner: the failure is shown in the status
    // line, the clean-up still runs, and the process stays up with its window open.
    void failureWhileReportingStillCleansUp()
    {
        Outcome outcome;
        const auto host = makeHost({_server->url(QStringLiteral("/missing.zip")), dir() + QStringLiteral("/install")},
                                   outcome, false);
        MainView& view = host->view();
        // Waits for the downloading and error statuses, then a little longer for anything that
        // might follow them.
        QVERIFY(QTest::qWaitFor([&] { return outcome.statuses.size() == 2; }));
        QTest::qWait(300);
        QCOMPARE(outcome.statuses.last(),
                 QStringLiteral("错误: Response status code does not indicate success: 404 (Not Found)."));
        // The hidden progress label and the zeroed bar show that the clean-up ran although no box
        // could be shown.
        QVERIFY(view.ProgressP->isHidden());
        QCOMPARE(view.Progress->value(), 0);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!outcome.exitCode);
        QVERIFY(host->window().isVisible());
    }
};

QTEST_MAIN(UpdateSequenceTest)
#include "UpdateSequenceTest.moc"
