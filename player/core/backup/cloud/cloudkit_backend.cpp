/*
 * Serves cloud slots by calling the host's CloudKit code over a method channel. Listing is
 * incremental: a change token and a slot table are kept in the meta store, each fetch asks for
 * what changed since the token, and the answer is folded into the table. Token and table are valid
 * only together and only for one iCloud user, so they are dropped together when the user changes,
 * the token expires or the zone is gone. Host errors become BackupRelayException kinds, and change
 * events from the host are passed to subscribers, with a push remembered until completePush
 * answers it.
 */
#include "player/core/backup/cloud/cloudkit_backend.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/json/json.h"

namespace tavro {

namespace {

ChannelValue::Map arguments(std::initializer_list<std::pair<const char*, ChannelValue>> entries) {
    ChannelValue::Map map;
    for (const auto& [key, value] : entries) map.emplace_back(ChannelValue(QString::fromLatin1(key)), value);
    return map;
}

[[noreturn]] void throwUnavailable() { throw BackupRelayException(BackupRelayError::cloudUnavailable); }

// The answer of a call that must succeed: its value, or the mapped failure.
ChannelValue successOrThrow(const MethodResult& result) {
    if (const auto* ok = std::get_if<MethodSuccess>(&result)) return ok->value;
    if (const auto* error = std::get_if<MethodError>(&result)) throw CloudKitBackend::errorFor(*error);
    // A host with no handler for the channel has no iCloud to offer, so this counts as
    // unavailable; whatever result is left after this is a server failure.
    if (std::holds_alternative<MethodNoHandler>(result)) throwUnavailable();
    throw BackupRelayException(BackupRelayError::server);
}

const MethodError* errorOf(const MethodResult& result) { return std::get_if<MethodError>(&result); }

// Reads one slot from a channel map and gives nothing when the id or the tag is missing, since a
// slot cannot be tracked without both. An id passed in wins over the one in the map; the stored
// table needs this, as it keeps the id as the JSON key. The other fields may be absent.
std::optional<SlotInfo> slotInfoFrom(const ChannelValue& map, std::optional<QString> slotId = std::nullopt) {
    const ChannelValue* id = map.value(QStringLiteral("slotId"));
    const ChannelValue* tag = map.value(QStringLiteral("tag"));
    const auto idText = slotId ? slotId : (id ? id->toString() : std::nullopt);
    const auto tagText = tag ? tag->toString() : std::nullopt;
    if (!idText || !tagText) return std::nullopt;
    SlotInfo info;
    info.slotId = *idText;
    info.tag = *tagText;
    if (const auto* name = map.value(QStringLiteral("deviceName"))) info.deviceName = name->toString();
    const auto whole = [](const ChannelValue* v) -> std::optional<qint64> {
        if (!v) return std::nullopt;
        // Uses the integer form when there is one, since a double cannot hold every integer above
        // 2^53; otherwise the fraction is cut off, so 1536.7 becomes 1536.
        if (const auto n = v->toDouble()) return v->toInt() ? *v->toInt() : static_cast<qint64>(*n);
        return std::nullopt;
    };
    info.updatedAt = whole(map.value(QStringLiteral("updatedAt")));
    info.size = whole(map.value(QStringLiteral("size")));
    return info;
}

// The stored slot table, in the order slots were first seen.
using SlotTable = std::vector<SlotInfo>;

// Gives nothing both when no table is stored and when the stored text cannot be parsed; list
// answers either case by starting from scratch, so a damaged table costs one full fetch and no
// error.
std::optional<SlotTable> readTable(const BackupMetaStore& meta) {
    const auto text = meta.cloudkitSlots();
    if (!text) return std::nullopt;
    try {
        const Json object = parseJson(text->toUtf8());
        if (!object.is_object()) throw BackupFormatError("slot table is not an object");
        SlotTable table;
        for (const auto& [key, value] : object.items()) {
            if (!value.is_object()) continue;
            // Rebuilt in the shape the channel delivers, so that slotInfoFrom applies the same
            // rules to stored and fetched slots. An entry without a tag is dropped there.
            ChannelValue::Map map;
            if (const auto tag = jsonText(value, "tag")) map.emplace_back(ChannelValue("tag"), ChannelValue(*tag));
            if (const auto name = jsonText(value, "deviceName"))
                map.emplace_back(ChannelValue("deviceName"), ChannelValue(*name));
            if (const auto at = jsonInt(value, "updatedAt")) map.emplace_back(ChannelValue("updatedAt"), ChannelValue(*at));
            if (const auto size = jsonInt(value, "size")) map.emplace_back(ChannelValue("size"), ChannelValue(*size));
            if (auto info = slotInfoFrom(ChannelValue(std::move(map)), toQString(key))) table.push_back(*info);
        }
        return table;
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Unreadable CloudKit slot table: ") + backupFailureName(error));
        return std::nullopt;
    }
}

// The inverse of readTable: the slot id becomes the key, and an absent optional field is written
// as null.
QString tableText(const SlotTable& table) {
    Json object = Json::object();
    for (const auto& slot : table) {
        Json entry = Json::object();
        entry["tag"] = slot.tag.toStdString();
        entry["deviceName"] = slot.deviceName ? Json(slot.deviceName->toStdString()) : Json(nullptr);
        entry["updatedAt"] = slot.updatedAt ? Json(*slot.updatedAt) : Json(nullptr);
        entry["size"] = slot.size ? Json(*slot.size) : Json(nullptr);
        object[slot.slotId.toStdString()] = std::move(entry);
    }
    return QString::fromUtf8(dumpJsonBytes(object));
}

}  // namespace

// Held by shared pointer apart from the backend, so that a subscription handle can refer to it
// weakly and be released after the backend is gone.
struct CloudKitBackend::Events {
    std::vector<std::pair<int, std::function<void()>>> listeners;
    int nextId = 0;
};

CloudKitBackend::CloudKitBackend(ChannelEnd& end, std::shared_ptr<BackupMetaStore> meta)
    : channel_(channelName, end), end_(&end), meta_(std::move(meta)), listeners_(std::make_shared<Events>()) {}

CloudKitBackend::~CloudKitBackend() = default;

// Codes that are not listed here become server failures. That includes "changeTokenExpired" and
// "zoneNotFound", so a caller that treats those specially has to test for them before it asks for
// the mapped exception.
BackupRelayException CloudKitBackend::errorFor(const MethodError& error) {
    const QString& code = error.code;
    if (code == QLatin1String("notAuthenticated") || code == QLatin1String("unavailable"))
        return BackupRelayException(BackupRelayError::cloudUnavailable);
    if (code == QLatin1String("quotaExceeded")) return BackupRelayException(BackupRelayError::quotaFull);
    if (code == QLatin1String("network")) {
        // A network error with a retryAfterMs of 3000 becomes rateLimited with a wait of 3000 ms;
        // without a numeric value it stays a plain network failure.
        if (const auto* after = error.details.value(QStringLiteral("retryAfterMs")); after && after->toDouble())
            return BackupRelayException(BackupRelayError::rateLimited, std::nullopt,
                                        static_cast<qint64>(*after->toDouble()));
        return BackupRelayException(BackupRelayError::network);
    }
    return BackupRelayException(BackupRelayError::server);
}

QCoro::Task<bool> CloudKitBackend::isEnabled(ChannelEnd& end) {
    MethodChannel channel(channelName, end);
    try {
        const MethodResult result = co_await channel.invokeMethod(QStringLiteral("isEnabled"));
        const auto* ok = std::get_if<MethodSuccess>(&result);
        // Only a successful answer holding true counts; an error, a missing handler or a value of
        // another type all read as not enabled.
        co_return ok && ok->value.toBool() == true;
    } catch (...) {
        co_return false;
    }
}

// Both go together because a token without its table would fetch only later changes, and slots
// that had not changed since would be missing from the listing.
void CloudKitBackend::forgetZone() {
    meta_->setCloudkitToken(std::nullopt);
    meta_->setCloudkitSlots(std::nullopt);
}

// Throws unless an iCloud account is usable, and notices when the user is a different one from
// last time. Listing runs it first, so the stored token is never sent for a user it does not
// belong to, as far as the host names the user.
QCoro::Task<void> CloudKitBackend::requireAccount() {
    auto self = shared_from_this();
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("accountStatus"));
    const ChannelValue answer = successOrThrow(result);
    const ChannelValue* status = answer.value(QStringLiteral("status"));
    const auto statusText = status ? status->toString() : std::nullopt;
    // Reported as a network failure because it may pass; availability rethrows that kind and does
    // not answer that there is no account.
    if (statusText == QStringLiteral("temporarilyUnavailable")) throw BackupRelayException(BackupRelayError::network);
    if (statusText != QStringLiteral("available")) throwUnavailable();
    const ChannelValue* user = answer.value(QStringLiteral("userRecordName"));
    const auto userText = user ? user->toString() : std::nullopt;
    if (userText && userText != meta_->cloudkitUser()) {
        // The first user ever seen is only recorded. When one user replaces another, the token and
        // table describe the old user's zone and must go, and clearing the flag makes the next
        // listing subscribe again.
        if (meta_->cloudkitUser()) {
            backupLog(QStringLiteral("iCloud account changed; listing from scratch"));
            forgetZone();
            subscribed_ = false;
        }
        meta_->setCloudkitUser(userText);
    }
}

QCoro::Task<CloudAvailability> CloudKitBackend::availability() {
    auto self = shared_from_this();
    try {
        co_await requireAccount();
    } catch (const BackupRelayException& error) {
        // Passing failures go to the caller, so that being offline is not mistaken for having no
        // iCloud account. Other kinds become the plain answer "unavailable".
        if (error.kind() == BackupRelayError::network || error.kind() == BackupRelayError::rateLimited) throw;
        co_return CloudUnavailable{};
    }
    co_return CloudAvailable{};
}

QCoro::Task<void> CloudKitBackend::subscribeOnce() {
    if (subscribed_) co_return;
    auto self = shared_from_this();
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("subscribe"));
    if (std::holds_alternative<MethodSuccess>(result)) {
        subscribed_ = true;
    } else if (const auto* error = errorOf(result)) {
        // Change notices are optional, so an error is logged and the listing goes on. The flag
        // stays false, and the next listing tries again.
        backupLog(QStringLiteral("CloudKit subscribe failed: ") + error->code);
    } else if (std::holds_alternative<MethodNotImplemented>(result)) {
        throw BackupRelayException(BackupRelayError::server);
    }
}

// Returns the full slot table, or nothing when the caller's cursor is still current. For example,
// with a stored token "t1" and a table of desk and laptop, an answer that adds tablet, deletes
// laptop and carries token "t2" stores and returns desk and tablet under "t2".
QCoro::Task<std::optional<CloudListing>> CloudKitBackend::list(std::optional<QString> cursor) {
    auto self = shared_from_this();
    co_await requireAccount();
    const auto storedToken = meta_->cloudkitToken();
    auto table = readTable(*meta_);
    // Either half missing makes the other useless, so the fetch starts without a token and any
    // leftover half is cleared.
    bool fresh = !storedToken || !table;
    if (fresh && (storedToken || meta_->cloudkitSlots())) forgetZone();
    if (fresh) table = SlotTable{};
    std::optional<QString> token = fresh ? std::nullopt : storedToken;

    ChannelValue::Map args = arguments({{"token", token ? ChannelValue(*token) : ChannelValue()}});
    MethodResult result = co_await channel_.invokeMethod(QStringLiteral("fetchChanges"), ChannelValue(args));
    // Starting over is tried once, and only if a token was sent. A fetch that already began from
    // scratch gains nothing from a repeat, so its error goes on to successOrThrow.
    if (const auto* error = errorOf(result); error && !fresh &&
        (error->code == QLatin1String("changeTokenExpired") || error->code == QLatin1String("zoneNotFound"))) {
        forgetZone();
        fresh = true;
        table = SlotTable{};
        ChannelValue::Map retry = arguments({{"token", ChannelValue()}});
        result = co_await channel_.invokeMethod(QStringLiteral("fetchChanges"), ChannelValue(retry));
    }
    const ChannelValue answer = successOrThrow(result);
    // A start from scratch counts as a change, so the caller gets the whole listing even if the
    // answer holds no records.
    bool changed = fresh;
    if (const auto* records = answer.value(QStringLiteral("records")); records && records->list()) {
        for (const auto& entry : *records->list()) {
            if (!entry.map()) continue;
            const auto info = slotInfoFrom(entry);
            if (!info) continue;
            const auto it = std::find_if(table->begin(), table->end(),
                                         [&](const SlotInfo& s) { return s.slotId == info->slotId; });
            // A known slot is replaced in its place, which keeps the table's order steady; a new
            // one goes to the end.
            if (it != table->end()) *it = *info;
            else table->push_back(*info);
            changed = true;
        }
    }
    // Deletions are applied after the records, so an id that appears in both ends up removed.
    if (const auto* deleted = answer.value(QStringLiteral("deleted")); deleted && deleted->list()) {
        for (const auto& entry : *deleted->list()) {
            const auto id = entry.toString();
            if (!id) continue;
            std::erase_if(*table, [&](const SlotInfo& s) { return s.slotId == *id; });
            changed = true;
        }
    }
    const ChannelValue* newToken = answer.value(QStringLiteral("token"));
    const auto newTokenText = newToken ? newToken->toString() : std::nullopt;
    // The table is stored before the token. If only the table were kept, the old token would fetch
    // the same changes again, and applying them twice gives the same table; a new token with an
    // old table would lose them.
    meta_->setCloudkitSlots(tableText(*table));
    meta_->setCloudkitToken(newTokenText);
    co_await subscribeOnce();
    // The cursor is compared with the token stored before this fetch. A caller holding another
    // cursor may have missed earlier changes, so it gets the full listing even when this fetch
    // brought nothing new.
    if (cursor && cursor == storedToken && !changed) co_return std::nullopt;
    CloudListing listing;
    listing.token = newTokenText;
    listing.slots = QList<SlotInfo>(table->begin(), table->end());
    co_return listing;
}

QCoro::Task<QByteArray> CloudKitBackend::readBytes(QString slotId) {
    auto self = shared_from_this();
    ChannelValue::Map args = arguments({{"slotId", slotId}});
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("fetchPayload"), ChannelValue(args));
    // No zone means no slot was ever kept there or all are gone, so the caller sees the same
    // notFound as for a single missing slot, which the host reports with a null answer.
    if (const auto* error = errorOf(result); error && error->code == QLatin1String("zoneNotFound"))
        throw BackupRelayException(BackupRelayError::notFound);
    const ChannelValue answer = successOrThrow(result);
    if (answer.isNull()) throw BackupRelayException(BackupRelayError::notFound);
    if (const auto bytes = answer.toBytes()) co_return *bytes;
    throw BackupRelayException(BackupRelayError::server);
}

QCoro::Task<void> CloudKitBackend::writeBytes(QString slotId, QByteArray bytes, QString deviceName, QString platform) {
    auto self = shared_from_this();
    ChannelValue::Map args =
        arguments({{"slotId", slotId}, {"deviceName", deviceName}, {"platform", platform}, {"bytes", bytes}});
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("save"), ChannelValue(args));
    // Called only for its exception; the value of a successful save is not needed.
    successOrThrow(result);
}

QCoro::Task<void> CloudKitBackend::remove(QString slotId) {
    auto self = shared_from_this();
    ChannelValue::Map args = arguments({{"slotId", slotId}});
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("delete"), ChannelValue(args));
    // Without a zone the slot is already gone, which is what the caller wanted, so this counts as
    // success.
    if (const auto* error = errorOf(result); error && error->code == QLatin1String("zoneNotFound")) co_return;
    successOrThrow(result);
}

// Clears local state only and makes no call to the host. With the user forgotten as well, the next
// account is recorded as a first one and not as a change.
QCoro::Task<void> CloudKitBackend::signOut() {
    forgetZone();
    meta_->setCloudkitUser(std::nullopt);
    subscribed_ = false;
    co_return;
}

void CloudKitBackend::deliverChange(const ChannelValue& event) {
    // Set before the listeners run, so that work they start can already complete the push.
    if (event.toString() == QStringLiteral("push")) pushPending_ = true;
    const auto listeners = listeners_->listeners;  // a listener may unsubscribe
    for (const auto& [id, listener] : listeners) listener();
}

std::shared_ptr<void> CloudKitBackend::subscribeChanges(std::function<void()> onChange) {
    const int id = ++listeners_->nextId;
    listeners_->listeners.emplace_back(id, std::move(onChange));
    // The event channel is opened with the first subscription, shared by later ones, and kept
    // after the last listener leaves.
    if (!events_) {
        events_ = std::make_shared<EventChannel>(changesChannelName, *end_);
        QObject::connect(events_.get(), &EventChannel::eventReceived,
                         [weak = weak_from_this()](const ChannelValue& event) {
                             if (auto self = weak.lock()) self->deliverChange(event);
                         });
        // A host without the stream simply never sends an event.
        spawnGuarded(QStringLiteral("iCloud change events"), [events = events_]() -> QCoro::Task<void> {
            co_await events->listen();
        });
    }
    // The pointer is null on purpose: a shared_ptr runs its deleter even then, so dropping the
    // last copy of the handle removes the listener. A caller that does not keep the handle is
    // unsubscribed at once.
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<Events>(listeners_), id](void*) {
        if (auto events = weak.lock())
            std::erase_if(events->listeners, [id](const auto& entry) { return entry.first == id; });
    });
}

QCoro::Task<void> CloudKitBackend::completePush(QString result) {
    // Listings also run without a push, and then there is nothing to answer. Several pushes that
    // arrive before this call share one answer.
    if (!pushPending_) co_return;
    // Cleared before the call suspends, so a second caller in the meantime does not answer the
    // same push again.
    pushPending_ = false;
    auto self = shared_from_this();
    ChannelValue::Map args = arguments({{"result", result}});
    co_await channel_.invokeMethod(QStringLiteral("completePush"), ChannelValue(args));
}

}  // namespace tavro
