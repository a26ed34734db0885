/*
 * Derives the own-server source ids from the registry through a chain of providers. The records
 * are first reduced to one joined string, and the id list is rebuilt from that string alone. The
 * legacy source combines the registry with an id read asynchronously from the source store, and is
 * decided by the registry alone while that id is pending or has failed.
 */
#include "player/core/router/legacy_routes.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// The pointers lead into snapshot.records, so the result must not outlive the snapshot.
std::vector<const SourceAccountRecord*> tavroRecords(const SourceSnapshot& snapshot) {
    std::vector<const SourceAccountRecord*> records;
    for (const auto& record : snapshot.records) {
        if (record.account().kind == SourceKind::tavro) records.push_back(&record);
    }
    return records;
}

}  // namespace

QString tavroSourceIdKey(const SourceSnapshot& snapshot) {
    auto records = tavroRecords(snapshot);
    // The stable sort keeps records with equal times in registry order, so equal input gives an
    // equal key.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto* a, const auto* b) { return a->addedAtMs() < b->addedAtMs(); });
    QStringList ids;
    for (const auto* record : records) {
        // A record without an owner-profile source stands for no source.
        if (const auto id = tavroSourceIdOf(*record)) ids.append(id->value);
    }
    return ids.join(u'\n');
}

std::optional<SourceId> legacyTavroSourceId(const SourceSnapshot& snapshot,
                                            const std::optional<QString>& legacyInstanceId) {
    const auto records = tavroRecords(snapshot);
    // A matching record decides at once, even if it has no source. An id that matches nothing
    // falls through to the rule for a single record.
    if (legacyInstanceId) {
        for (const auto* record : records) {
            if (record->account().id == *legacyInstanceId) return tavroSourceIdOf(*record);
        }
    }
    if (records.size() == 1) return tavroSourceIdOf(*records.front());
    return std::nullopt;
}

QCoro::Task<void> legacyInstanceIdResolved(ProviderContainer& container) {
    try {
        // Only completion matters here, so the value is dropped; a failure is logged and waiting
        // callers go on.
        co_await container.future(legacyInstanceIdProvider);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[LegacyRoutes] Legacy instance id unavailable: ") +
                                    describeException(std::current_exception());
    }
}

const Provider<QString> _tavroSourceIdKeyProvider{"_tavroSourceIdKeyProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    return registry.isData() ? tavroSourceIdKey(registry.value()) : QString();
}};

const Provider<std::vector<SourceId>> tavroSourceIdsProvider{"tavroSourceIdsProvider", [](Ref ref) {
    const QString key = ref.watch(_tavroSourceIdKeyProvider);
    std::vector<SourceId> ids;
    // Splitting an empty string would give one empty part, and so one source with an empty id.
    if (key.isEmpty()) return ids;
    for (const QString& id : key.split(u'\n')) ids.push_back(SourceId{id});
    return ids;
}};

const FutureProvider<std::optional<QString>> legacyInstanceIdProvider{
    "legacyInstanceIdProvider", [](Ref ref) -> QCoro::Task<std::optional<QString>> {
        const auto store = co_await ref.watchFuture(sourceStoreProvider);
        co_return co_await store->legacyInstanceId();
    }};

const Provider<std::optional<SourceId>> legacyTavroSourceIdProvider{
    "legacyTavroSourceIdProvider", [](Ref ref) -> std::optional<SourceId> {
        const auto registry = ref.watch(sourceRecordsProvider);
        const auto legacy = ref.watch(legacyInstanceIdProvider);
        if (!registry.isData()) return std::nullopt;
        std::optional<QString> id;
        // Without this id a single own-server record still gives its source, while two give none
        // until the id arrives.
        if (legacy.isData()) id = legacy.value();
        return legacyTavroSourceId(registry.value(), id);
    }};

}  // namespace tavro
