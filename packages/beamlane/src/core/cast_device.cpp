/*
 * Turns receivers and failures into text: protocol names feed both the JSON and the readable
 * forms, and an exception's toString() feeds the string that what() returns. That string is
 * stored, so a constructor has to refresh it once its fields are set.
 */
#include "packages/beamlane/src/core/cast_device.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace beamlane {

QString name(CastProtocol protocol) {
    switch (protocol) {
        case CastProtocol::chromecast: return QStringLiteral("chromecast");
        case CastProtocol::airplay: return QStringLiteral("airplay");
        case CastProtocol::dlna: return QStringLiteral("dlna");
    }
    return {};
}

QString toString(CastProtocol protocol) { return QStringLiteral("CastProtocol.") + name(protocol); }

QJsonObject CastDevice::toJson() const {
    QJsonObject meta;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) meta.insert(it.key(), it.value());
    // Inside the struct, the member name hides the free function, hence beamlane::name.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("protocol"), beamlane::name(protocol)},
                       {QStringLiteral("address"), address.toString()},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("metadata"), meta}};
}

namespace {

QByteArray jsonString(const QString& text) {
    // A one-element array is the shortest way to get Qt's string escaping.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets and keeps the quotes: ["Lounge"] becomes "Lounge".
    return array.mid(1, array.size() - 2);
}

}  // namespace

// Joined by hand to fix the key order; the keys inside metadata still come out sorted.
QByteArray CastDevice::toJsonText() const {
    QByteArray out = "{\"id\":" + jsonString(id) + ",\"name\":" + jsonString(name) +
                     ",\"protocol\":" + jsonString(beamlane::name(protocol)) +
                     ",\"address\":" + jsonString(address.toString()) + ",\"port\":" + QByteArray::number(port) +
                     ",\"metadata\":";
    out += QJsonDocument(toJson().value(QStringLiteral("metadata")).toObject()).toJson(QJsonDocument::Compact);
    out += '}';
    return out;
}

QString CastDevice::toString() const {
    // The several-argument arg fills all places in one pass, so a device name containing "%2" is
    // not expanded itself.
    return QStringLiteral("CastDevice(%1, %2, %3:%4)")
        .arg(name, beamlane::toString(protocol), address.toString(), QString::number(port));
}

CastException::CastException(QString message, std::optional<QString> cause)
    : message_(std::move(message)), cause_(std::move(cause)) {
    refreshWhat();
}

QString CastException::toString() const {
    QString text = QStringLiteral("CastException: ") + message_;
    if (cause_) text += QStringLiteral(" (cause: ") + *cause_ + QLatin1Char(')');
    return text;
}

ProtocolException::ProtocolException(CastProtocol protocol, QString message, std::optional<QString> cause)
    : CastException(std::move(message), std::move(cause)), protocol_(protocol) {
    // While the base constructor runs, the virtual toString() is still CastException's, so what()
    // would keep the "CastException: " wording without this second call, made once protocol_ is
    // set.
    refreshWhat();
}

// Leaves the cause out of the text; it stays available through cause().
QString ProtocolException::toString() const {
    return QStringLiteral("ProtocolException(") + name(protocol_) + QStringLiteral("): ") + message();
}

}  // namespace beamlane
