/*
 * Reads desktop settings over a private session-bus connection and turns the replies into plain
 * PortalValue trees. The constructor connects and subscribes to changes, so signals can arrive
 * before the first read has been answered. Reads go through one coroutine that checks the reply
 * and converts it, while signals pass through the same conversion and leave as changed(). The
 * decoders at the namespace level then strip variant layers and accept only the exact shape they
 * expect. The connection is released once, by close() or by the destructor.
 */
#include "player/core/theme/portal_settings_client.h"

#include <QCoro/QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

#include <cmath>

namespace tavro {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Consumes exactly one element from the argument. The recursive calls share its read position, so
// every begin needs its matching end before the next sibling can be read.
PortalValue fromArgument(const QDBusArgument& argument) {
    PortalValue out;
    switch (argument.currentType()) {
    case QDBusArgument::StructureType:
        out.kind = PortalValue::Kind::structure;
        argument.beginStructure();
        while (!argument.atEnd()) out.children.push_back(fromArgument(argument));
        argument.endStructure();
        return out;
    case QDBusArgument::ArrayType:
        out.kind = PortalValue::Kind::array;
        argument.beginArray();
        while (!argument.atEnd()) out.children.push_back(fromArgument(argument));
        argument.endArray();
        return out;
    case QDBusArgument::VariantType:
    case QDBusArgument::BasicType:
        // asVariant() reads one element: a value, or a variant of one.
        return PortalValue::fromDBus(argument.asVariant());
    default:
        // Maps and unknown kinds: skipped so the walk stays in step.
        argument.asVariant();
        return out;
    }
}

}  // namespace

PortalValue PortalValue::fromDBus(const QVariant& value) {
    PortalValue out;
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        out.kind = Kind::variant;
        out.children.push_back(fromDBus(value.value<QDBusVariant>().variant()));
        return out;
    }
    // QtDBus hands over structures such as "(ddd)" still marshalled, so they are walked by hand
    // rather than matched by type below.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) return fromArgument(value.value<QDBusArgument>());
    switch (value.typeId()) {
    case QMetaType::Double:
        out.kind = Kind::real;
        out.number = value.toDouble();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        out.kind = Kind::integer;
        out.number = value.toDouble();
        break;
    case QMetaType::QString:
        out.kind = Kind::text;
        out.text = value.toString();
        break;
    case QMetaType::Bool:
        out.kind = Kind::boolean;
        out.number = value.toBool() ? 1 : 0;
        break;
    default: break;
    }
    return out;
}

// Strips any number of single-child variants first, so "(ddd)" and "v(ddd)" decode alike. The
// members fill red, green and blue in turn: 0.2, 0.5 and 0.9 become 51, 128 and 230, giving
// 0xFF3380E6.
std::optional<quint32> decodePortalAccent(const PortalValue& value) {
    const PortalValue* v = &value;
    while (v->kind == PortalValue::Kind::variant && v->children.size() == 1) v = &v->children.front();
    if (v->kind != PortalValue::Kind::structure || v->children.size() != 3) return std::nullopt;
    quint32 argb = 0xFF000000u;
    int shift = 16;
    for (const PortalValue& member : v->children) {
        // Non-finite numbers are refused before the rounding, and the range check keeps each
        // channel within its eight bits.
        if (member.kind != PortalValue::Kind::real || !std::isfinite(member.number) || member.number < 0 ||
            member.number > 1)
            return std::nullopt;
        argb |= quint32(std::lround(member.number * 255)) << shift;
        shift -= 8;
    }
    return argb;
}

// Accepts integers only: a boolean true or the number 2 gives none.
std::optional<bool> decodePortalContrast(const PortalValue& value) {
    const PortalValue* v = &value;
    while (v->kind == PortalValue::Kind::variant && v->children.size() == 1) v = &v->children.front();
    if (v->kind != PortalValue::Kind::integer) return std::nullopt;
    if (v->number == 1) return true;
    if (v->number == 0) return false;
    return std::nullopt;
}

// The unique name keeps this connection apart from other clients', so closing one leaves the rest
// connected. connectionName_ must stay declared before bus_, whose initialiser uses it.
DBusPortalSettingsClient::DBusPortalSettingsClient()
    : connectionName_(QStringLiteral("tavro-portal-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
    if (!bus_.isConnected()) {
        const QDBusError error = bus_.lastError();
        // The destructor does not run when a constructor throws, so the name is released here,
        // after the error has been copied out.
        QDBusConnection::disconnectFromBus(connectionName_);
        open_ = false;
        throw PortalError(error.name(), error.message().isEmpty() ? QStringLiteral("no session bus") : error.message());
    }
    // Subscribes to every namespace and key; receivers of changed() must filter for the setting
    // they want.
    bus_.connect(service, path, settingsInterface, QStringLiteral("SettingChanged"), QStringLiteral("ssv"), this,
                 SLOT(onSettingChanged(QDBusMessage)));
}

DBusPortalSettingsClient::~DBusPortalSettingsClient() {
    if (open_) QDBusConnection::disconnectFromBus(connectionName_);
}

// Pings the bus daemon, not the portal, so success does not mean that a portal is running.
QCoro::Task<void> DBusPortalSettingsClient::connect() {
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusMessage reply = co_await bus_.asyncCall(ping);
    if (reply.type() == QDBusMessage::ErrorMessage) throw PortalError(reply.errorName(), reply.errorMessage());
}

// The strings are taken by value because the coroutine can outlive the caller's arguments.
QCoro::Task<PortalValue> DBusPortalSettingsClient::call(QString method, QString nameSpace, QString key) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, settingsInterface, method);
    message << nameSpace << key;
    const QDBusMessage reply = co_await bus_.asyncCall(message);
    if (reply.type() == QDBusMessage::ErrorMessage) throw PortalError(reply.errorName(), reply.errorMessage());
    // Requires a single variant as the reply. Anything else becomes a PortalError, so the
    // conversion below has an argument to read.
    if (reply.signature() != QLatin1String("v") || reply.arguments().isEmpty())
        throw PortalError(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"),
                          QStringLiteral("unexpected reply signature \"%1\"").arg(reply.signature()));
    co_return PortalValue::fromDBus(reply.arguments().constFirst());
}

QCoro::Task<PortalValue> DBusPortalSettingsClient::readOne() { return call(QStringLiteral("ReadOne")); }

QCoro::Task<PortalValue> DBusPortalSettingsClient::read() { return call(QStringLiteral("Read")); }

QCoro::Task<PortalValue> DBusPortalSettingsClient::readSetting(QString nameSpace, QString key) {
    // No rethrow from inside a handler: g++ 12 frees such an exception twice
    // in a coroutine. The failure is kept and thrown afterwards.
    std::optional<PortalValue> value;
    std::optional<PortalError> failure;
    try {
        value = co_await call(QStringLiteral("ReadOne"), nameSpace, key);
    } catch (const PortalError& e) {
        failure = e;
    }
    if (value) co_return *value;
    // Only an unknown method leads to the older call; any other error reaches the caller at once.
    // failure is set here, since value is empty only after the catch. The client must outlive this
    // task, which uses it again after suspending.
    if (!failure->unknownMethod()) throw PortalError(*failure);
    PortalValue older = co_await call(QStringLiteral("Read"), nameSpace, key);
    co_return older;
}

QCoro::Task<void> DBusPortalSettingsClient::close() {
    if (open_) {
        // Cleared first, so that a second close() or the destructor does not disconnect again.
        open_ = false;
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    co_return;
}

// Signals without exactly three arguments are dropped. The value keeps its variant layer, which
// the decoders strip.
void DBusPortalSettingsClient::onSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3) return;
    Q_EMIT changed(
        PortalSettingChange{arguments[0].toString(), arguments[1].toString(), PortalValue::fromDBus(arguments[2])});
}

}  // namespace tavro
