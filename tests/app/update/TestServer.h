// A small HTTP/1.1 server on 127.0.0.1 for the in-process update tests: a fixed reply per path,
// 404 Not Found for any other, one request per connection. It runs on the test's own event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

// Replies are looked up by the exact path from the request line, query text included, so any path
// not passed to route() gets the 404 reply.
class TestServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
    };

    TestServer()
    {
        // Port 0 lets the system pick a free port, which url() reads back through serverPort().
        if (!_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("the test server cannot listen on 127.0.0.1");
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection in one go, since more than one can be queued before
            // this slot runs.
            while (QTcpSocket* socket = _server.nextPendingConnection())
                accept(socket);
        });
    }

    // Inserting again for the same path replaces the earlier reply.
    void route(const QByteArray& path, Reply reply) { _routes.insert(path, std::move(reply)); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }
    // The scheme, host and port with no path, to which tests append their own paths.
    QString base() const { return url(QString()); }
    int requests() const { return _requests; }

private:
    void accept(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request can arrive in pieces, so it is buffered per socket until the blank line
            // that ends the headers; a request body is never read.
            _pending[socket] += socket->readAll();
            const QByteArray& request = _pending[socket];
            if (!request.contains("\r\n\r\n"))
                return;
            // Counted once the headers are complete, whether the path is routed or not.
            ++_requests;
            const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
            // With no space in the request line, value(1) gives an empty path, which matches no
            // route and so gets the 404 reply.
            const QByteArray path = requestLine.value(1);
            _pending.remove(socket);
            const Reply reply = _routes.value(path, Reply{404, "Not Found", "not here"});
            socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n"
                          "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n"
                          "Connection: close\r\n\r\n" + reply.body);
            // The reply says Connection: close and the socket is closed after it; the disconnected
            // signal then deletes the socket through deleteLater.
            socket->disconnectFromHost();
        });
    }

    QTcpServer _server;
    QHash<QByteArray, Reply> _routes;
    QHash<QTcpSocket*, QByteArray> _pending;
    int _requests = 0;
};
