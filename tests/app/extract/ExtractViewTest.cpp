// The update view's extraction operation: its body runs on the thread pool while the UI thread
// stays free, it completes on the UI thread, and a failure to write the archive line reaches
// whoever awaits it as the body's own failure.
#include "Views/MainView.h"

#include "File.h"
#include "NativeText.h"
#include "SystemError.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Tavro::Updater::toNative;
using Tavro::Updater::Core::File;
using Tavro::Updater::Core::SystemError;
using Tavro::Updater::Views::MainView;

namespace {

struct Outcome {
    bool done = false;
    bool onUiThread = false;
    std::exception_ptr failure;
};

QCoro::Task<> awaitExtraction(MainView& view, const File& archive, QString folder, Outcome& outcome)
{
    try {
        co_await view.ExtractZipFile(archive, toNative(folder));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    outcome.onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    outcome.done = true;
}

// Standard output sent to another file until the end of the scope.
class RedirectedOutput {
public:
    explicit RedirectedOutput(const char* path)
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~RedirectedOutput()
    {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

} // namespace

class ExtractViewTest : public QObject {
    Q_OBJECT

    // A view with a full command line whose queued launch job is dropped, so that only the
    // extraction runs in these tests.
    std::unique_ptr<MainView> makeView()
    {
        const Tavro::Updater::Arguments line{toNative(QStringLiteral("updater")),
                                             toNative(QStringLiteral("http://127.0.0.1:9/none.zip")),
                                             toNative(QStringLiteral("unused"))};
        auto view = std::make_unique<MainView>(line, nullptr);
        QCoreApplication::removePostedEvents(nullptr);
        return view;
    }

private slots:
    void extractsAndCompletesOnTheUiThread()
    {
        QTemporaryDir folder;
        auto view = makeView();
        Outcome outcome;
        const File archive = File::openForReading(TAVRO_ZIP_FIXTURES "/python-zipfile.zip");
        QCoro::waitFor(awaitExtraction(*view, archive, folder.path(), outcome));
        QVERIFY(outcome.done);
        QVERIFY(outcome.onUiThread);
        QVERIFY(!outcome.failure);
        QFile nested(folder.filePath("folder/nested.txt"));
        QVERIFY(nested.open(QIODevice::ReadOnly));
        QCOMPARE(nested.readAll(), QByteArray("nested\n"));
    }

    // An entry's target is a FIFO, so the body blocks in opening it until this thread opens the
    // other end: that can only happen when the body runs elsewhere and the UI thread is free.
    void bodyRunsWhileTheUiThreadIsFree()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Target/folder")));
        const QByteArray fifo = QFile::encodeName(folder.filePath("Target/folder/nested.txt"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        auto view = makeView();
        Outcome outcome;
        const File archive = File::openForReading(TAVRO_ZIP_FIXTURES "/python-zipfile.zip");
        QCoro::Task<> task = awaitExtraction(*view, archive, folder.filePath("Target"), outcome);
        QVERIFY(!outcome.done);
        const int reader = ::open(fifo.constData(), O_RDONLY);
        QVERIFY(reader >= 0);
        ::close(reader); // the entry fails on the FIFO, and the body goes on and completes
        QCoro::waitFor(task);
        QVERIFY(outcome.done);
        QVERIFY(outcome.onUiThread);
        QVERIFY(!outcome.failure);
    }

    void failedArchiveLinePropagates()
    {
        QTemporaryDir folder;
        auto view = makeView();
        Outcome outcome;
        {
            RedirectedOutput full("/dev/full"); // every write fails with ENOSPC
            QFile(folder.filePath("empty.zip")).open(QIODevice::WriteOnly); // no zip archive: the archive line
            const File archive = File::openForReading(Tavro::Updater::toNative(folder.filePath("empty.zip")));
            QCoro::waitFor(awaitExtraction(*view, archive, folder.filePath("Target"), outcome));
        }
        QVERIFY(outcome.done);
        QVERIFY(outcome.onUiThread);
        QVERIFY(outcome.failure);
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const SystemError& e) {
            QCOMPARE(e.code(), static_cast<unsigned long>(ENOSPC));
            QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(std::strerror(ENOSPC)));
        } catch (...) {
            QFAIL("the failure is not the writer's SystemError");
        }
    }
};

QTEST_MAIN(ExtractViewTest)
#include "ExtractViewTest.moc"
