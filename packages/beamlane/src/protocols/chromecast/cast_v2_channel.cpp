#include "packages/beamlane/src/protocols/chromecast/cast_v2_channel.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/cast_device.h"

#include "player/foundation/async/signal_awaiter.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include <string>

namespace beamlane {

namespace castv2 {

QByteArray writeLength(std::uint32_t length) {
    QByteArray out(4, '\0');
    qToBigEndian(length, out.data());
    return out;
}

QByteArray frameMessage(const CastMessage& message) {
    const std::string encoded = message.SerializePartialAsString();
    if (encoded.size() > kMaxMessageBytes) {
        throw std::invalid_argument("Cast message is " + std::to_string(encoded.size()) +
                                    " bytes; CASTV2 allows at most " + std::to_string(kMaxMessageBytes));
    }
    return writeLength(std::uint32_t(encoded.size())) + QByteArray(encoded.data(), qsizetype(encoded.size()));
}

ParsedChunk MessageParser::parseMessages(const QByteArray& chunk) {
    ParsedChunk out;
    if (failed_) return out;
    buffer_.append(chunk);
    qsizetype at = 0;
    while (buffer_.size() - at >= 4) {
        const std::uint32_t length = qFromBigEndian<std::uint32_t>(buffer_.constData() + at);
        if (length > kMaxMessageBytes) {
            // Refused before anything is kept for it.
            failed_ = true;
            buffer_.clear();
            out.error = QStringLiteral("Cast frame announces %1 bytes; CASTV2 allows at most %2")
                            .arg(length)
                            .arg(kMaxMessageBytes);
            return out;
        }
        if (buffer_.size() - at < 4 + qsizetype(length)) break;
        CastMessage message;
        // Partial: received records are not checked for their required fields.
        if (message.ParsePartialFromArray(buffer_.constData() + at + 4, int(length))) out.messages.append(std::move(message));
        at += 4 + qsizetype(length);
    }
    buffer_.remove(0, at);
    return out;
}

}  // namespace castv2

namespace {
// How long a closing socket may take to hand over what was written to it.
constexpr std::chrono::seconds kCloseFlushLimit{3};
}  // namespace

CastV2Channel::CastV2Channel(QObject* parent, tavro::TimerFactory& timers, std::chrono::milliseconds connectLimit)
    : ChannelAdapter(parent), timers_(timers), connectLimit_(connectLimit) {}

CastV2Channel::~CastV2Channel() {
    for (QSslSocket* socket : {socket_, connecting_}) {
        if (!socket) continue;
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

namespace {

using Reason = ReceiverConnectionException::Reason;

// Why a connect that ended without encryption failed, from the socket's error.
Reason reasonOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return Reason::garbled;
    default:
        break;
    }
    return Reason::refused;
}

}  // namespace

QCoro::Task<void> CastV2Channel::connect(QString host, quint16 port) {
    if (socket_ || connecting_) throw CastStateError(QStringLiteral("Already connected."));
    QPointer<CastV2Channel> self(this);
    auto* socket = new QSslSocket(this);
    connecting_ = socket;
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(socket, &QSslSocket::encrypted, this, &CastV2Channel::handshakeSettled);
    QObject::connect(socket, &QSslSocket::errorOccurred, this, &CastV2Channel::handshakeSettled);
    QObject::connect(socket, &QSslSocket::disconnected, this, &CastV2Channel::handshakeSettled);
    // Receivers' certificates are self-signed; this socket alone ignores that.
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) {
        socket->ignoreSslErrors();
    });
    tavro::SignalAwaiter settled(this, &CastV2Channel::handshakeSettled, connectLimit_, timers_);
    socket->connectToHostEncrypted(host, port);
    const tavro::SignalWait outcome = co_await settled;
    if (!self) co_return;
    const bool cancelled = connecting_ != socket;
    connecting_ = nullptr;
    if (cancelled || outcome != tavro::SignalWait::emitted || !socket->isEncrypted()) {
        Reason reason = reasonOf(socket->error());
        QString error = socket->errorString();
        if (cancelled) {
            reason = Reason::lost;
            error = QStringLiteral("The connect was given up");
        } else if (outcome == tavro::SignalWait::timedOut) {
            reason = Reason::silent;
            error = QStringLiteral("No TLS handshake within %1 s").arg(connectLimit_.count() / 1000.0);
        }
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        throw ReceiverConnectionException(reason, error);
    }
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket_ = socket;
    parser_ = {};
    streamOpen_ = true;
    QObject::connect(socket, &QSslSocket::readyRead, this, &CastV2Channel::readAvailable);
    QObject::connect(socket, &QSslSocket::disconnected, this, &CastV2Channel::endStream);
    BEAMLANE_DEBUG() << "Chromecast: channel open to" << host << port;
    // Bytes that came with the handshake are read on the next turn, once the
    // session that awaited this connect listens: read now, a receiver's
    // first record (or a frame over the cap) reached nobody.
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &CastV2Channel::readAvailable, Qt::QueuedConnection);
}

void CastV2Channel::readAvailable() {
    if (!socket_ || !streamOpen_) return;
    QPointer<CastV2Channel> self(this);
    const castv2::ParsedChunk parsed = parser_.parseMessages(socket_->readAll());
    for (const CastMessage& message : parsed.messages) {
        if (!self || !streamOpen_) return;
        Q_EMIT messageReceived(message);
    }
    if (parsed.error && self && streamOpen_) {
        Q_EMIT messageStreamError(*parsed.error);
        if (self) endStream();
    }
}

void CastV2Channel::endStream() {
    if (!streamOpen_) return;
    streamOpen_ = false;
    Q_EMIT messageStreamEnded();
}

void CastV2Channel::sendMessage(const QString& destinationId, const QString& ns, const QString& payloadUtf8) {
    if (!socket_) throw CastStateError(QString::fromLatin1(castv2::kNotConnected));
    CastMessage message;
    message.set_protocol_version(CastMessage::CASTV2_1_0);
    message.set_source_id("sender-0");
    message.set_destination_id(destinationId.toStdString());
    message.set_namespace_(ns.toStdString());
    message.set_payload_type(CastMessage::STRING);
    message.set_payload_utf8(payloadUtf8.toStdString());
    socket_->write(castv2::frameMessage(message));
}

QCoro::Task<void> CastV2Channel::close() {
    if (QSslSocket* pending = std::exchange(connecting_, nullptr)) {
        // The connect notices on its next turn and fails; its connection is
        // cut now, not when the receiver gives up.
        pending->disconnect(this);
        pending->abort();
        Q_EMIT handshakeSettled();
    }
    if (QSslSocket* socket = std::exchange(socket_, nullptr)) {
        socket->disconnect(this);
        // Records written just before (the sender's CLOSE) still go out: the
        // socket flushes, then closes; a receiver that reads nothing more is
        // cut off after a while.
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            QTimer::singleShot(kCloseFlushLimit, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    }
    endStream();
    co_return;
}

}  // namespace beamlane
