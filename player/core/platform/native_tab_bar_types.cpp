#include "player/core/platform/native_tab_bar_types.h"

#include "player/core/platform/host_channels.h"

namespace tavro {

namespace {

ChannelValue optionalText(const std::optional<QString>& value) {
    return value ? ChannelValue(*value) : ChannelValue();
}

QString numberText(double value) { return QString::number(value); }

}  // namespace

std::optional<NativeInsets> NativeInsets::fromChannel(const ChannelValue& value) {
    if (auto number = value.toDouble()) return NativeInsets{0, 0, *number, 0, false};
    if (!value.map()) return std::nullopt;
    const auto top = channelNumber(value.value(QStringLiteral("top")));
    const auto leading = channelNumber(value.value(QStringLiteral("leading")));
    const auto bottom = channelNumber(value.value(QStringLiteral("bottom")));
    if (!top || !leading || !bottom) return std::nullopt;
    const ChannelValue* chrome = value.value(QStringLiteral("chromeLeading"));
    bool hasChrome = false;
    for (const auto& [key, entry] : *value.map()) {
        if (key.toString() == QStringLiteral("chromeLeading")) hasChrome = true;
    }
    return NativeInsets{*top, *leading, *bottom, channelNumber(chrome).value_or(0), hasChrome};
}

QString NativeInsets::toString() const {
    return QStringLiteral("NativeInsets(top: ") + numberText(top) + QStringLiteral(", leading: ") + numberText(leading) +
           QStringLiteral(", bottom: ") + numberText(bottom) + QStringLiteral(", chromeLeading: ") +
           numberText(chromeLeading) + QStringLiteral(", reportsChrome: ") +
           (reportsChrome ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")");
}

ChannelValue NativeTab::toChannel() const {
    return ChannelValue::Map{{QStringLiteral("id"), id},
                             {QStringLiteral("title"), title},
                             {QStringLiteral("symbol"), symbol},
                             {QStringLiteral("badge"), optionalText(badge)},
                             {QStringLiteral("enabled"), enabled}};
}

ChannelValue NativeAccessory::toChannel() const {
    return ChannelValue::Map{{QStringLiteral("title"), title},
                             {QStringLiteral("subtitle"), optionalText(subtitle)},
                             {QStringLiteral("artwork"), optionalText(artwork)},
                             {QStringLiteral("symbol"), optionalText(symbol)},
                             {QStringLiteral("playing"), playing ? ChannelValue(*playing) : ChannelValue()}};
}

QString NativeAccessory::toString() const {
    auto text = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); };
    return QStringLiteral("NativeAccessory({title: ") + title + QStringLiteral(", subtitle: ") + text(subtitle) +
           QStringLiteral(", artwork: ") + text(artwork) + QStringLiteral(", symbol: ") + text(symbol) +
           QStringLiteral(", playing: ") +
           (playing ? (*playing ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null")) +
           QStringLiteral("})");
}

ChannelValue NativeSidebarItem::toChannel() const {
    return ChannelValue::Map{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("badge"), optionalText(badge)},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("kind"),
         kind == NativeSidebarItemKind::action ? QStringLiteral("action") : QStringLiteral("destination")},
        {QStringLiteral("inTabBar"), inTabBar}};
}

ChannelValue NativeSidebarSection::toChannel() const {
    ChannelValue::List list;
    list.reserve(items.size());
    for (const auto& item : items) list.push_back(item.toChannel());
    return ChannelValue::Map{{QStringLiteral("id"), id},
                             {QStringLiteral("title"), optionalText(title)},
                             {QStringLiteral("items"), std::move(list)}};
}

ChannelValue NativeSidebar::toChannel() const {
    ChannelValue::List list;
    list.reserve(sections.size());
    for (const auto& section : sections) list.push_back(section.toChannel());
    return ChannelValue::Map{{QStringLiteral("sections"), std::move(list)}};
}

QColor colorFromArgb(qint64 argb) {
    return QColor::fromRgb(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF),
                           int((argb >> 24) & 0xFF));
}

qint64 argbOf(const QColor& color) { return qint64(color.rgba()); }

}  // namespace tavro
