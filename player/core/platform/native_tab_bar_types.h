#pragma once

// The values that travel on the native tab bar channel ("tavro/native-tab-bar")
// and their wire forms. Every map carries all of its keys, null where a field
// is empty.
#include "player/foundation/channels/channel_value.h"

#include <QColor>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace tavro {

// How the host draws navigation of its own: none (App draws its rail or bar),
// a tab bar along the bottom, or a sidebar beside App's view.
enum class NativeTabBarMode { none, bar, sidebar };

// Host chrome over App's view, in logical pixels.
struct NativeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    // How far the window's title-bar controls overlap App's view from the
    // leading edge; 0 when the host does not report it.
    double chromeLeading = 0;
    // The host's message carried "chromeLeading".
    bool reportsChrome = false;

    // A bare number is a tab bar reporting its height; a map needs numbers
    // under "top", "leading" and "bottom". Anything else: none.
    static std::optional<NativeInsets> fromChannel(const ChannelValue& value);
    QString toString() const;

    friend bool operator==(const NativeInsets&, const NativeInsets&) = default;
};

struct NativeTabSelected {
    QString id;
    friend bool operator==(const NativeTabSelected&, const NativeTabSelected&) = default;
};
struct NativeInsetsChanged {
    NativeInsets insets;
    friend bool operator==(const NativeInsetsChanged&, const NativeInsetsChanged&) = default;
};
struct NativeLayoutChanged {
    bool sidebar = false;
    friend bool operator==(const NativeLayoutChanged&, const NativeLayoutChanged&) = default;
};
struct NativeSystemAccentChanged {
    QColor color;
    friend bool operator==(const NativeSystemAccentChanged&, const NativeSystemAccentChanged&) = default;
};
struct NativeAccessoryTapped {
    friend bool operator==(const NativeAccessoryTapped&, const NativeAccessoryTapped&) = default;
};
struct NativeAccessoryPlayPause {
    friend bool operator==(const NativeAccessoryPlayPause&, const NativeAccessoryPlayPause&) = default;
};

using NativeTabBarEvent = std::variant<NativeTabSelected, NativeInsetsChanged, NativeLayoutChanged,
                                       NativeSystemAccentChanged, NativeAccessoryTapped, NativeAccessoryPlayPause>;

struct NativeTab {
    QString id;
    QString title;
    QString symbol;
    std::optional<QString> badge;
    bool enabled = true;

    ChannelValue toChannel() const;
    friend bool operator==(const NativeTab&, const NativeTab&) = default;
};

// The now-playing accessory of a host tab bar (the cast accessory builds it).
struct NativeAccessory {
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> artwork;
    std::optional<QString> symbol;
    std::optional<bool> playing;

    ChannelValue toChannel() const;
    QString toString() const;
    friend bool operator==(const NativeAccessory&, const NativeAccessory&) = default;
};

enum class NativeSidebarItemKind { destination, action };

struct NativeSidebarItem {
    QString id;
    QString title;
    QString symbol;
    std::optional<QString> badge;
    bool enabled = true;
    NativeSidebarItemKind kind = NativeSidebarItemKind::destination;
    bool inTabBar = false;

    ChannelValue toChannel() const;
    friend bool operator==(const NativeSidebarItem&, const NativeSidebarItem&) = default;
};

struct NativeSidebarSection {
    QString id;
    std::optional<QString> title;
    std::vector<NativeSidebarItem> items;

    ChannelValue toChannel() const;
    friend bool operator==(const NativeSidebarSection&, const NativeSidebarSection&) = default;
};

struct NativeSidebar {
    std::vector<NativeSidebarSection> sections;

    // {"sections": [...]}
    ChannelValue toChannel() const;
    friend bool operator==(const NativeSidebar&, const NativeSidebar&) = default;
};

// Colours travel as one 32-bit ARGB integer.
QColor colorFromArgb(qint64 argb);
qint64 argbOf(const QColor& color);

}  // namespace tavro
