#pragma once

// The Chromecast transport: one TLS connection carrying CastMessage records,
// each behind a 4-byte big-endian length, both ways. It knows nothing of
// namespaces or JSON.
#include "packages/beamlane/src/protocols/chromecast/cast_channel.pb.h"

#include "player/foundation/async/clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <stdexcept>

class QSslSocket;

namespace beamlane {

using CastMessage = extensions::api::cast_channel::CastMessage;

namespace castv2 {

// The most bytes one encoded record may have, either way.
inline constexpr std::uint32_t kMaxMessageBytes = 65536;
inline constexpr const char* kNotConnected = "Not connected. Call connect() first.";
// How long the connection and its TLS handshake may take together: a
// receiver that takes the connection and then says nothing is given up on,
// as a launch or a load that goes unanswered is.
inline constexpr std::chrono::seconds kConnectLimit{15};

// The 4 prefix bytes of `length` (300 gives 00 00 01 2C).
QByteArray writeLength(std::uint32_t length);
// The framed bytes of one record; an encoding over 65536 bytes throws
// std::invalid_argument and nothing is produced.
QByteArray frameMessage(const CastMessage& message);

// What one chunk gave: the records it completed, then the error that ended
// the stream, if it did.
struct ParsedChunk {
    QList<CastMessage> messages;
    std::optional<QString> error;
};

// Cuts records out of the received bytes, whatever the chunks. A body that
// does not decode is dropped; a length over 65536 ends the stream with an
// error before anything is kept for it, and the parser takes nothing more.
class MessageParser {
public:
    ParsedChunk parseMessages(const QByteArray& chunk);
    bool failed() const { return failed_; }

private:
    QByteArray buffer_;
    bool failed_ = false;
};

}  // namespace castv2

// What the Chromecast session talks to: the channel itself, or a test double.
class ChannelAdapter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Completes once the TLS handshake is done and messages flow.
    virtual QCoro::Task<void> connect(QString host, quint16 port) = 0;
    // Queues one record; records leave in call order.
    virtual void sendMessage(const QString& destinationId, const QString& ns, const QString& payloadUtf8) = 0;
    virtual QCoro::Task<void> close() = 0;

Q_SIGNALS:
    // Records that arrive after a receiver connected, in arrival order.
    void messageReceived(const beamlane::CastMessage& message);
    // A malformed byte stream; messageStreamEnded follows.
    void messageStreamError(const QString& error);
    // The connection ended or the channel was closed.
    void messageStreamEnded();
};

class CastV2Channel : public ChannelAdapter {
    Q_OBJECT
public:
    explicit CastV2Channel(QObject* parent = nullptr, tavro::TimerFactory& timers = tavro::TimerFactory::system(),
                           std::chrono::milliseconds connectLimit = castv2::kConnectLimit);
    ~CastV2Channel() override;

    // The receiver's certificate is accepted whatever it is: receivers present
    // self-signed ones. This holds for this socket alone. Fails with a
    // ReceiverConnectionException that keeps the socket's error text: refused
    // (also unreachable), garbled (the handshake failed: the receiver does
    // not speak TLS), silent (no handshake within the connect limit), lost
    // (`close` while connecting). Nothing of a failed connect stays open.
    QCoro::Task<void> connect(QString host, quint16 port) override;
    // Throws CastStateError "Not connected. Call connect() first." without a
    // connection, std::invalid_argument for a record over 65536 bytes.
    void sendMessage(const QString& destinationId, const QString& ns, const QString& payloadUtf8) override;
    // Also ends a connect under way: its connection closes at once.
    QCoro::Task<void> close() override;

    bool isConnected() const { return socket_ != nullptr; }

Q_SIGNALS:
    void handshakeSettled();

private:
    void readAvailable();
    void endStream();

    tavro::TimerFactory& timers_;
    std::chrono::milliseconds connectLimit_;
    QSslSocket* socket_ = nullptr;
    // The socket of a connect still under way, which `close` aborts.
    QSslSocket* connecting_ = nullptr;
    castv2::MessageParser parser_;
    bool streamOpen_ = false;
};

}  // namespace beamlane
