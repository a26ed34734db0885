#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tavro {

// A value carried by a host channel: null, bool, 32- and 64-bit integers,
// double, string, byte array, list, or map (keys of any kind, in insertion
// order). The two integer widths stay apart on the wire.
class ChannelValue {
public:
    enum class Type { null, boolean, int32, int64, real, string, bytes, list, map };
    using List = std::vector<ChannelValue>;
    using Map = std::vector<std::pair<ChannelValue, ChannelValue>>;

    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool value) : v_(value) {}
    ChannelValue(qint32 value) : v_(value) {}
    ChannelValue(qint64 value) : v_(value) {}
    ChannelValue(double value) : v_(value) {}
    ChannelValue(QString value) : v_(std::move(value)) {}
    ChannelValue(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
    ChannelValue(QByteArray value) : v_(std::move(value)) {}
    ChannelValue(List value) : v_(std::move(value)) {}
    ChannelValue(Map value) : v_(std::move(value)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::null; }

    std::optional<bool> toBool() const;
    // Either integer width.
    std::optional<qint64> toInt() const;
    // A double, or an integer widened.
    std::optional<double> toDouble() const;
    std::optional<QString> toString() const;
    std::optional<QByteArray> toBytes() const;
    const List* list() const { return std::get_if<List>(&v_); }
    const Map* map() const { return std::get_if<Map>(&v_); }
    // The value under a string key of a map, or null when this is no map or
    // the key is missing.
    const ChannelValue* value(const QString& key) const;

    friend bool operator==(const ChannelValue&, const ChannelValue&) = default;

private:
    friend struct ChannelCodecAccess;
    std::variant<std::monostate, bool, qint32, qint64, double, QString, QByteArray, List, Map> v_;
};

}  // namespace tavro

Q_DECLARE_METATYPE(tavro::ChannelValue)
