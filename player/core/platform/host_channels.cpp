/*
 * Words the outcome of a host call and the values it carries for log lines, and provides the
 * channel end that clients send through. Nothing here keeps state of its own; the text functions
 * depend only on their arguments.
 */
#include "player/core/platform/host_channels.h"

#include <QStringList>

namespace tavro {

QString hostCallError(const MethodResult& result, const QString& channel, const QString& method) {
    if (std::holds_alternative<MethodNoHandler>(result)) {
        return QStringLiteral("No handler for %1 on channel %2").arg(method, channel);
    }
    if (std::holds_alternative<MethodNotImplemented>(result)) {
        return QStringLiteral("%1 is not implemented on channel %2").arg(method, channel);
    }
    if (const auto* error = std::get_if<MethodError>(&result)) {
        return QStringLiteral("HostError(%1, %2)").arg(error->code, error->message);
    }
    return {};
}

// A null pointer, such as a failed map lookup, gives the same empty result as a value that is not
// a number.
std::optional<double> channelNumber(const ChannelValue* value) {
    return value ? value->toDouble() : std::nullopt;
}

// Lists and maps recurse, so nested values are written in full at any depth. The switch on type()
// is what justifies dereferencing each accessor's result unchecked.
QString channelValueText(const ChannelValue& value) {
    switch (value.type()) {
    case ChannelValue::Type::null:
        return QStringLiteral("null");
    case ChannelValue::Type::boolean:
        return *value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ChannelValue::Type::int32:
    case ChannelValue::Type::int64:
        return QString::number(*value.toInt());
    case ChannelValue::Type::real:
        // QString::number keeps six significant digits by default, so 1234567.0 reads as
        // 1.23457e+06.
        return QString::number(*value.toDouble());
    case ChannelValue::Type::string:
        return *value.toString();
    case ChannelValue::Type::bytes:
        return QStringLiteral("<%1 bytes>").arg(value.toBytes()->size());
    case ChannelValue::Type::list: {
        QStringList parts;
        for (const auto& item : *value.list()) parts << channelValueText(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case ChannelValue::Type::map: {
        QStringList parts;
        for (const auto& [key, item] : *value.map()) parts << channelValueText(key) + QStringLiteral(": ") + channelValueText(item);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return {};
}

const Provider<ChannelEnd*> hostChannelEndProvider{
    "hostChannelEndProvider", [](Ref) { return &processChannelMessenger().app(); }};

}  // namespace tavro
