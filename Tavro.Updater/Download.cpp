// The download of the update archive: one GET through the handler, redirects followed here, the
// status checked, the body copied to the file in reads of 8 KiB with progress after each write.
#include "Download.h"

#include "File.h"
#include "PercentFormat.h"
#include "Views/ProgressBar.h"

#include <QCoreApplication>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <coroutine>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Tavro::Updater {

using namespace std::chrono_literals;

namespace {

constexpr qint64 copyBufferSize = 8192;
// What the network layer may hold of the body ahead of the file: the body is never held whole,
// also when the disk is slower than the network. Much less makes the network thread and the UI
// thread wake each other for every few reads.
constexpr qint64 readAheadLimit = 1024 * 1024;
// The copy loop resumes once this much of the body is waiting, not at every arrival: over TLS Qt
// hands the body over in pieces of 4 KiB, and each resumption that drains the reply also sends
// the network thread a note that the buffer was freed. Well below readAheadLimit, which the
// network thread stops at until the reply is drained.
constexpr qint64 resumeBatch = 256 * 1024;
// A smaller batch is taken once it has waited this long, so that a slow transfer still shows
// its progress smoothly.
constexpr auto resumeDelay = 15ms;
// Bytes gathered before one write to the file: a system call per 8 KiB read costs more than the
// copy itself.
constexpr qint64 fileBufferSize = 64 * 1024;
constexpr int maxRedirects = 50;

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// Resumes the coroutine waiting on it once one of the watched signals fires and its gate, when it
// has one, lets it through. The resumption is posted to the UI thread's queue rather than run
// inside the emission, so every wait gives the dispatcher its turn and the continuation may
// delete the object whose signal woke it.
class Wake {
public:
    Wake() = default;
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    ~Wake()
    {
        for (const QMetaObject::Connection& connection : _connections)
            QObject::disconnect(connection);
    }

    template <typename Sender, typename Signal>
    void watch(const Sender* sender, Signal signal)
    {
        _connections.push_back(QObject::connect(sender, signal, [this] { fire(); }));
    }

    // Checked at every signal while a coroutine waits: it stays asleep while the gate says no.
    void gate(std::function<bool()> open) { _gate = std::move(open); }

    auto operator co_await()
    {
        struct Awaiter {
            Wake& wake;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiting) noexcept { wake._waiting = waiting; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    void fire()
    {
        if (!_waiting || (_gate && !_gate()))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting = std::exchange(_waiting, {})] { waiting.resume(); },
            Qt::QueuedConnection);
    }

    std::vector<QMetaObject::Connection> _connections;
    std::function<bool()> _gate;
    std::coroutine_handle<> _waiting;
};

// Replies are deleted directly: Wake guarantees that no signal of theirs is being emitted then.
struct AbortAndDelete {
    void operator()(QNetworkReply* reply) const
    {
        reply->abort();
        delete reply;
    }
};
using Reply = std::unique_ptr<QNetworkReply, AbortAndDelete>;

bool isHttpScheme(const QUrl& url) { return url.scheme() == u"http" || url.scheme() == u"https"; }

QUrl archiveUrl(const QString& address)
{
    if (address.isEmpty())
        fail(QStringLiteral("The archive address is empty."));
    const QUrl url(address);
    if (!url.isValid())
        fail(QStringLiteral("The archive address \"%1\" is not a valid URI: %2").arg(address, url.errorString()));
    if (url.isRelative())
        fail(QStringLiteral("The archive address \"%1\" is not an absolute URI.").arg(address));
    if (!isHttpScheme(url))
        fail(QStringLiteral("The archive address \"%1\" uses the scheme \"%2\"; only http and https are supported.")
                 .arg(address, url.scheme()));
    if (url.host().isEmpty())
        fail(QStringLiteral("The archive address \"%1\" names no host.").arg(address));
    return url;
}

int statusCode(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool hasHeaders(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Where a redirect response sends the next request, or nothing when it is not followed: not a
// redirect status, no usable Location, or a step down from https to http.
std::optional<QUrl> redirectTarget(const QNetworkReply& reply, const QUrl& from)
{
    const int status = statusCode(reply);
    if (!((status >= 300 && status <= 303) || status == 307 || status == 308))
        return std::nullopt;
    const QByteArray location = reply.rawHeader("Location");
    if (location.isEmpty())
        return std::nullopt;
    const QUrl target = from.resolved(QUrl(QString::fromUtf8(location)));
    if (!target.isValid() || !isHttpScheme(target) || target.host().isEmpty())
        return std::nullopt;
    if (from.scheme() == u"https" && target.scheme() == u"http")
        return std::nullopt;
    return target;
}

QString timeoutMessage(std::chrono::milliseconds limit)
{
    return QStringLiteral("The request timed out: no response within %1 seconds.")
        .arg(QString::number(double(limit.count()) / 1000.0));
}

// Sends the GET and follows redirects until the final response's headers are in; the body is not
// read here. The time limit covers all of it.
QCoro::Task<Reply> receiveHeaders(HttpHandler& handler, QUrl url)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(handler.timeout());
    for (int redirects = 0;; ++redirects) {
        Reply reply(handler.manager().get(handler.request(url)));
        reply->setReadBufferSize(readAheadLimit);
        Wake wake;
        wake.watch(reply.get(), &QNetworkReply::metaDataChanged);
        wake.watch(reply.get(), &QNetworkReply::finished);
        wake.watch(&deadline, &QTimer::timeout);
        while (!hasHeaders(*reply)) {
            if (reply->isFinished())
                fail(reply->errorString());
            if (!deadline.isActive())
                fail(timeoutMessage(handler.timeout()));
            co_await wake;
        }
        if (redirects == maxRedirects)
            co_return reply;
        const std::optional<QUrl> next = redirectTarget(*reply, url);
        if (!next)
            co_return reply;
        url = *next;
    }
}

void checkStatus(const QNetworkReply& reply)
{
    const int status = statusCode(reply);
    if (status >= 200 && status <= 299)
        return;
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (reason.trimmed().isEmpty())
        fail(QStringLiteral("Response status code does not indicate success: %1.").arg(status));
    fail(QStringLiteral("Response status code does not indicate success: %1 (%2).").arg(status).arg(reason));
}

qint64 contentLength(const QNetworkReply& reply)
{
    bool ok = false;
    const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

// The temporary file, written through the handle that created it (never opened again by its
// name), through a buffer of its own. Bytes still in the buffer when the download fails are
// written when this object goes, so the file keeps everything that was copied before the failure.
class ArchiveFile {
public:
    explicit ArchiveFile(Core::File& file) : _file(file), _buffer(new char[fileBufferSize]) {}

    ~ArchiveFile()
    {
        if (_used > 0) {
            try {
                put(_buffer.get(), _used);
            } catch (const std::exception&) {
                // on a way out by failure: the failure already has its message
            }
        }
    }

    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    void write(const char* data, qint64 size)
    {
        if (_used + size > fileBufferSize)
            flush();
        if (size >= fileBufferSize) {
            put(data, size);
            return;
        }
        std::memcpy(_buffer.get() + _used, data, size_t(size));
        _used += size;
    }

    // Writes out what the buffer holds; the file stays open for the extraction.
    void close() { flush(); }

private:
    void put(const char* data, qint64 size)
    {
        _file.write({reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
    }

    void flush()
    {
        const qint64 used = std::exchange(_used, 0);
        if (used > 0)
            put(_buffer.get(), used);
    }

    Core::File& _file;
    std::unique_ptr<char[]> _buffer;
    qint64 _used = 0;
};

// The text that ProgressP shows for a fraction. The culture's formatter runs only when the
// two-decimal value changes, which most 8 KiB steps of a large download do not do.
class ProgressText {
public:
    const QString& operator()(double fraction)
    {
        std::string key = std::isfinite(fraction) ? Core::percentDigits(fraction) : std::string();
        if (std::signbit(fraction))
            key.insert(0, 1, '-');
        if (key.empty() || key != _key || _text.isNull()) {
            _text = QString::fromStdU16String(_format.format(fraction));
            _key = std::move(key);
        }
        return _text;
    }

private:
    const Core::PercentFormat _format;
    std::string _key;
    QString _text;
};

} // namespace

HttpHandler::HttpHandler() : _manager(std::make_unique<QNetworkAccessManager>()), _timeout(100s)
{
    _manager->setCookieJar(new QNetworkCookieJar(_manager.get()));
}

HttpHandler::~HttpHandler() = default;

void HttpHandler::addCaCertificates(const QList<QSslCertificate>& certificates)
{
    _extraCaCertificates += certificates;
}

QNetworkRequest HttpHandler::request(const QUrl& url) const
{
    QNetworkRequest request(url);
    // Redirects are followed by DownloadZipFile, which counts them and refuses https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Without an Accept-Encoding of our own, Qt asks for compression and decodes the body; the
    // archive must reach the file exactly as the server sent it.
    request.setRawHeader("Accept-Encoding", "identity");
    // HTTP/1.1 only. Qt 6.4's HTTP/2 grants the server a new window for every frame as it arrives,
    // not as the reply is read, and ignores the reply's read-buffer bound: when the file falls
    // behind, the rest of the body piles up in memory (well over 100 MiB for a 1 GiB body even on
    // a fast disk). Over HTTP/1.1 the bound holds and TCP slows the server down instead.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!_extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(_extraCaCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

std::unique_ptr<HttpHandler> PrepareHttpHandler() { return std::make_unique<HttpHandler>(); }

QCoro::Task<> DownloadZipFile(std::unique_ptr<HttpHandler> handler, QString address, Core::File& file,
                              Views::ProgressBar* progress, QLabel* progressP)
{
    // Locals close in reverse order on every way out: the file, then the response, then the
    // client with its handler.
    const QUrl url = archiveUrl(address);
    Reply response = co_await receiveHeaders(*handler, url);
    checkStatus(*response);
    const qint64 totalSize = contentLength(*response);
    const bool sizeKnown = totalSize != -1;

    ArchiveFile archive(file);
    ProgressText progressText;
    QTimer batchDelay;
    batchDelay.setSingleShot(true);
    Wake wake;
    wake.watch(response.get(), &QNetworkReply::readyRead);
    wake.watch(response.get(), &QNetworkReply::finished);
    wake.watch(&batchDelay, &QTimer::timeout);
    wake.gate([&response, &batchDelay] {
        const qint64 waiting = response->bytesAvailable();
        return response->isFinished() || waiting >= resumeBatch || (waiting > 0 && !batchDelay.isActive());
    });
    const std::unique_ptr<char[]> buffer(new char[copyBufferSize]);
    qint64 received = 0;
    for (;;) {
        const qint64 read = response->read(buffer.get(), copyBufferSize);
        if (read <= 0) {
            if (!response->isFinished()) {
                batchDelay.start(resumeDelay);
                co_await wake;
                continue;
            }
            if (response->bytesAvailable() > 0)
                continue;
            if (response->error() != QNetworkReply::NoError)
                fail(response->errorString());
            break;
        }
        archive.write(buffer.get(), read);
        received += read;
        if (sizeKnown) {
            const double fraction = double(received) / double(totalSize);
            progressP->setText(progressText(fraction));
            progress->setValue(fraction * 100.0);
        }
    }
    archive.close();
}

} // namespace Tavro::Updater
