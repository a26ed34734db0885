// The players seen on the user's other devices and the offers waved away.
#include "player/core/remote/ambient_targets.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <map>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;

BridgePlaybackSnapshot playingTitle(const QString& title) {
    BridgePlaybackSnapshot snapshot;
    snapshot.state = BridgePlaybackState::playing;
    snapshot.title = title;
    return snapshot;
}

struct Devices {
    QStringList online;
    std::map<QString, std::optional<BridgePlaybackSnapshot>> playing;  // none: stopped; absent: the probe fails
    std::optional<Completer> hold;  // candidates wait for it while set
    int probes = 0;

    PeerAmbientTargets::Candidates candidates() {
        return [this]() -> QCoro::Task<QStringList> {
            if (hold) co_await hold->future();
            QStringList ids = online;  // a returned member would be moved out
            co_return ids;
        };
    }
    PeerAmbientTargets::Probe probe() {
        return [this](QString id) -> QCoro::Task<std::optional<BridgePlaybackSnapshot>> {
            ++probes;
            const auto found = playing.find(id);
            if (found == playing.end()) throw std::runtime_error("time-out");
            std::optional<BridgePlaybackSnapshot> snapshot = found->second;
            co_return snapshot;
        };
    }
};

QStringList heldIds(const PeerAmbientTargets& targets) {
    QStringList ids;
    for (const AmbientTarget& target : targets.held()) ids << target.device.id;
    return ids;
}

TEST(AmbientTargets, AtMostThreeArePolledUntilTheyStop) {
    FakeClock clock;
    Devices devices;
    devices.online = {"a", "b", "c", "d", "e", "f"};
    for (const QString& id : {"a", "c", "d", "e", "f"}) devices.playing[id] = playingTitle(id);
    devices.playing["b"] = std::nullopt;
    PeerAmbientTargets targets(devices.candidates(), devices.probe(), clock);
    QStringList stopped;
    int emitted = 0;
    QObject::connect(&targets, &PeerAmbientTargets::stopped, [&](const QString& id) { stopped << id; });
    QObject::connect(&targets, &PeerAmbientTargets::playing, [&](const AmbientTargetList&) { ++emitted; });

    runTask(targets.sweep());
    EXPECT_EQ(heldIds(targets), (QStringList{"a", "c", "d"}));
    EXPECT_EQ(targets.held().front().device.protocol, CastProtocolKind::tavro);
    EXPECT_EQ(stopped, QStringList{"b"});
    EXPECT_EQ(emitted, 1);

    // Every 5 s the held ones are asked again; one stops, one fails to answer.
    devices.playing["a"] = std::nullopt;
    devices.playing.erase("d");
    devices.probes = 0;
    clock.advance(4999ms);
    EXPECT_EQ(devices.probes, 0);
    clock.advance(1ms);
    EXPECT_EQ(devices.probes, 3);
    EXPECT_EQ(heldIds(targets), QStringList{"c"});
    EXPECT_EQ(stopped, (QStringList{"b", "a", "d"}));
    devices.playing["c"] = std::nullopt;
    clock.advance(5s);
    EXPECT_TRUE(targets.held().isEmpty());
    devices.probes = 0;
    clock.advance(20s);
    EXPECT_EQ(devices.probes, 0) << "nothing held, nothing polled";
}

TEST(AmbientTargets, AReleaseWinsOverASweepInFlightAndTheBackgroundBlocksSweeps) {
    FakeClock clock;
    Devices devices;
    devices.online = {"a"};
    devices.playing["a"] = playingTitle("A");
    PeerAmbientTargets targets(devices.candidates(), devices.probe(), clock);
    devices.hold = Completer();
    bool done = false;
    auto sweepThenMark = [](PeerAmbientTargets* t, bool* finished) -> QCoro::Task<void> {
        co_await t->sweep();
        *finished = true;
    };
    auto sweeping = sweepThenMark(&targets, &done);
    targets.release();
    devices.hold->complete();
    EXPECT_TRUE(done);
    EXPECT_TRUE(targets.held().isEmpty());
    devices.hold.reset();

    targets.onBackground();
    runTask(targets.sweep());
    EXPECT_TRUE(targets.held().isEmpty());
    targets.clearBackgroundMark();
    devices.probes = 0;
    runTask(targets.sweep());
    EXPECT_EQ(devices.probes, 1);
    EXPECT_EQ(heldIds(targets), QStringList{"a"});
    // A candidate list that fails changes nothing and reaches the caller.
    PeerAmbientTargets failing([]() -> QCoro::Task<QStringList> { throw std::runtime_error("roster down"); co_return {}; },
                               devices.probe(), clock);
    EXPECT_THROW(runTask(failing.sweep()), std::runtime_error);
}

TEST(AmbientDismissals, AWavedAwayTitleReturnsOnceTheDeviceStopped) {
    ProviderContainer container;
    auto dismissals = container.notifier(ambientDismissalsProvider);
    const AmbientTarget film = AmbientTarget::of(QStringLiteral("NodeA"), playingTitle(QStringLiteral("Heat")));
    dismissals->dismiss(film);
    EXPECT_TRUE(container.read(ambientDismissalsProvider).contains(AmbientDismissal{QStringLiteral("nodea"), QStringLiteral("Heat")}));
    // The same device playing something else is not dismissed.
    EXPECT_FALSE(container.read(ambientDismissalsProvider)
                     .contains(AmbientDismissal::of(AmbientTarget::of(QStringLiteral("NodeA"), playingTitle(QStringLiteral("Ran"))))));
    int changes = 0;
    auto subscription = container.listen(ambientDismissalsProvider, [&](const auto&, const auto&) { ++changes; });
    dismissals->forgetNode(QStringLiteral("other"));
    EXPECT_EQ(changes, 0);
    dismissals->forgetNode(QStringLiteral("NODEA"));
    EXPECT_TRUE(container.read(ambientDismissalsProvider).isEmpty());
    EXPECT_EQ(changes, 1);
    dismissals->clear();
    EXPECT_EQ(changes, 1);
    dismissals->dismiss(film);
    dismissals->clear();
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace tavro
