#include "player/core/sources/source_selection.h"

#include "player/foundation/async/spawn.h"

namespace tavro {

SourceList usableSources(const SourceSnapshot& snapshot, bool unlocked) {
    SourceList out;
    for (const auto& record : snapshot.records) {
        for (const auto& source : record.sources()) {
            if (unlocked || record.lockOf(source.server.id) != SourceLock::hidden) out.push_back(source);
        }
    }
    return out;
}

std::map<SourceId, SourceLock> sourceLocksOf(const SourceSnapshot& snapshot) {
    std::map<SourceId, SourceLock> locks;
    for (const auto& record : snapshot.records) {
        for (const auto& source : record.sources()) {
            const auto lock = record.lockOf(source.server.id);
            if (lock != SourceLock::none) locks[source.id()] = lock;
        }
    }
    return locks;
}

std::optional<SourceId> activeSourceId(const SourceList& sources, const QSet<SourceId>& gated,
                                       const std::optional<SourceId>& selected) {
    if (selected && !gated.contains(*selected) &&
        std::any_of(sources.begin(), sources.end(), [&](const Source& s) { return s.id() == *selected; })) {
        return selected;
    }
    for (const auto& source : sources) {
        if (!gated.contains(source.id())) return source.id();
    }
    if (!sources.empty()) return sources.front().id();
    return std::nullopt;
}

bool includedInAllServers(const Source& source, const AllServersChoices& choices) {
    for (const auto& [id, included] : choices) {
        if (id == source.id()) return included;
    }
    return source.account.kind != SourceKind::stash;
}

SourceList allServersIncluded(const SourceList& sources, const AllServersChoices& choices, const QSet<SourceId>& gated) {
    SourceList out;
    for (const auto& source : sources) {
        if (source.account.needsReauth || gated.contains(source.id())) continue;
        if (includedInAllServers(source, choices)) out.push_back(source);
    }
    return out;
}

std::optional<QString> sourceRootRedirect(const QString& sourceId, const SourceList& sources) {
    for (const auto& source : sources) {
        if (source.id().value == sourceId) return std::nullopt;
    }
    return QStringLiteral("/");
}

std::optional<SourceId> SelectedSourceNotifier::build() {
    const auto registry = ref().watch(sourceRecordsProvider);
    const auto* data = detail::registryData(registry);
    return data ? data->active : std::nullopt;
}

void SelectedSourceNotifier::select(SourceId id) {
    setState(id);
    auto registry = ref().notifier(sourceRecordsProvider);
    spawnGuarded(QStringLiteral("remember the active source"), registry->setActive(id));
}

}  // namespace tavro
