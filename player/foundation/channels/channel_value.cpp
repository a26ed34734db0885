/*
 * Typed reads of a channel value: a read that does not fit the held alternative answers nullopt or
 * null instead of throwing, and only integers convert, to qint64 or double.
 */
#include "player/foundation/channels/channel_value.h"

namespace tavro {

std::optional<bool> ChannelValue::toBool() const {
    if (auto b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<qint64> ChannelValue::toInt() const {
    if (auto i = std::get_if<qint32>(&v_)) return *i;
    if (auto i = std::get_if<qint64>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> ChannelValue::toDouble() const {
    if (auto d = std::get_if<double>(&v_)) return *d;
    // A 64-bit integer beyond 2^53 may be rounded here.
    if (auto i = toInt()) return double(*i);
    return std::nullopt;
}

std::optional<QString> ChannelValue::toString() const {
    if (auto s = std::get_if<QString>(&v_)) return *s;
    return std::nullopt;
}

std::optional<QByteArray> ChannelValue::toBytes() const {
    if (auto b = std::get_if<QByteArray>(&v_)) return *b;
    return std::nullopt;
}

const ChannelValue* ChannelValue::value(const QString& key) const {
    const Map* entries = map();
    if (!entries) return nullptr;
    // Non-string keys are skipped and the first match wins. The result points into this value, so
    // it must not outlive it.
    for (const auto& [k, v] : *entries)
        if (auto s = std::get_if<QString>(&k.v_); s && *s == key) return &v;
    return nullptr;
}

}  // namespace tavro
