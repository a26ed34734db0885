#pragma once

// What went wrong recently on each media server, so that the next load plans
// around it: file shapes this device failed to play (14 days) and, after a
// fallback for bandwidth, a bitrate ceiling per link path (one hour). Kept in
// the box "playback_memory"; an in-memory twin serves when the box cannot
// open.
#include "player/core/playback/playback_planner.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/json/json.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

// How the stream reaches the device: over a peer link whose connection is
// direct, relayed or mixed, or over plain HTTP. The name keys stall records.
enum class LinkPath { direct, relay, mixed, http };
TAVRO_ENUM_NAMES(LinkPath, "direct", "relay", "mixed", "http");

inline constexpr std::chrono::days kFailureMemory{14};
inline constexpr std::chrono::hours kStallMemory{1};

// The memory of one server: failure storage key -> last failure, link path
// name -> stall.
struct ServerMemory {
    std::map<QString, QDateTime> failures;
    std::map<QString, StallRecord> stalls;

    // {"failures": {key: {"at"}}, "stalls": {path: {"ceilingKbps", "at"}}},
    // times in UTC.
    Json toJson() const;
    // Lenient: a "failures" or "stalls" value that is not a map is empty, and
    // entries that cannot be read are skipped. Throws std::invalid_argument
    // only when the value itself is not a map.
    static ServerMemory fromJson(const Json& json);

    QSet<FailureKey> liveFailures(const QDateTime& now) const;
    std::optional<StallRecord> liveStall(LinkPath path, const QDateTime& now) const;
    friend bool operator==(const ServerMemory&, const ServerMemory&) = default;
};

class PlaybackMemory {
public:
    virtual ~PlaybackMemory() = default;
    // Failures less than 14 days before now (later ones count too).
    virtual QSet<FailureKey> failuresFor(const QString& serverKey, const QDateTime& now) = 0;
    // The path's stall when less than an hour before now.
    virtual std::optional<StallRecord> recentStall(const QString& serverKey, LinkPath path, const QDateTime& now) = 0;
    // Write failures reach the caller.
    virtual QCoro::Task<void> recordFailure(QString serverKey, FailureKey key, FailureReason reason, QDateTime now) = 0;
    virtual QCoro::Task<void> recordStall(QString serverKey, LinkPath path, int ceilingKbps, QDateTime now) = 0;
};

class PersistentPlaybackMemory : public PlaybackMemory {
public:
    static constexpr auto boxName = "playback_memory";

    explicit PersistentPlaybackMemory(std::shared_ptr<Box> box) : box_(std::move(box)) {}

    QSet<FailureKey> failuresFor(const QString& serverKey, const QDateTime& now) override;
    std::optional<StallRecord> recentStall(const QString& serverKey, LinkPath path, const QDateTime& now) override;
    QCoro::Task<void> recordFailure(QString serverKey, FailureKey key, FailureReason reason, QDateTime now) override;
    QCoro::Task<void> recordStall(QString serverKey, LinkPath path, int ceilingKbps, QDateTime now) override;

private:
    // Every operation reads the server's record anew; an unreadable one is
    // discarded and reads as empty.
    ServerMemory read(const QString& serverKey);

    std::shared_ptr<Box> box_;
};

class InMemoryPlaybackMemory : public PlaybackMemory {
public:
    QSet<FailureKey> failuresFor(const QString& serverKey, const QDateTime& now) override;
    std::optional<StallRecord> recentStall(const QString& serverKey, LinkPath path, const QDateTime& now) override;
    QCoro::Task<void> recordFailure(QString serverKey, FailureKey key, FailureReason reason, QDateTime now) override;
    QCoro::Task<void> recordStall(QString serverKey, LinkPath path, int ceilingKbps, QDateTime now) override;

private:
    std::map<QString, ServerMemory> servers_;
};

// Whether a failure to open a box means its file is damaged: a locked, io,
// incompatible or not-open box error never does, nor does a file-system error
// or a text saying "already open" or "not initialized"; other box errors and
// JSON format errors do, and so does a text with "typeid", "checksum",
// "corrupt" or "cannot read".
bool isBoxCorruptionError(std::exception_ptr error);

// Opens the box; when that fails for corruption, deletes its files and opens
// it once more. Other failures, and a second failure, reach the caller.
std::shared_ptr<Box> openPlaybackMemoryBox(const std::function<std::shared_ptr<Box>()>& open,
                                           const std::function<void()>& deleteFiles);

// The opened box. Start-up overrides it with openPlaybackMemoryBox over its
// store root; without that it fails and the memory lives in memory only.
extern const FutureProvider<std::shared_ptr<Box>> playbackMemoryBoxProvider;

QCoro::Task<std::shared_ptr<PlaybackMemory>> _openPlaybackMemory(Ref ref);

// Never fails: an empty in-memory memory when the box cannot open.
extern const FutureProvider<std::shared_ptr<PlaybackMemory>> playbackMemoryProvider;

}  // namespace tavro
