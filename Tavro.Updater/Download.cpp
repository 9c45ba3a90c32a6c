// The download.
#include "Download.h"

#include <stdexcept>

namespace Tavro::Updater {

HttpHandler::HttpHandler() : _manager(std::make_unique<QNetworkAccessManager>()) {}
HttpHandler::~HttpHandler() = default;

std::unique_ptr<HttpHandler> PrepareHttpHandler() { return std::make_unique<HttpHandler>(); }

QCoro::Task<> DownloadZipFile(std::unique_ptr<HttpHandler>, QString, QString, Views::ProgressBar*, QLabel*)
{
    throw std::runtime_error("download not built yet");
    co_return;
}

} // namespace Tavro::Updater
