#include "player/core/platform/nav_selection.h"

#include <array>

namespace tavro {

std::vector<SourceNavEntry> bottomNavEntries(const std::vector<SourceNavEntry>& entries, bool includeDownloads) {
    const std::array<QString, 5> ids = {QStringLiteral("home"), QStringLiteral("movies"), QStringLiteral("shows"),
                                        includeDownloads ? QStringLiteral("downloads") : QStringLiteral("favorites"),
                                        QStringLiteral("settings")};
    std::vector<SourceNavEntry> out;
    for (const QString& id : ids) {
        for (const auto& entry : entries) {
            if (entry.id == id) {
                out.push_back(entry);
                break;
            }
        }
    }
    return out;
}

std::vector<SourceNavEntry> libraryNavEntries(const std::vector<SourceNavEntry>& entries) {
    static const QStringList barIds = {QStringLiteral("home"),      QStringLiteral("movies"),
                                       QStringLiteral("shows"),     QStringLiteral("downloads"),
                                       QStringLiteral("favorites"), QStringLiteral("settings")};
    std::vector<SourceNavEntry> out;
    for (const auto& entry : entries) {
        if (!entry.anchored && !barIds.contains(entry.id)) out.push_back(entry);
    }
    return out;
}

std::optional<SourceNavEntry> selectedNavEntry(const std::vector<SourceNavEntry>& entries, const QString& location) {
    const SourceNavEntry* best = nullptr;
    for (const auto& entry : entries) {
        if (!entry.matches(location)) continue;
        if (!best || entry.route.size() > best->route.size()) best = &entry;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<NavDestination> selectedDestination(const std::vector<NavDestination>& destinations,
                                                  const QString& location) {
    const NavDestination* best = nullptr;
    qsizetype bestLength = -1;
    for (const auto& destination : destinations) {
        if (!destination.matches(location)) continue;
        const qsizetype length = destination.route().size();
        if (length > bestLength) {
            best = &destination;
            bestLength = length;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace tavro
