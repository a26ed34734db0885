#pragma once

// The decisions of the app shell and its navigation surfaces that depend only
// on their inputs: which layout and surface the shell draws, the page's rail
// inset, the bottom bar's compact form, the source switcher's choice and
// caption, the source picker's grouping and popover placement.
#include "player/core/platform/native_tab_bar_types.h"
#include "player/domain/source_account_record.h"
#include "player/domain/source_id.h"
#include "player/l10n/gen/app_localizations.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace tavro {

enum class ShellLayout { wide, compact };
enum class ShellNavSurface { nativeSidebar, floatingRail, drawer };
enum class ShellBottomBar { none, nativeTabBar, bottomNav };

struct ShellLayoutChoice {
    ShellLayout layout = ShellLayout::compact;
    ShellNavSurface surface = ShellNavSurface::drawer;
    ShellBottomBar bottomBar = ShellBottomBar::bottomNav;

    friend bool operator==(const ShellLayoutChoice&, const ShellLayoutChoice&) = default;
};

namespace shell_metrics {
inline constexpr double railBreakpoint = 600;
inline constexpr double railCollapsed = 72;
inline constexpr double railExpanded = 272;
inline constexpr double railMargin = 16;
inline constexpr double railGap = 24;
}  // namespace shell_metrics

// The host mode found at start-up, whether the host shows a regular layout,
// and the window's width decide the layout.
ShellLayoutChoice shellLayoutFor(NativeTabBarMode mode, bool hostRegular, double width);

// The width the page keeps clear of the navigation column: 0 beside the
// host's sidebar; the rail (72, or 272 pinned) plus 16 of margin and 24 of gap.
double shellRailWidth(bool nativeSidebar, bool pinned);

// A bottom bar's items drop their labels when each would be narrower than 56.
bool bottomNavCompact(double width, int items);

// The source a location shows: the one it names, else the active one, else
// the first.
std::optional<Source> switcherSourceFor(const std::vector<Source>& sources, const QString& location,
                                        const std::optional<SourceId>& activeSourceId);

// The line under a source's name in the switcher.
QString switcherCaption(const Source& source, const std::optional<QString>& profileName, const AppLocalizations& l10n);

// What kind of source an account is, in one word: the product for servers,
// "WebDAV", "SMB" or "S3" for file servers, "Folder" for this device's folders.
QString sourceKindWord(const ProviderAccount& account, const AppLocalizations& l10n);

// A name shown beside others, with what can tell it apart from them.
struct NameToTell {
    QString name;
    QString kind;     // sourceKindWord
    QString address;  // host[:port][/path] of its first connection, if any
};

// The names as shown side by side: a name that more than one of them has
// (ignoring case) gains its kind ("127.0.0.1 · WebDAV", "127.0.0.1 · S3"),
// and where that is still shared, its address in place of the name
// ("127.0.0.1:8080 · WebDAV"). The others stay as they are.
std::vector<QString> distinctNames(const std::vector<NameToTell>& names);

// The host[:port][/path] of a server's first connection; empty without one.
QString serverAddressText(const SourceServer& server);

// The name of each source, told apart from the others' as above.
std::vector<QString> distinctSourceNames(const std::vector<Source>& sources, const AppLocalizations& l10n);

// One list per account, accounts in the order of their first source.
std::vector<std::vector<Source>> groupSourcesByAccount(const std::vector<Source>& sources);

// Where the picker's popover opens for an anchor (window coordinates) in a
// window of `window` size: beside a narrow anchor (a collapsed rail's button),
// else below it at its width; never taller than the room below.
QRectF sourcePickerPopover(const QRectF& anchor, const QSizeF& window);

}  // namespace tavro
