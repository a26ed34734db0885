#pragma once

// A receiver on the local network, the protocols that drive one, and the
// package's failures.
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace beamlane {

enum class CastProtocol { chromecast, airplay, dlna };

// "chromecast", "airplay", "dlna".
QString name(CastProtocol protocol);
// "CastProtocol.chromecast" and so on.
QString toString(CastProtocol protocol);

// One receiver. Two devices are the same receiver when their ids are equal.
struct CastDevice {
    QString id;
    QString name;
    CastProtocol protocol = CastProtocol::chromecast;
    QHostAddress address;
    int port = 0;
    // Chromecast: the mDNS TXT attributes ("md" model, "fn" friendly name).
    // DLNA: the control URLs, "manufacturer" and "modelName".
    QMap<QString, QString> metadata;

    friend bool operator==(const CastDevice& a, const CastDevice& b) { return a.id == b.id; }

    // {"id", "name", "protocol", "address", "port", "metadata"} in this order
    // when written out.
    QJsonObject toJson() const;
    // The compact JSON text of toJson(), keys in the order above (QJsonObject
    // itself sorts them).
    QByteArray toJsonText() const;
    // "CastDevice(Lounge, CastProtocol.dlna, 192.168.1.5:1400)".
    QString toString() const;
};

// The package's failures, told apart by type.
class CastException : public std::exception {
public:
    explicit CastException(QString message, std::optional<QString> cause = std::nullopt);

    const QString& message() const { return message_; }
    const std::optional<QString>& cause() const { return cause_; }
    // "CastException: message" and " (cause: ...)" when there is one.
    virtual QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

protected:
    void refreshWhat() { what_ = toString().toStdString(); }

private:
    QString message_;
    std::optional<QString> cause_;
    std::string what_;
};

// A DLNA exchange that failed: an HTTP error, a time-out or a document fetch.
class ProtocolException : public CastException {
public:
    ProtocolException(CastProtocol protocol, QString message, std::optional<QString> cause = std::nullopt);
    CastProtocol protocol() const { return protocol_; }
    // "ProtocolException(dlna): message".
    QString toString() const override;

private:
    CastProtocol protocol_;
};

// A discovery provider whose platform browser was refused.
class DiscoveryException : public CastException {
public:
    using CastException::CastException;
};

// A receiver that rejects a load or never confirms it.
class MediaLoadFailedException : public CastException {
public:
    using CastException::CastException;
};

// A playback command that needs media on the receiver, given while it has
// none (its media ran out, or it was stopped): the receiver was not asked.
class NotPlayingException : public CastException {
public:
    using CastException::CastException;
};

// A receiver that cannot launch the media receiver application.
class DeviceUnreachableException : public CastException {
public:
    using CastException::CastException;
};

// A receiver's connection that failed before a session was up, and why; the
// message keeps the socket's or the parser's own words, for the log.
class ReceiverConnectionException : public CastException {
public:
    enum class Reason {
        refused,  // not accepted, or no way to the receiver
        silent,   // accepted, then nothing (or nothing that counts) within the limit
        garbled,  // bytes that break the protocol: no TLS, a frame over the cap
        lost,     // ended while the session was being set up
    };
    ReceiverConnectionException(Reason reason, QString message) : CastException(std::move(message)), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Misuse of a casting object (a forbidden state change, sending before
// connecting, commands without loaded media).
class CastStateError : public std::logic_error {
public:
    explicit CastStateError(const QString& message) : std::logic_error(message.toStdString()) {}
};

}  // namespace beamlane

Q_DECLARE_METATYPE(beamlane::CastDevice)
