// The download of the update archive into a file, with progress in the update view.
#pragma once

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkRequest;
class QUrl;

namespace Tavro::Updater {

namespace Core { class File; }
namespace Views { class ProgressBar; }

// The HTTP handler of one download: a cookie store of its own, the platform's validation of
// server certificates, redirects followed by DownloadZipFile itself, bodies kept as received.
class HttpHandler {
public:
    HttpHandler();
    ~HttpHandler();
    HttpHandler(const HttpHandler&) = delete;
    HttpHandler& operator=(const HttpHandler&) = delete;

    QNetworkAccessManager& manager() { return *_manager; }

    // The limit from the start of a request to the final response's headers, redirects included.
    std::chrono::milliseconds timeout() const { return _timeout; }
    void setTimeout(std::chrono::milliseconds limit) { _timeout = limit; }

    // Trusts these roots as well as the platform's: lets tests serve TLS with a private CA.
    void addCaCertificates(const QList<QSslCertificate>& certificates);

    // A GET for url as this handler sends it.
    QNetworkRequest request(const QUrl& url) const;

private:
    std::unique_ptr<QNetworkAccessManager> _manager; // owns the cookie jar
    std::chrono::milliseconds _timeout;
    QList<QSslCertificate> _extraCaCertificates;
};

std::unique_ptr<HttpHandler> PrepareHttpHandler();

// Downloads address into file, an empty file open for writing, which stays open; reports the
// fraction done in progressP and progress. Fails with the message the user reads: the HTTP
// client's, the file system's, or the status check's.
QCoro::Task<> DownloadZipFile(std::unique_ptr<HttpHandler> handler, QString address, Core::File& file,
                              Views::ProgressBar* progress, QLabel* progressP);

} // namespace Tavro::Updater
