// Downloads one address into one file with DownloadZipFile, its progress shown on a real bar and
// label in a shown window (offscreen platform unless told otherwise), and prints one JSON line:
// seconds, peak resident memory, how often the controls were written, the final texts.
// Usage: download_bench ADDRESS FILE [CA_PEM]   (CA_PEM: a private root to trust as well, for https)
#include "Download.h"
#include "File.h"
#include "NativeText.h"
#include "Views/ProgressBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>

using namespace Tavro::Updater;

namespace {

QCoro::Task<> download(std::unique_ptr<HttpHandler> handler, QString address, QString path, Views::ProgressBar* bar,
                       QLabel* label, int& status, bool& done)
{
    try {
        // Opened for writing here, as the update sequence hands over its temporary file.
        Core::File file = Core::File::createForWriting(toNative(path));
        co_await DownloadZipFile(std::move(handler), address, file, bar, label);
        status = 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "download failed: %s\n", failure.what());
        status = 1;
    }
    done = true;
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fprintf(stderr, "usage: download_bench ADDRESS FILE [CA_PEM]\n");
        return 2;
    }
    auto handler = PrepareHttpHandler();
    if (arguments.size() == 4)
        handler->addCaCertificates(QSslCertificate::fromPath(arguments[3]));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new Views::ProgressBar;
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    auto* label = new QLabel;
    layout->addWidget(bar);
    layout->addWidget(label);
    window.resize(300, 100);
    window.show();

    long long barChanges = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++barChanges; });

    int status = 1;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    download(std::move(handler), arguments[1], arguments[2], bar, label, status, done);
    if (!done)
        app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"seconds\": %.3f, \"maxrss_kib\": %ld, \"bar_changes\": %lld, \"text\": \"%s\", \"value\": %d}\n",
                seconds, usage.ru_maxrss, barChanges, qPrintable(label->text()), bar->value());
    return status;
}
