// The download of the update archive into a file, with progress in the update view.
#pragma once

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QString>

#include <memory>

namespace Tavro::Updater {

namespace Views { class ProgressBar; }

// The HTTP handler of one download: its own cookie store, platform TLS validation, redirects.
class HttpHandler {
public:
    HttpHandler();
    ~HttpHandler();
    QNetworkAccessManager& manager() { return *_manager; }

private:
    std::unique_ptr<QNetworkAccessManager> _manager;
};

std::unique_ptr<HttpHandler> PrepareHttpHandler();

// Downloads address into filePath; reports the fraction done in progressP and progress.
QCoro::Task<> DownloadZipFile(std::unique_ptr<HttpHandler> handler, QString address, QString filePath,
                              Views::ProgressBar* progress, QLabel* progressP);

} // namespace Tavro::Updater
