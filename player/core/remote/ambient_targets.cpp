#include "player/core/remote/ambient_targets.h"

#include "player/foundation/async/spawn.h"

#include <QPointer>

namespace tavro {

AmbientTarget AmbientTarget::of(const QString& nodeId, BridgePlaybackSnapshot snapshot) {
    CastDevice device;
    device.id = nodeId;
    device.name = nodeId;
    device.protocol = CastProtocolKind::tavro;
    return AmbientTarget{std::move(device), std::move(snapshot)};
}

PeerAmbientTargets::PeerAmbientTargets(Candidates candidates, Probe probe, TimerFactory& timers)
    : candidates_(std::move(candidates)), probe_(std::move(probe)), timers_(timers) {}

PeerAmbientTargets::~PeerAmbientTargets() { dispose(); }

QCoro::Task<std::vector<std::optional<BridgePlaybackSnapshot>>> PeerAmbientTargets::probeAll(QStringList ids) {
    auto once = [](Probe probe, QString id) -> QCoro::Task<std::optional<BridgePlaybackSnapshot>> {
        try {
            co_return co_await probe(std::move(id));
        } catch (...) {
            co_return std::nullopt;
        }
    };
    std::vector<QCoro::Task<std::optional<BridgePlaybackSnapshot>>> probes;
    for (const QString& id : ids) probes.push_back(once(probe_, id));
    std::vector<std::optional<BridgePlaybackSnapshot>> snapshots;
    for (auto& probe : probes) snapshots.push_back(co_await std::move(probe));
    co_return snapshots;
}

QCoro::Task<void> PeerAmbientTargets::sweep() {
    if (backgrounded_ || disposed_) co_return;
    QPointer<PeerAmbientTargets> self(this);
    const int generation = generation_;
    const QStringList ids = co_await candidates_();
    if (!self || backgrounded_ || generation != generation_) co_return;
    const auto snapshots = co_await probeAll(ids);
    if (!self || backgrounded_ || generation != generation_) co_return;
    std::optional<AmbientTargetList> held = settle(ids, snapshots, kHeldAtMost);
    if (!held) co_return;
    store(std::move(*held));
    if (!self) co_return;
    poll_.reset();
    if (!held_.isEmpty() && !disposed_)
        poll_ = timers_.periodic(kPollInterval, [this] { spawnGuarded(QStringLiteral("ambient targets poll"), poll()); });
}

QCoro::Task<void> PeerAmbientTargets::poll() {
    if (held_.isEmpty()) co_return;
    QPointer<PeerAmbientTargets> self(this);
    const int generation = generation_;
    QStringList ids;
    for (const AmbientTarget& target : held_) ids << target.device.id;
    const auto snapshots = co_await probeAll(ids);
    if (!self || backgrounded_ || generation != generation_) co_return;
    std::optional<AmbientTargetList> held = settle(ids, snapshots, ids.size());
    if (!held) co_return;
    store(std::move(*held));
    if (self && held_.isEmpty()) poll_.reset();
}

std::optional<AmbientTargetList> PeerAmbientTargets::settle(const QStringList& ids,
                                                           const std::vector<std::optional<BridgePlaybackSnapshot>>& snapshots,
                                                           qsizetype limit) {
    QPointer<PeerAmbientTargets> self(this);
    AmbientTargetList held;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!snapshots[std::size_t(i)]) {
            Q_EMIT stopped(ids[i]);
            if (!self) return std::nullopt;
        } else if (held.size() < limit) {
            held << AmbientTarget::of(ids[i], *snapshots[std::size_t(i)]);
        }
    }
    return held;
}

void PeerAmbientTargets::store(AmbientTargetList held) {
    held_ = std::move(held);
    if (!disposed_) Q_EMIT playing(held_);
}

void PeerAmbientTargets::onBackground() {
    backgrounded_ = true;
    release();
}

void PeerAmbientTargets::release() {
    ++generation_;
    poll_.reset();
    store({});
}

void PeerAmbientTargets::dispose() {
    poll_.reset();
    disposed_ = true;
}

AmbientDismissal AmbientDismissal::of(const AmbientTarget& target) {
    return AmbientDismissal{target.device.id.toLower(), target.snapshot.title};
}

void AmbientDismissals::dismissKey(const AmbientDismissal& key) {
    QSet<AmbientDismissal> next = state();
    next.insert(key);
    setState(std::move(next));
}

void AmbientDismissals::clear() {
    if (!state().isEmpty()) setState({});
}

void AmbientDismissals::forgetNode(const QString& nodeId) {
    const QString node = nodeId.toLower();
    QSet<AmbientDismissal> next = state();
    const qsizetype removed = next.removeIf([&node](const AmbientDismissal& d) { return d.nodeId == node; });
    if (removed > 0) setState(std::move(next));
}

const NotifierProvider<AmbientDismissals> ambientDismissalsProvider{"ambientDismissalsProvider"};

}  // namespace tavro
