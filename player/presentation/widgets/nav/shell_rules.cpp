/*
 * Works out how the shell lays out its navigation and how sources are chosen, captioned, told
 * apart, grouped and placed in the picker. The functions keep no state between calls, so views can
 * call them in any order. Naming is a small pipeline: distinctSourceNames turns each source into a
 * name, a kind word and an address, and distinctNames adds the later parts just where the earlier
 * ones clash. Lists come back in input order, which lets callers match results to sources by
 * index.
 */
#include "player/presentation/widgets/nav/shell_rules.h"

#include "player/core/sources/files/files_account.h"
#include "player/domain/source_navigation.h"
#include "player/l10n/gen/app_localizations.h"

#include <QUrl>

#include <algorithm>
#include <map>

namespace tavro {

ShellLayoutChoice shellLayoutFor(NativeTabBarMode mode, bool hostRegular, double width) {
    // The host's mode is decided before the width is looked at: a host in bar mode stays compact
    // even at 1400, and a sidebar host with a regular layout stays wide even at 400.
    switch (mode) {
    case NativeTabBarMode::sidebar:
        if (hostRegular) return {ShellLayout::wide, ShellNavSurface::nativeSidebar, ShellBottomBar::none};
        return {ShellLayout::compact, ShellNavSurface::drawer, ShellBottomBar::nativeTabBar};
    case NativeTabBarMode::bar:
        return {ShellLayout::compact, ShellNavSurface::drawer, ShellBottomBar::nativeTabBar};
    case NativeTabBarMode::none:
        break;
    }
    // The breakpoint itself counts as wide: 600 gives the rail, 599.5 the bottom navigation.
    if (width >= shell_metrics::railBreakpoint) {
        return {ShellLayout::wide, ShellNavSurface::floatingRail, ShellBottomBar::none};
    }
    return {ShellLayout::compact, ShellNavSurface::drawer, ShellBottomBar::bottomNav};
}

double shellRailWidth(bool nativeSidebar, bool pinned) {
    if (nativeSidebar) return 0;
    return (pinned ? shell_metrics::railExpanded : shell_metrics::railCollapsed) + shell_metrics::railMargin +
           shell_metrics::railGap;
}

// The items check comes first and keeps a bar without items from dividing by zero. The division is
// in floating point: 275 over 5 items is 55, so compact, while 280 over 5 is exactly 56 and keeps
// the labels.
bool bottomNavCompact(double width, int items) { return items > 0 && width / items < 56; }

std::optional<Source> switcherSourceFor(const std::vector<Source>& sources, const QString& location,
                                        const std::optional<SourceId>& activeSourceId) {
    if (sources.empty()) return std::nullopt;
    // A location that names an unknown source does not end the search; it falls through to the
    // active source and then to the first.
    if (const auto named = sourceIdFromLocation(location)) {
        for (const auto& s : sources) {
            if (s.id().value == *named) return s;
        }
    }
    if (activeSourceId) {
        for (const auto& s : sources) {
            if (s.id() == *activeSourceId) return s;
        }
    }
    // The early return for an empty list is what makes front() valid here.
    return sources.front();
}

QString switcherCaption(const Source& source, const std::optional<QString>& profileName, const AppLocalizations& l10n) {
    const ProviderAccount& account = source.account;
    // Tested before the kind, so an account that must sign in again shows this text in place of
    // its product and name, whatever its kind.
    if (account.needsReauth) return l10n.navSourceSignInAgain();
    const QString dot = QStringLiteral(" · ");
    switch (account.kind) {
    case SourceKind::tavro:
        return QStringLiteral("Tavro") + dot + account.displayName;
    case SourceKind::plex:
        if (profileName) return QStringLiteral("Plex") + dot + account.displayName + dot + *profileName;
        return QStringLiteral("Plex") + dot + account.displayName;
    case SourceKind::stash:
        return QStringLiteral("Stash") + dot + account.displayName;
    case SourceKind::jellyfin:
        return QStringLiteral("Jellyfin") + dot + account.displayName;
    case SourceKind::files:
        return l10n.navSourceFilesCaption(account.displayName);
    }
    return account.displayName;
}

QString sourceKindWord(const ProviderAccount& account, const AppLocalizations& l10n) {
    switch (account.kind) {
    case SourceKind::tavro: return QStringLiteral("Tavro");
    case SourceKind::plex: return QStringLiteral("Plex");
    case SourceKind::stash: return QStringLiteral("Stash");
    case SourceKind::jellyfin: return QStringLiteral("Jellyfin");
    case SourceKind::files: break;
    }
    // A lent account's id wraps the lender's, so it is unwrapped first; the checks below then see
    // the id they know.
    const QString id = isPeerFilesAccountId(account.id) ? peerFilesHostAccountId(account.id) : account.id;
    if (id == kLocalFilesAccountId) return l10n.sourcesAddFolderTitle();
    if (isSmbAccountId(id)) return QStringLiteral("SMB");
    if (isS3AccountId(id)) return QStringLiteral("S3");
    // WebDAV is what remains: a files account whose id matches none of the checks above gets this
    // word.
    return QStringLiteral("WebDAV");
}

std::vector<QString> distinctNames(const std::vector<NameToTell>& names) {
    const QString dot = QStringLiteral(" \u00b7 ");
    // Counts labels by their case-folded form, so "Films" and "films" count as two uses of one
    // label. Lookups must fold the same way, or at() throws.
    const auto counted = [](const std::vector<QString>& labels) {
        std::map<QString, int> uses;
        for (const auto& label : labels) ++uses[label.toCaseFolded()];
        return uses;
    };
    std::vector<QString> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(n.name);
    const auto plain = counted(out);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (plain.at(out[i].toCaseFolded()) > 1 && !names[i].kind.isEmpty()) out[i] = names[i].name + dot + names[i].kind;
    // Counted again because adding kinds settles some clashes and not others: of two WebDAV and
    // one S3 entry at one host, the S3 one is now unique and keeps its label. An entry without an
    // address also keeps its label from the first round.
    const auto withKind = counted(out);
    std::vector<QString> next = out;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (withKind.at(out[i].toCaseFolded()) > 1 && !names[i].address.isEmpty())
            next[i] = names[i].address + (names[i].kind.isEmpty() ? QString() : dot + names[i].kind);
    return next;
}

QString serverAddressText(const SourceServer& server) {
    if (server.connections.empty()) return {};
    const QUrl& uri = server.connections.front().uri;
    if (uri.host().isEmpty()) return {};
    QString text = uri.host();
    // QUrl reports -1 when the URL spells out no port, so a scheme's default port is not added.
    if (uri.port() != -1) text += u':' + QString::number(uri.port());
    const QString path = uri.path();
    if (!path.isEmpty() && path != u"/") text += path.endsWith(u'/') ? path.chopped(1) : path;
    return text;
}

std::vector<QString> distinctSourceNames(const std::vector<Source>& sources, const AppLocalizations& l10n) {
    std::vector<NameToTell> named;
    named.reserve(sources.size());
    for (const auto& s : sources) named.push_back({s.server.name, sourceKindWord(s.account, l10n), serverAddressText(s.server)});
    return distinctNames(named);
}

std::vector<std::vector<Source>> groupSourcesByAccount(const std::vector<Source>& sources) {
    std::vector<std::vector<Source>> groups;
    std::map<QString, std::size_t> index;
    for (const auto& s : sources) {
        // The current size is the position a new group will take; for an account already seen,
        // try_emplace leaves the stored position alone. Positions stay valid when the outer vector
        // reallocates, which references to its groups would not.
        auto [it, added] = index.try_emplace(s.account.id, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(s);
    }
    return groups;
}

QRectF sourcePickerPopover(const QRectF& anchor, const QSizeF& window) {
    double left = 0;
    double top = 0;
    double width = 0;
    if (anchor.width() < 96) {
        width = 248;
        // Opens 8 to the right of the anchor, pulled back to stay 8 inside the window's right
        // edge. In a window 1000 wide, an anchor ending at 990 asks for 998 and gets 744. The
        // outer max keeps left from going negative in a window too narrow for the popover.
        left = std::max(0.0, std::min(anchor.right() + 8, window.width() - 248 - 8));
        top = anchor.top();
    } else {
        left = anchor.left();
        top = anchor.bottom() + 4;
        width = anchor.width();
    }
    return QRectF(left, top, width, std::max(0.0, window.height() - top - 16));
}

}  // namespace tavro
