#pragma once

// The records paired devices share: the roster's members, one watch record
// per synced item, one pin record per pinned title group, and what this
// device knows of its exchanges with each member. Times are milliseconds
// since the epoch; positions and durations whole seconds.
#include "player/foundation/json/json.h"

#include <QDebug>
#include <QString>

#include <optional>

namespace tavro {

struct PeerMember {
    QString nodeId;
    QString deviceName;
    QString platform;
    std::optional<QString> endpointAddrJson;
    qint64 updatedAt = 0;
    bool revoked = false;

    PeerMember copyWith(qint64 newUpdatedAt, std::optional<QString> newDeviceName = std::nullopt,
                        std::optional<bool> newRevoked = std::nullopt) const;

    Json toMap() const;
    // Throws std::invalid_argument on a map that does not read.
    static PeerMember fromMap(const Json& map);

    friend bool operator==(const PeerMember&, const PeerMember&) = default;
};

struct PeerWatchRecord {
    QString key;
    bool watched = false;
    std::optional<int> positionSeconds;
    std::optional<int> durationSeconds;
    qint64 updatedAt = 0;  // ms since the epoch
    qint64 landedAt = 0;   // this store's arrival stamp; never sent

    Json toMap() const;
    static PeerWatchRecord fromMap(const Json& map);

    friend bool operator==(const PeerWatchRecord&, const PeerWatchRecord&) = default;
};

struct PeerPinRecord {
    QString key;
    QString groupKey;
    bool isShow = false;
    std::optional<qint64> tmdbId;  // none: pinned to no match
    bool pinned = false;
    qint64 updatedAt = 0;
    qint64 landedAt = 0;

    Json toMap() const;
    static PeerPinRecord fromMap(const Json& map);

    friend bool operator==(const PeerPinRecord&, const PeerPinRecord&) = default;
};

struct PeerWatermark {
    qint64 lastSentLandedAt = 0;  // greatest landedAt last sent to the member
    qint64 lastPeerNowMs = 0;     // the member's clock in its last answer
    qint64 lastSyncedAt = 0;      // this device's time of that answer

    Json toMap() const;
    static PeerWatermark fromMap(const Json& map);

    friend bool operator==(const PeerWatermark&, const PeerWatermark&) = default;
};

// Text forms for log lines: "PeerMember(nodeId: …, …)"; a member's leaves
// out its endpoint address.
QString describe(const PeerMember& member);
QString describe(const PeerWatchRecord& record);
QString describe(const PeerPinRecord& record);
QString describe(const PeerWatermark& watermark);
QDebug operator<<(QDebug debug, const PeerMember& member);
QDebug operator<<(QDebug debug, const PeerWatchRecord& record);
QDebug operator<<(QDebug debug, const PeerPinRecord& record);

// "pin:" + ("s" for series, "m" for films) + ":" + group key.
inline QString peerPinKey(const QString& groupKey, bool isShow) {
    return QStringLiteral("pin:") + (isShow ? u's' : u'm') + u':' + groupKey;
}

// How far ahead of this device's clock a received update time may lie.
inline constexpr qint64 kPeerClockSkewMs = 60'000;

// Conflict rules, the same on every device. `incoming` carries its update
// time already capped.
bool watchRecordWins(const PeerWatchRecord& incoming, const std::optional<PeerWatchRecord>& local);
bool pinRecordWins(const PeerPinRecord& incoming, const std::optional<PeerPinRecord>& local);
// A revoked device cannot lift its own revocation (sender = the candidate);
// a revocation wins a tie.
bool rosterCandidateWins(const PeerMember& candidate, const std::optional<PeerMember>& current,
                         const std::optional<QString>& senderNodeId);

}  // namespace tavro
