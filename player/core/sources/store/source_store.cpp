/*
 * Maps the source registry onto box keys: one JSON text per account under a shared prefix, and one
 * fixed key for each other setting. Writers put straight into the box, and loadNow() rebuilds a
 * snapshot from it on each call, so a snapshot taken earlier does not show a later write. Damaged
 * JSON costs the entry it sits in, not the whole load.
 */
#include "player/core/sources/store/source_store.h"

#include "player/foundation/json/json.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

const QString kAccountPrefix = QStringLiteral("account:");
const QString kActive = QStringLiteral("active");
const QString kAllServers = QStringLiteral("all_servers");
const QString kLegacyInstanceId = QStringLiteral("legacy_instance_id");

QString describe(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// All or nothing: one value that is not a boolean throws, and loadNow() then leaves the choices
// empty.
AllServersChoices readChoices(const QString& text) {
    const Json json = parseJson(text.toUtf8());
    if (!json.is_object()) throw JsonDecodeError("All servers choices are not an object", 0);
    AllServersChoices choices;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_boolean()) {
            throw JsonDecodeError("the choice for " + it.key() + " is not a boolean", 0);
        }
        choices.emplace_back(SourceId{QString::fromStdString(it.key())}, it.value().get<bool>());
    }
    return choices;
}

}  // namespace

std::optional<SourceAccountRecord> SourceSnapshot::recordOf(const std::optional<QString>& accountId) const {
    if (!accountId) return std::nullopt;
    for (const auto& record : records) {
        if (record.account().id == *accountId) return record;
    }
    return std::nullopt;
}

std::optional<bool> SourceSnapshot::allServersChoice(const SourceId& id) const {
    for (const auto& [choiceId, included] : allServers) {
        if (choiceId == id) return included;
    }
    return std::nullopt;
}

PersistentSourceStore::PersistentSourceStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

SourceSnapshot PersistentSourceStore::loadNow() const {
    SourceSnapshot snapshot;
    for (const auto& entry : box_->entriesWithPrefix(kAccountPrefix)) {
        // The try sits inside the loop so that one bad record is logged and skipped while the rest
        // still load; its stored text stays in the box.
        try {
            const Json json = parseJson(box_->decode<QString>(entry.value).toUtf8());
            if (!json.is_object()) throw JsonDecodeError("the record is not a JSON object", 0);
            snapshot.records.push_back(SourceAccountRecord::fromJson(json));
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[Sources] Skipping unreadable record ") + entry.key +
                                        QStringLiteral(": ") + describe(e);
        }
    }
    // Records with equal addedAtMs keep the order in which the box listed them.
    std::stable_sort(snapshot.records.begin(), snapshot.records.end(),
                     [](const auto& a, const auto& b) { return a.addedAtMs() < b.addedAtMs(); });
    // The id is passed on even when no loaded record has such a source, so callers must cope with
    // a stale one.
    if (auto active = box_->get<QString>(kActive)) snapshot.active = SourceId{*active};
    if (auto stored = box_->get<QString>(kAllServers)) {
        try {
            snapshot.allServers = readChoices(*stored);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[Sources] Skipping unreadable All servers choices: ") + describe(e);
        }
    }
    return snapshot;
}

QCoro::Task<SourceSnapshot> PersistentSourceStore::load() {
    co_return loadNow();
}

QCoro::Task<void> PersistentSourceStore::putAccount(SourceAccountRecord record) {
    box_->put(kAccountPrefix + record.account().id, QString::fromStdString(dumpJson(record.toJson())));
    co_return;
}

QCoro::Task<void> PersistentSourceStore::removeAccount(QString accountId) {
    // Only the record goes; an active id or a choice that names one of its sources stays stored.
    box_->remove(kAccountPrefix + accountId);
    co_return;
}

QCoro::Task<void> PersistentSourceStore::setActive(SourceId id) {
    box_->put(kActive, id.value);
    co_return;
}

QCoro::Task<void> PersistentSourceStore::setAllServers(AllServersChoices choices) {
    Json json = Json::object();
    // The whole set is rewritten, so an id left out of choices loses its entry, and a repeated id
    // ends with its last value.
    for (const auto& [id, included] : choices) json[id.value.toStdString()] = included;
    box_->put(kAllServers, QString::fromStdString(dumpJson(json)));
    co_return;
}

QCoro::Task<std::optional<QString>> PersistentSourceStore::legacyInstanceId() {
    co_return box_->get<QString>(kLegacyInstanceId);
}

QCoro::Task<void> PersistentSourceStore::setLegacyInstanceId(QString id) {
    box_->put(kLegacyInstanceId, id);
    co_return;
}

const FutureProvider<std::shared_ptr<SourceStore>> sourceStoreProvider{
    "sourceStoreProvider", [](Ref) -> QCoro::Task<std::shared_ptr<SourceStore>> {
        throw std::logic_error("the key-value store root is not set up");
        // Control does not get here, but the co_return makes the lambda a coroutine, so the throw
        // above is delivered through the returned task instead of escaping from the call.
        co_return std::shared_ptr<SourceStore>();
    }};

}  // namespace tavro
