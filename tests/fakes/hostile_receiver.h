#pragma once

// A "receiver" (on 127.0.0.1 unless told another address) that only passes for a cast device: it takes
// each connection and then says nothing, or answers at once with `answer`
// (bytes that are not TLS). It counts the connections it took and the ones
// that ended.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tavro::test {

struct HostileReceiver {
    QByteArray answer;
    QTcpServer server;
    int accepted = 0;
    int closed = 0;

    bool start(const QHostAddress& address = QHostAddress::LocalHost) {
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            ++accepted;
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++closed; });
            if (!answer.isEmpty()) socket->write(answer);
        });
        return server.listen(address, 0);
    }
    quint16 port() const { return server.serverPort(); }

    // What a receiver that does not speak TLS might send first.
    static QByteArray notTls() {
        return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n" + QByteArray(64, '\x17');
    }
};

}  // namespace tavro::test
