// The archive download against a real HTTP(S) server on 127.0.0.1: stored bodies, redirects and
// cookies, the status check, the time limit, TLS validation, file failures, closed connections,
// and the progress that the update view's own controls show.
#include "Download.h"
#include "File.h"
#include "HttpServerProcess.h"
#include "NativeText.h"
#include "PercentFormat.h"
#include "Views/ProgressBar.h"

#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <zlib.h>

#include <optional>

using namespace std::chrono_literals;
using Tavro::Testing::HttpServerProcess;
using Tavro::Updater::DownloadZipFile;
using Tavro::Updater::HttpHandler;
using Tavro::Updater::PrepareHttpHandler;
using Tavro::Updater::Views::ProgressBar;

namespace {

// The server's /bytes body: byte i is i % 251.
QByteArray pattern(qint64 size)
{
    // The array is created uninitialized because the loop below writes every one of its bytes.
    QByteArray bytes(size, Qt::Uninitialized);
    // With a period of 251, the sequence repeats every 251 bytes: byte 251 is 0 again and byte 300
    // is 49. Since neither 1000 nor 8192 is a multiple of 251, a piece stored at an offset shifted
    // by a whole chunk or read would not match the expected bytes.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// Inflates a whole gzip stream held in memory. Used to show that a compressed body was stored
// exactly as the server sent it.
QByteArray gunzip(const QByteArray& compressed)
{
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer instead of a zlib wrapper. If
    // setup fails, the empty result cannot equal any non-empty pattern.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    char chunk[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    int result = Z_OK;
    // inflate returns Z_OK while it makes progress. Each pass refills the 16384-byte chunk and
    // appends only the part produced (sizeof chunk minus avail_out). The loop stops at
    // Z_STREAM_END, at an error, or at Z_BUF_ERROR when truncated input gives no more progress.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    // Only a complete stream counts. A truncated or corrupt input yields an empty array, which
    // makes the comparison fail.
    return result == Z_STREAM_END ? out : QByteArray();
}

// Percent-encodes every reserved character, so a whole inner address travels as one query value:
// "/bytes?size=9" becomes "%2Fbytes%3Fsize%3D9".
QString encoded(const QString& url) { return QString::fromLatin1(QUrl::toPercentEncoding(url)); }

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The marker differs from every expected body, including an empty one, so an unreadable file
    // fails the comparison instead of passing as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString percentText(double fraction)
{
    // The expected label text comes from the same Core::PercentFormat. For example, 30000 of
    // 100000 bytes gives format(0.3).
    return QString::fromStdU16String(Tavro::Updater::Core::PercentFormat().format(fraction));
}

// What one run left behind: its failure, and what the controls showed.
struct Outcome {
    // Left empty when the download task finished without throwing. Otherwise it holds what() of
    // the exception.
    std::optional<QString> failure;
    QList<QPair<QString, int>> reports; // the text of ProgressP each time the bar's value changed
    QString text;                       // ProgressP at the end
    int value = 0;                      // the bar at the end
};

// Awaits the download and turns an exception into outcome.failure. It then sets done before
// quitting the loop. When the task ends before run reaches exec, quit has no loop to stop, so run
// relies on done to skip exec entirely.
QCoro::Task<> finish(QCoro::Task<> download, Outcome& outcome, bool& done, QEventLoop& loop)
{
    try {
        co_await std::move(download);
    } catch (const std::exception& failure) {
        outcome.failure = QString::fromUtf8(failure.what());
    }
    done = true;
    loop.quit();
}

} // namespace

// Three server processes and a vacant port are set up once in initTestCase. Each test slot then
// drives one or more downloads through run, writing into a numbered file in _dir.
class DownloadTest : public QObject {
    Q_OBJECT

public:
    // Runs DownloadZipFile to its end on this (the UI) thread with a real bar and label.
    Outcome run(const QString& address, std::unique_ptr<HttpHandler> handler, const QString& path)
    {
        // Open for writing, as the update sequence hands over its temporary file.
        Tavro::Updater::Core::File file = Tavro::Updater::Core::File::createForWriting(Tavro::Updater::toNative(path));
        // The controls as the update view's markup makes them.
        ProgressBar bar;
        // The range 0..100 makes the bar's value read as whole percent.
        bar.setRange(0, 100);
        // valueChanged fires only on a change. Starting at 0 means a download that never sets a
        // positive value leaves reports empty, which is what storesTheBody checks for bodies
        // without a length.
        bar.setValue(0);
        QLabel label;
        Outcome outcome;
        connect(&bar, &QProgressBar::valueChanged, this,
                [&](int value) { outcome.reports.append({label.text(), value}); });
        QEventLoop loop;
        bool done = false;
        // A safety timer. After 120 s it quits the loop while done is still false, so qFatal ends
        // the run instead of letting it hang.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        giveUp.start(120s);
        finish(DownloadZipFile(std::move(handler), address, file, &bar, &label), outcome, done, loop);
        // If the download finished without waiting on the network, as for an address rejected
        // before any request, done is already true and the loop is skipped.
        if (!done)
            loop.exec();
        if (!done)
            qFatal("the download did not end within two minutes: %s", qPrintable(address));
        // Read after the loop so they hold the final state. The bar and label are locals that go
        // away on return, so only their values leave in outcome.
        outcome.text = label.text();
        outcome.value = bar.value();
        return outcome;
    }

    // A handler that also trusts the test CA, as the production one trusts the platform's roots.
    std::unique_ptr<HttpHandler> trusted(std::chrono::milliseconds timeout = 100s)
    {
        // Built on top of the production handler, with the test CA added. The default limit of 100
        // s keeps ordinary rows clear of it, while timeout rows pass 300 ms.
        auto handler = PrepareHttpHandler();
        handler->addCaCertificates(_ca);
        handler->setTimeout(timeout);
        return handler;
    }

    QString freshFile(const QByteArray& content = {})
    {
        // The counter gives each call a new name (archive-1.zip, archive-2.zip, …), so runs never
        // share a file.
        const QString path = _dir.filePath(QStringLiteral("archive-%1.zip").arg(++_files));
        QFile file(path);
        // A short write counts as a failure, so a row never starts from a partly written file.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase()
    {
        // _dir holds the certificates and every archive file.
        QVERIFY(_dir.isValid());
        const QString certs = _dir.filePath(QStringLiteral("certs"));
        HttpServerProcess::makeCertificates(certs);
        _ca = QSslCertificate::fromPath(certs + QStringLiteral("/ca.pem"));
        // ca.pem must yield exactly one certificate. Without it, trusted() would add nothing and
        // the https rows would fail at the handshake.
        QCOMPARE(_ca.size(), 1);
        _server = std::make_unique<HttpServerProcess>(QStringList{
            QStringLiteral("--http"), QStringLiteral("--https"), certs + QStringLiteral("/server.pem"),
            certs + QStringLiteral("/server.key")});
        _wrongHost = std::make_unique<HttpServerProcess>(QStringList{
            QStringLiteral("--https"), certs + QStringLiteral("/wronghost.pem"), certs + QStringLiteral("/wronghost.key")});
        _logged = std::make_unique<HttpServerProcess>(QStringList{QStringLiteral("--log")});
        // Listening on loopback picks a free port. The server closes when it goes out of scope at
        // the end of this function, so later connections to _vacantPort are refused.
        QTcpServer vacant;
        QVERIFY(vacant.listen(QHostAddress::LocalHost));
        _vacantPort = vacant.serverPort();
        // The updater's home culture; set after the application object has read the locale.
        qputenv("LC_ALL", "zh_CN.UTF-8");
    }

    void storesTheBody_data()
    {
        // Each row gives the stored bytes and the final label and bar. An empty text with 0 marks
        // a body with no announced length, for which no percentage is shown.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        const auto& s = *_server;
        QTest::newRow("Content-Length") << s.http("/bytes?size=100000") << pattern(100000) << "100.00%" << 100;
        QTest::newRow("chunked, no length") << s.http("/bytes?size=100000&chunked=1") << pattern(100000) << "" << 0;
        QTest::newRow("ends with the connection, no length") << s.http("/bytes?size=50000&length=none") << pattern(50000) << "" << 0;
        QTest::newRow("Content-Length 0") << s.http("/bytes?size=0") << QByteArray() << "" << 0;
        QTest::newRow("204 No Content") << s.http("/bytes?status=204") << QByteArray() << "" << 0;
        QTest::newRow("any 2xx") << s.http("/bytes?size=10&status=299&reason=Whatever") << pattern(10) << "100.00%" << 100;
        // The server announces 1000 bytes but sends 1500. The text reaches 150.00% while the bar
        // ends at 100.
        QTest::newRow("more than announced") << s.http("/bytes?size=1500&chunked=1&length=1000") << pattern(1500) << "150.00%" << 100;
        // Pieces of 1000 bytes sent 20 ms apart, so a single read returns less than a full buffer.
        QTest::newRow("pieces shorter than a read") << s.http("/bytes?size=3000&chunk=1000&delay=20") << pattern(3000) << "100.00%" << 100;
        QTest::newRow("https") << s.https("/bytes?size=70000") << pattern(70000) << "100.00%" << 100;
        // The redirect sets the cookie, and the target demands it. Without the cookie the server
        // answers 403 (Missing Cookie), as cookiesStayWithTheirHandler shows.
        QTest::newRow("cookie set by a redirect is sent on") << s.http(
            "/bytes?status=302&setcookie=session=abc&location=" + encoded("/bytes?size=5000&cookie=session=abc"))
            << pattern(5000) << "100.00%" << 100;
        QTest::newRow("relative location with dot segments")
            << s.http("/a/b?status=301&location=" + encoded("../bytes?size=7")) << pattern(7) << "100.00%" << 100;
        // One hop for each redirect status that must be followed.
        for (int code : {300, 301, 302, 303, 307, 308})
            QTest::addRow("redirect %d", code)
                << s.http(QStringLiteral("/chain?n=1&code=%1&final=").arg(code) + encoded("/bytes?size=9"))
                << pattern(9) << "100.00%" << 100;
        // Fifty hops still succeed, while failures_data shows that 51 end on the last 302. The
        // redirect limit therefore lies between the two.
        QTest::newRow("50 redirects in a row") << s.http("/chain?n=50&final=" + encoded("/bytes?size=11")) << pattern(11) << "100.00%" << 100;
        QTest::newRow("http to https") << s.http("/bytes?status=302&location=" + encoded(s.https("/bytes?size=12")))
                                       << pattern(12) << "100.00%" << 100;
    }

    void storesTheBody()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(int, value);
        // Pre-filling the file proves the download replaces earlier content rather than appending
        // to it.
        const QString path = freshFile("left from before");
        const Outcome outcome = run(address, trusted(), path);
        QCOMPARE(outcome.failure, std::nullopt);
        QCOMPARE(readAll(path), body);
        QCOMPARE(outcome.text, text);
        QCOMPARE(outcome.value, value);
        // Without a percentage, the bar must never have moved at all.
        if (text.isEmpty())
            QVERIFY(outcome.reports.isEmpty());
    }

    void storesCompressedBodiesAsReceived()
    {
        const QString path = freshFile();
        const Outcome outcome = run(_server->http("/bytes?size=20000&gzip=1"), trusted(), path);
        QCOMPARE(outcome.failure, std::nullopt);
        const QByteArray stored = readAll(path);
        // The gzip magic bytes and the smaller size show the body was kept compressed. gunzip then
        // proves it is the full pattern.
        QVERIFY(stored.startsWith("\x1f\x8b"));
        QVERIFY(stored.size() < 20000);
        QCOMPARE(gunzip(stored), pattern(20000));
        QCOMPARE(outcome.text, QStringLiteral("100.00%"));
    }

    void reportsProgressAfterEveryRead()
    {
        // Reads of at most 8192 bytes move a 100000-byte body by at most 8.192 percent each (8.21
        // with the texts' rounding), so the bar takes at least twelve values on its way to 100.
        const qint64 total = 100000;
        const QString path = freshFile();
        const Outcome outcome = run(_server->http(QStringLiteral("/bytes?size=%1").arg(total)), trusted(), path);
        QCOMPARE(outcome.failure, std::nullopt);
        QVERIFY2(outcome.reports.size() >= 12, qPrintable(QString::number(outcome.reports.size())));
        // Each step may not go back, and may not exceed the largest jump one read allows.
        double previous = 0;
        for (const auto& [text, value] : outcome.reports) {
            QVERIFY2(text.endsWith(u'%'), qPrintable(text));
            const double percent = text.chopped(1).toDouble();
            QVERIFY2(percent >= previous, qPrintable(text));
            QVERIFY2(percent - previous <= 8.21, qPrintable(text));
            // The bar holds the same percentage, cut to a whole number.
            QVERIFY2(value <= percent + 0.005 && percent < value + 1.005, qPrintable(text));
            previous = percent;
        }
        // The last change is the whole body.
        QCOMPARE(outcome.reports.last(), qMakePair(QStringLiteral("100.00%"), 100));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");  // exact, or with a trailing '*' its beginning
        QTest::addColumn<bool>("platformOnly"); // the production handler, no test CA
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("target");    // "" for a fresh file, or a path that cannot be opened
        QTest::addColumn<qint64>("keptPrefix"); // -1: file untouched; else at most this much of the body
        const auto& s = *_server;
        // The shared start of the message for every failed status check. The reason phrase follows
        // in parentheses when there is one.
        const QString status = QStringLiteral("Response status code does not indicate success: ");
        QTest::newRow("404 Not Found") << s.http("/bytes?status=404&size=50") << status + "404 (Not Found)."
                                       << false << 0 << "" << qint64(-1);
        // An empty or white-space reason phrase drops the parentheses, leaving only the code.
        QTest::newRow("empty reason phrase") << s.http("/bytes?status=404&reason=") << status + "404." << false << 0 << "" << qint64(-1);
        QTest::newRow("white-space reason phrase") << s.http("/bytes?status=503&reason=%20%09%20") << status + "503."
                                                   << false << 0 << "" << qint64(-1);
        // The 51st redirect is not followed, so its own 302 is reported as the failing status.
        QTest::newRow("51 redirects in a row") << s.http("/chain?n=51&final=" + encoded("/bytes?size=1"))
                                               << status + "302 (Found)." << false << 0 << "" << qint64(-1);
        // A redirect from https to http is refused, and the 307 that asked for it is reported.
        QTest::newRow("https to http is not followed")
            << s.https("/bytes?status=307&location=" + encoded(s.http("/bytes?size=1")))
            << status + "307 (Temporary Redirect)." << false << 0 << "" << qint64(-1);
        QTest::newRow("redirect without a location") << s.http("/bytes?status=301") << status + "301 (Moved Permanently)."
                                                     << false << 0 << "" << qint64(-1);
        QTest::newRow("redirect to another scheme") << s.http("/bytes?status=302&location=" + encoded("ftp://127.0.0.1/a.zip"))
                                                    << status + "302 (Found)." << false << 0 << "" << qint64(-1);
        // The server sends 30000 of the announced 100000 bytes and then closes. At most that much
        // may stay in the file.
        QTest::newRow("body cut short") << s.http("/bytes?size=100000&cut=30000") << "Connection closed" << false << 0 << "" << qint64(30000);
        QTest::newRow("chunked body cut short") << s.http("/bytes?size=100000&chunked=1&cut=30000") << "Connection closed" << false << 0 << ""
                                                << qint64(30000);
        QTest::newRow("nothing listening") << QStringLiteral("http://127.0.0.1:%1/a.zip").arg(_vacantPort)
                                           << "Connection refused" << false << 0 << "" << qint64(-1);
        // Only this row uses the handler without the test CA, so the server's certificate has an
        // unknown issuer.
        QTest::newRow("certificate from an unknown issuer") << s.https("/bytes?size=1") << "SSL handshake failed*" << true << 0
                                                            << "" << qint64(-1);
        QTest::newRow("certificate for another host") << _wrongHost->https("/bytes?size=1") << "SSL handshake failed*" << false
                                                      << 0 << "" << qint64(-1);
        // A 300 ms limit, shown in the message as 0.3 seconds.
        QTest::newRow("no headers within the limit") << s.http("/bytes?stall=1")
                                                     << "The request timed out: no response within 0.3 seconds." << false
                                                     << 300 << "" << qint64(-1);
        QTest::newRow("the limit covers redirects") << s.http("/bytes?status=302&location=" + encoded("/bytes?stall=1"))
                                                    << "The request timed out: no response within 0.3 seconds." << false
                                                    << 300 << "" << qint64(-1);
        // These address rows fail before any request, so the file stays empty and the controls
        // stay untouched.
        QTest::newRow("empty address") << "" << "The archive address is empty." << false << 0 << "" << qint64(-1);
        QTest::newRow("relative address") << "updates/app.zip" << "The archive address \"updates/app.zip\" is not an absolute URI."
                                          << false << 0 << "" << qint64(-1);
        QTest::newRow("file scheme") << "file:///etc/hostname"
                                     << "The archive address \"file:///etc/hostname\" uses the scheme \"file\"; only http and https are supported."
                                     << false << 0 << "" << qint64(-1);
        QTest::newRow("malformed address") << "http://[::1/a.zip" << "The archive address \"http://[::1/a.zip\" is not a valid URI:*"
                                           << false << 0 << "" << qint64(-1);
        QTest::newRow("no host") << "http:///a.zip" << "The archive address \"http:///a.zip\" names no host." << false << 0 << ""
                                 << qint64(-1);
        // /dev/full opens for writing, but every write fails with "No space left on device".
        QTest::newRow("disk full") << s.http("/bytes?size=100000") << "No space left on device" << false << 0
                                   << "/dev/full" << qint64(-1);
    }

    void failures()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(bool, platformOnly);
        QFETCH(int, timeoutMs);
        QFETCH(QString, target);
        QFETCH(qint64, keptPrefix);
        const QString path = target.isEmpty() ? freshFile() : target;
        // A timeoutMs of 0 means the ordinary 100 s limit.
        auto handler = platformOnly ? PrepareHttpHandler() : trusted(timeoutMs ? std::chrono::milliseconds(timeoutMs) : 100s);
        const Outcome outcome = run(address, std::move(handler), path);

        QVERIFY(outcome.failure.has_value());
        QVERIFY2(!outcome.failure->trimmed().isEmpty(), "a failure carries a message");
        // A trailing '*' turns the expected message into a required beginning, for texts whose
        // details vary.
        if (message.endsWith(u'*'))
            QVERIFY2(outcome.failure->startsWith(message.chopped(1)), qPrintable(*outcome.failure));
        else
            QCOMPARE(*outcome.failure, message);

        // A fixed target such as /dev/full is not a file to inspect.
        if (!target.isEmpty())
            return;
        const QByteArray stored = readAll(path);
        // -1 means nothing was written: the fresh file stays empty, the bar never moved and the
        // label stayed blank.
        if (keptPrefix < 0) {
            QCOMPARE(stored, QByteArray());
            QVERIFY(outcome.reports.isEmpty());
            QCOMPARE(outcome.text, QString());
        } else {
            // What arrived before the break is in the file, and the controls show that much.
            QVERIFY2(stored.size() > 0 && stored.size() <= keptPrefix, qPrintable(QString::number(stored.size())));
            QCOMPARE(stored, pattern(stored.size()));
            // A chunked body announces no length, so no text is shown. Otherwise the text is the
            // stored share of 100000, for example 30000 bytes giving percentText(0.3).
            QCOMPARE(outcome.text, address.contains("chunked") ? QString() : percentText(double(stored.size()) / 100000.0));
        }
    }

    void cookiesStayWithTheirHandler()
    {
        const QString setter = _server->http("/bytes?size=1&setcookie=session=abc");
        const QString needer = _server->http("/bytes?size=1&cookie=session=abc");
        QCOMPARE(run(setter, trusted(), freshFile()).failure, std::nullopt);
        // A new handler starts without the first run's cookie, so the second request lacks it and
        // gets 403.
        const Outcome second = run(needer, trusted(), freshFile());
        QCOMPARE(second.failure, QStringLiteral("Response status code does not indicate success: 403 (Missing Cookie)."));
    }

    void closesTheConnectionOnEveryWayOut_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("fileTakesBytes");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("success") << "/bytes?size=10" << true << 0;
        // The server holds the rest of the body, so the connection is still open when the status
        // check fails.
        QTest::newRow("status check fails while the body waits") << "/bytes?status=404&size=100&hold=0" << true << 0;
        // Past the download's own buffer, so the file is written to while the rest of the body waits.
        QTest::newRow("file fails while the body waits") << "/bytes?size=100000&hold=70000" << false << 0;
        QTest::newRow("time limit") << "/bytes?stall=1" << true << 300;
    }

    void closesTheConnectionOnEveryWayOut()
    {
        QFETCH(QString, target);
        QFETCH(bool, fileTakesBytes);
        QFETCH(int, timeoutMs);
        // With /dev/full the first write fails, so the download ends while the body is still
        // arriving.
        const QString path = fileTakesBytes ? freshFile() : QStringLiteral("/dev/full");
        // The outcome is not checked here. Only whether the server saw the connection close
        // matters.
        run(_logged->http(target), trusted(timeoutMs ? std::chrono::milliseconds(timeoutMs) : 100s), path);
        // Finds the id of the connection that carried this target, or -1 until the server has
        // logged the request.
        const auto connectionOf = [&] {
            for (const QJsonObject& event : _logged->events())
                if (event.value("event").toString() == "request" && event.value("target").toString() == target)
                    return event.value("id").toInt();
            return -1;
        };
        const auto closed = [&](int id) {
            for (const QJsonObject& event : _logged->events())
                if (event.value("event").toString() == "closed" && event.value("id").toInt() == id)
                    return true;
            return false;
        };
        // The log comes from another process and arrives asynchronously, so the check polls while
        // running the event loop.
        QTRY_VERIFY(connectionOf() != -1);
        const int id = connectionOf();
        // Up to 10 s for the close to show in the log.
        QTRY_VERIFY_WITH_TIMEOUT(closed(id), 10000);
    }

    void progressTextFollowsTheUsersCulture_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("half");
        QTest::newRow("zh-CN") << QByteArray("zh_CN.UTF-8") << "50.00%";
        QTest::newRow("en-US") << QByteArray("en_US.UTF-8") << "50.00%";
        // German puts a comma and a no-break space before the sign, and Turkish puts the sign
        // first.
        QTest::newRow("de-DE") << QByteArray("de_DE.UTF-8") << QStringLiteral("50,00\u00A0%");
        QTest::newRow("tr-TR") << QByteArray("tr_TR.UTF-8") << "%50,00";
    }

    void progressTextFollowsTheUsersCulture()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, half);
        // LC_ALL is changed only around this run and restored afterwards, so later slots keep the
        // home culture set in initTestCase.
        const QByteArray home = qgetenv("LC_ALL");
        qputenv("LC_ALL", locale);
        // Half the announced length arrives, then the connection breaks: the text stays at half.
        const Outcome outcome = run(_server->http("/bytes?size=20000&cut=10000&chunk=10000"), trusted(), freshFile());
        qputenv("LC_ALL", home);
        QVERIFY(outcome.failure.has_value());
        QCOMPARE(outcome.text, half);
        QCOMPARE(outcome.value, 50);
    }

    void uiThreadStaysFreeDuringTheDownload()
    {
        int ticks = 0;
        // A 0 ms timer fires whenever the event loop is idle. Ticks during the 100 ms gaps between
        // pieces show the download does not block this thread.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(0);
        const Outcome outcome = run(_server->http("/bytes?size=3000&chunk=1000&delay=100"), trusted(), freshFile());
        QCOMPARE(outcome.failure, std::nullopt);
        QVERIFY(ticks > 0);
    }

private:
    QTemporaryDir _dir;
    // Counts the files made by freshFile and names the next one.
    int _files = 0;
    QList<QSslCertificate> _ca;
    // Serves every ordinary row, over plain http or https with a certificate for 127.0.0.1.
    std::unique_ptr<HttpServerProcess> _server;    // plain and TLS, certificate for 127.0.0.1
    std::unique_ptr<HttpServerProcess> _wrongHost; // TLS, certificate for wrong.invalid
    std::unique_ptr<HttpServerProcess> _logged;    // plain, reports requests and closed connections
    // Set once in initTestCase and used by the "nothing listening" row.
    quint16 _vacantPort = 0;
};

// Creates the application object and runs the private slots, with initTestCase first.
QTEST_MAIN(DownloadTest)
#include "DownloadTest.moc"
