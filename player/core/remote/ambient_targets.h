#pragma once

// The players seen playing on the user's other devices: candidates are
// probed on a sweep, at most three that play or pause are held and polled
// every 5 s, and a device that stops is reported. The cast bar and the
// device picker offer them; the dismissals remember which offers the user
// waved away.
#include "player/core/cast/cast_session.h"
#include "player/core/lifecycle/ambient_lifecycle_binding.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/notifier.h"
#include "player/native_client/generated/bridge_types.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// A device of the user that plays something, with its last snapshot.
struct AmbientTarget {
    CastDevice device;  // id and name: the node id; protocol tavro
    BridgePlaybackSnapshot snapshot;
    static AmbientTarget of(const QString& nodeId, BridgePlaybackSnapshot snapshot);
    friend bool operator==(const AmbientTarget& a, const AmbientTarget& b) {
        return a.device.id == b.device.id && a.snapshot == b.snapshot;
    }
};
using AmbientTargetList = QList<AmbientTarget>;

class PeerAmbientTargets final : public QObject, public AmbientTargets {
    Q_OBJECT
public:
    static constexpr int kHeldAtMost = 3;
    static constexpr std::chrono::milliseconds kPollInterval{5'000};

    // Node ids of the user's online devices other than this one.
    using Candidates = std::function<QCoro::Task<QStringList>()>;
    // The device's snapshot when it plays or pauses; none otherwise (a
    // failure counts as none).
    using Probe = std::function<QCoro::Task<std::optional<BridgePlaybackSnapshot>>(QString nodeId)>;

    PeerAmbientTargets(Candidates candidates, Probe probe, TimerFactory& timers = TimerFactory::system());
    ~PeerAmbientTargets() override;

    void clearBackgroundMark() override { backgrounded_ = false; }
    // Fails when the candidates cannot be listed; nothing changes then.
    QCoro::Task<void> sweep() override;
    void onBackground() override;
    // Drops the held targets and whatever a sweep or poll in flight finds.
    void release();
    void dispose();
    const AmbientTargetList& held() const { return held_; }

Q_SIGNALS:
    // After every sweep and poll, also when nothing changed.
    void playing(const tavro::AmbientTargetList& held);
    void stopped(const QString& nodeId);

private:
    QCoro::Task<void> poll();
    // Every id's probe at once; none where it failed.
    QCoro::Task<std::vector<std::optional<BridgePlaybackSnapshot>>> probeAll(QStringList ids);
    // Reports the ids whose probe gave none as stopped; the others become
    // targets, at most `limit`. None when this went during a report.
    std::optional<AmbientTargetList> settle(const QStringList& ids,
                                            const std::vector<std::optional<BridgePlaybackSnapshot>>& snapshots,
                                            qsizetype limit);
    void store(AmbientTargetList held);

    Candidates candidates_;
    Probe probe_;
    TimerFactory& timers_;
    AmbientTargetList held_;
    bool backgrounded_ = false;
    bool disposed_ = false;
    int generation_ = 0;
    std::unique_ptr<Timer> poll_;
};

// An offer the user waved away: the device (node id in lower case) and what
// it was playing; the same device playing something else is offered again.
struct AmbientDismissal {
    QString nodeId;
    QString title;
    static AmbientDismissal of(const AmbientTarget& target);
    friend bool operator==(const AmbientDismissal&, const AmbientDismissal&) = default;
};
inline size_t qHash(const AmbientDismissal& key, size_t seed = 0) { return qHashMulti(seed, key.nodeId, key.title); }

class AmbientDismissals : public Notifier<QSet<AmbientDismissal>> {
public:
    QSet<AmbientDismissal> build() override { return {}; }
    void dismiss(const AmbientTarget& target) { dismissKey(AmbientDismissal::of(target)); }
    void dismissKey(const AmbientDismissal& key);
    // The device picker clears them each time it opens.
    void clear();
    // The device stopped: what it plays next is offered again.
    void forgetNode(const QString& nodeId);
};
// In memory, for the life of the container.
extern const NotifierProvider<AmbientDismissals> ambientDismissalsProvider;

}  // namespace tavro
