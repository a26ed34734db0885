#pragma once

// The model the host draws when it has navigation of its own: the sidebar's
// sections and rows, the tabs of a host tab bar, their symbols, and which row
// or tab the location selects.
#include "player/core/platform/native_tab_bar_types.h"
#include "player/domain/source_navigation.h"
#include "player/l10n/gen/app_localizations.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tavro {

namespace native_ids {
inline const QString sourceHeader = QStringLiteral("action:source-header");
inline const QString newFilter = QStringLiteral("action:new-filter");
inline const QString editSidebar = QStringLiteral("action:edit-sidebar");
inline const QString back = QStringLiteral("tavro-back");
inline const QString serverPrefix = QStringLiteral("server-");
}  // namespace native_ids

// A server of the All servers sidebar: source id and display name.
using NativeServerRow = std::pair<QString, QString>;

NativeSidebar nativeSidebarFor(bool showNewFilter, const std::vector<SourceNavEntry>& entries,
                               const AppLocalizations& l10n, const std::vector<NativeServerRow>& servers,
                               const std::optional<QString>& headerTitle);

QString nativeTabSymbol(const QString& id);
QString nativeSidebarSymbol(const QString& id);

std::vector<NativeTab> nativeTabsFor(const std::vector<SourceNavEntry>& entries, const AppLocalizations& l10n);

// The longest matching route wins (the earlier entry on equal length).
std::optional<QString> selectedNativeSidebarId(const std::vector<SourceNavEntry>& entries, const QString& location);
// The first entry that matches.
std::optional<QString> selectedNativeTabId(const std::vector<SourceNavEntry>& entries, const QString& location);

}  // namespace tavro
