#pragma once

// A "receiver" (on 127.0.0.1 unless told another address) that only passes
// for a cast device: it takes each connection (with TLS or without) and
// then says nothing, or answers at once with `answer` (bytes that are not
// TLS, a frame over the cap). It counts the connections it took and the
// ones that ended.
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tavro::test {

// A TLS server's configuration with a throwaway self-signed certificate that
// openssl makes in `dir`; none when openssl cannot.
inline std::optional<QSslConfiguration> selfSignedServerConfiguration(const QTemporaryDir& dir) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=receiver", "-keyout",
                   dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return std::nullopt;
    QFile key(dir.filePath("key.pem"));
    QFile cert(dir.filePath("cert.pem"));
    if (!key.open(QIODevice::ReadOnly) || !cert.open(QIODevice::ReadOnly)) return std::nullopt;
    QSslConfiguration config;
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    config.setLocalCertificate(QSslCertificate(cert.readAll()));
    return config;
}

struct HostileReceiver {
    // Sent at once on each connection (after the handshake with TLS).
    QByteArray answer;
    int accepted = 0;
    int closed = 0;

    // Plain TCP, or with `tls` the TLS handshake first (a throwaway
    // certificate; false when openssl cannot make one).
    bool start(const QHostAddress& address = QHostAddress::LocalHost, bool tls = false) {
        if (tls) {
            const std::optional<QSslConfiguration> config = selfSignedServerConfiguration(dir_);
            if (!config) return false;
            auto secure = std::make_unique<QSslServer>();
            secure->setSslConfiguration(*config);
            server_ = std::move(secure);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            QTcpSocket* socket = server_->nextPendingConnection();
            ++accepted;
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++closed; });
            if (!answer.isEmpty()) socket->write(answer);
        });
        return server_->listen(address, 0);
    }
    quint16 port() const { return server_ ? server_->serverPort() : 0; }

    // What a receiver that does not speak TLS might send first.
    static QByteArray notTls() {
        return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n" + QByteArray(64, '\x17');
    }
    // A frame announced at 70,000 bytes, far over the 64 KiB a record may
    // have, and none of them sent.
    static QByteArray oversizedFrame() { return QByteArray::fromHex("00011170"); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QTcpServer> server_;
};

}  // namespace tavro::test
