/*
 * Converts the peer sync records to and from JSON maps, renders them as log text, and decides
 * which of two versions of a record survives. Reading goes through the small number helpers at the
 * top, so a null or out-of-range required number raises an error instead of giving a half-filled
 * record. The conflict functions look at nothing but their arguments. They return true when the
 * incoming version must replace the local one and false on a full tie, so offering the same
 * version again changes nothing.
 */
#include "player/core/peer_sync/peer_sync_records.h"

#include "player/domain/json_fields.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace tavro {

namespace {

// Numbers may be stored in any numeric form; they are truncated toward zero.
std::optional<qint64> optionalInt(const Json& map, const char* field) {
    // No value comes back for an absent member or for a JSON null alike; requiredInt below depends
    // on that.
    const Json* value = json::optionalMember(json::requireObject(map, "record"), field);
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return json::intValue(*value, field);
    const double number = json::numberValue(*value, field);
    // The bound lies just under 2^63 (about 9.22e18), since casting a double outside the range of
    // qint64 is undefined behaviour. NaN and infinity stop here too. Within range, 12.9 becomes 12
    // and -12.9 becomes -12.
    if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
        throw JsonFormatError(std::string("member \"") + field + "\" is out of range");
    return static_cast<qint64>(std::trunc(number));
}

qint64 requiredInt(const Json& map, const char* field) {
    json::requireMember(map, field);
    const auto value = optionalInt(map, field);
    if (!value) throw JsonFormatError(std::string("member \"") + field + "\" is null");
    return *value;
}

std::optional<int> optionalSeconds(const Json& map, const char* field) {
    const auto value = optionalInt(map, field);
    if (!value) return std::nullopt;
    // A bare cast would wrap silently: 4294967297 would turn into 1 second.
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw JsonFormatError(std::string("member \"") + field + "\" is out of range");
    return static_cast<int>(*value);
}

using json::optionalText;
using json::requireBool;
using json::requireText;

using json::orNull;

template <typename T>
QString text(const std::optional<T>& value) {
    if (!value) return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>) {
        return *value;
    } else {
        return QString::number(*value);
    }
}

// A plain bool does not match the template for optionals, so it needs an overload of its own.
QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// An empty optional means "keep the present value". The update time has no default because the
// conflict rules compare it first: a new device name under the old time would lose the tie and
// never replace the earlier entry.
PeerMember PeerMember::copyWith(qint64 newUpdatedAt, std::optional<QString> newDeviceName,
                                std::optional<bool> newRevoked) const {
    PeerMember copy = *this;
    copy.updatedAt = newUpdatedAt;
    if (newDeviceName) copy.deviceName = *newDeviceName;
    if (newRevoked) copy.revoked = *newRevoked;
    return copy;
}

Json PeerMember::toMap() const {
    return Json{{"nodeId", json::utf8(nodeId)},     {"deviceName", json::utf8(deviceName)},
                {"platform", json::utf8(platform)}, {"endpointAddrJson", orNull(endpointAddrJson)},
                {"updatedAt", updatedAt},           {"revoked", revoked}};
}

PeerMember PeerMember::fromMap(const Json& map) {
    // The values are positional and must follow the order of the fields in the struct. A map
    // without "revoked" reads as an active member.
    return PeerMember{requireText(map, "nodeId"),          requireText(map, "deviceName"),
                      requireText(map, "platform"),        optionalText(map, "endpointAddrJson"),
                      requiredInt(map, "updatedAt"),        json::optionalBool(map, "revoked", false)};
}

Json PeerWatchRecord::toMap() const {
    return Json{{"key", json::utf8(key)},
                {"watched", watched},
                {"positionSeconds", orNull(positionSeconds)},
                {"durationSeconds", orNull(durationSeconds)},
                {"updatedAt", updatedAt},
                {"landedAt", landedAt}};
}

PeerWatchRecord PeerWatchRecord::fromMap(const Json& map) {
    // A map without landedAt reads as 0, while a map without updatedAt is refused, because
    // conflicts cannot be settled without it.
    return PeerWatchRecord{requireText(map, "key"),
                           requireBool(map, "watched"),
                           optionalSeconds(map, "positionSeconds"),
                           optionalSeconds(map, "durationSeconds"),
                           requiredInt(map, "updatedAt"),
                           optionalInt(map, "landedAt").value_or(0)};
}

Json PeerPinRecord::toMap() const {
    return Json{{"key", json::utf8(key)}, {"groupKey", json::utf8(groupKey)}, {"isShow", isShow},
                {"tmdbId", orNull(tmdbId)}, {"pinned", pinned},                {"updatedAt", updatedAt},
                {"landedAt", landedAt}};
}

PeerPinRecord PeerPinRecord::fromMap(const Json& map) {
    return PeerPinRecord{requireText(map, "key"),       requireText(map, "groupKey"),
                         requireBool(map, "isShow"),    optionalInt(map, "tmdbId"),
                         requireBool(map, "pinned"),    requiredInt(map, "updatedAt"),
                         optionalInt(map, "landedAt").value_or(0)};
}

Json PeerWatermark::toMap() const {
    return Json{{"lastSentLandedAt", lastSentLandedAt},
                {"lastPeerNowMs", lastPeerNowMs},
                {"lastSyncedAt", lastSyncedAt}};
}

PeerWatermark PeerWatermark::fromMap(const Json& map) {
    return PeerWatermark{requiredInt(map, "lastSentLandedAt"), requiredInt(map, "lastPeerNowMs"),
                         requiredInt(map, "lastSyncedAt")};
}

QString describe(const PeerMember& m) {
    // The multi-argument arg() fills all places in one pass, so a device name that contains "%3"
    // is printed as it is and not filled in again.
    return QStringLiteral("PeerMember(nodeId: %1, deviceName: %2, platform: %3, updatedAt: %4, revoked: %5)")
        .arg(m.nodeId, m.deviceName, m.platform, QString::number(m.updatedAt), text(m.revoked));
}

QString describe(const PeerWatchRecord& r) {
    return QStringLiteral("PeerWatchRecord(key: %1, watched: %2, pos: %3, dur: %4, updatedAt: %5, landedAt: %6)")
        .arg(r.key, text(r.watched), text(r.positionSeconds), text(r.durationSeconds), QString::number(r.updatedAt),
             QString::number(r.landedAt));
}

QString describe(const PeerPinRecord& r) {
    return QStringLiteral(
               "PeerPinRecord(key: %1, groupKey: %2, isShow: %3, tmdbId: %4, pinned: %5, updatedAt: %6, landedAt: %7)")
        .arg(r.key, r.groupKey, text(r.isShow), text(r.tmdbId), text(r.pinned), QString::number(r.updatedAt),
             QString::number(r.landedAt));
}

QString describe(const PeerWatermark& w) {
    return QStringLiteral("PeerWatermark(lastSentLandedAt: %1, lastPeerNowMs: %2, lastSyncedAt: %3)")
        .arg(w.lastSentLandedAt)
        .arg(w.lastPeerNowMs)
        .arg(w.lastSyncedAt);
}

QDebug operator<<(QDebug debug, const PeerMember& member) { return debug.noquote() << describe(member); }
QDebug operator<<(QDebug debug, const PeerWatchRecord& record) { return debug.noquote() << describe(record); }
QDebug operator<<(QDebug debug, const PeerPinRecord& record) { return debug.noquote() << describe(record); }

bool watchRecordWins(const PeerWatchRecord& incoming, const std::optional<PeerWatchRecord>& local) {
    if (!local) return true;
    if (local->updatedAt != incoming.updatedAt) return local->updatedAt < incoming.updatedAt;
    if (local->watched != incoming.watched) return incoming.watched;
    // -1 stands for "no value" and ranks below a real position of 0. With equal times and watched
    // flags, an incoming record at 100 beats a local one without a position, and the duration
    // decides only if the positions are equal too.
    const int inPos = incoming.positionSeconds.value_or(-1), localPos = local->positionSeconds.value_or(-1);
    if (inPos != localPos) return inPos > localPos;
    return incoming.durationSeconds.value_or(-1) > local->durationSeconds.value_or(-1);
}

bool pinRecordWins(const PeerPinRecord& incoming, const std::optional<PeerPinRecord>& local) {
    if (!local) return true;
    if (local->updatedAt != incoming.updatedAt) return local->updatedAt < incoming.updatedAt;
    if (local->pinned != incoming.pinned) return incoming.pinned;
    // With time and pinned state equal, the greater id wins, so 949 beats 603 and also beats no
    // match. What matters is that two devices holding the two versions settle on the same one.
    return incoming.tmdbId.value_or(-1) > local->tmdbId.value_or(-1);
}

bool rosterCandidateWins(const PeerMember& candidate, const std::optional<PeerMember>& current,
                         const std::optional<QString>& senderNodeId) {
    if (!current) return true;
    if (current->revoked && !candidate.revoked) {
        // Node ids are compared without regard to case, so a different spelling of the same id
        // does not get past this rule.
        if (senderNodeId && senderNodeId->compare(candidate.nodeId, Qt::CaseInsensitive) == 0) return false;
        // Strictly newer is required: against a revocation at 1000, an active entry at 1000 loses
        // and one at 1001 from another member wins.
        return candidate.updatedAt > current->updatedAt;
    }
    if (candidate.updatedAt != current->updatedAt) return candidate.updatedAt > current->updatedAt;
    return candidate.revoked && !current->revoked;
}

}  // namespace tavro
