// Runs tests/support/http_server.py as a child process for in-process Qt tests: starts it, reads
// its ports, collects its event log, and makes test certificates with it.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

#ifndef TAVRO_PYTHON
#error "TAVRO_PYTHON must name the Python 3 interpreter"
#endif
#ifndef TAVRO_HTTP_SERVER
#error "TAVRO_HTTP_SERVER must name tests/support/http_server.py"
#endif

namespace Tavro::Testing {

class HttpServerProcess {
public:
    // arguments: http_server.py's own (--https CERT KEY, --root DIR, --log); it ends with us.
    explicit HttpServerProcess(QStringList arguments = {})
    {
        _process.setProgram(QStringLiteral(TAVRO_PYTHON));
        _process.setArguments(QStringList{QStringLiteral(TAVRO_HTTP_SERVER), QStringLiteral("--until-eof")} + arguments);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        if (!_process.waitForStarted(30000))
            throw std::runtime_error("the test server did not start: " + _process.errorString().toStdString());
        const QJsonObject ports = QJsonDocument::fromJson(nextLine(30000)).object();
        _http = ports.value(QStringLiteral("http")).toInt(0);
        _https = ports.value(QStringLiteral("https")).toInt(0);
    }

    ~HttpServerProcess()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    HttpServerProcess(const HttpServerProcess&) = delete;
    HttpServerProcess& operator=(const HttpServerProcess&) = delete;

    int httpPort() const { return _http; }
    int httpsPort() const { return _https; }
    QString http(const QString& target) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(_http).arg(target); }
    QString https(const QString& target) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(_https).arg(target); }

    // The event lines printed so far (with --log), each a JSON object.
    QList<QJsonObject> events()
    {
        _process.waitForReadyRead(0);
        while (_process.canReadLine())
            _events.append(QJsonDocument::fromJson(_process.readLine()).object());
        return _events;
    }

    // Writes the private test CA and its certificates into folder (see http_server.py make-certs).
    static void makeCertificates(const QString& folder)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        openssl.start(QStringLiteral(TAVRO_PYTHON),
                      {QStringLiteral(TAVRO_HTTP_SERVER), QStringLiteral("make-certs"), folder});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("the test certificates could not be made");
    }

private:
    QByteArray nextLine(int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!_process.canReadLine()) {
            if (deadline.hasExpired() || !_process.waitForReadyRead(int(deadline.remainingTime())))
                throw std::runtime_error("the test server printed no ports");
        }
        return _process.readLine();
    }

    QProcess _process;
    QList<QJsonObject> _events;
    int _http = 0;
    int _https = 0;
};

} // namespace Tavro::Testing
