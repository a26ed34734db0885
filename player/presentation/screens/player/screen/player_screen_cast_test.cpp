// Casting from the player screen over a scripted session and engine and a
// recording cast manager: a load handed to the chosen target, the chrome's
// device picker, the placeholder while a receiver plays, and local playback
// again once the cast ends.
#include "player/presentation/screens/player/screen/scripted_player_world.h"

#include "player/l10n/localizations.h"
#include "tests/fakes/fake_cast.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeCastStack;
using test::runTask;
using test::spinUntil;

class PlayerCast : public ::testing::Test {
protected:
    void SetUp() override {
        setChosenAppLocale(Locale(QStringLiteral("en")));
        world.session->featureSet = {PlaybackFeature::cast};
        SubtitleTrack servable;
        servable.trackId = QStringLiteral("42");
        servable.language = QStringLiteral("spa");
        servable.url = QStringLiteral("https://media.test/sub/42.vtt");
        servable.deliverable = true;
        SubtitleTrack notDeliverable = servable;
        notDeliverable.trackId = QStringLiteral("43");
        notDeliverable.deliverable = false;
        SubtitleTrack notServable = servable;
        notServable.trackId = QStringLiteral("eng_3");
        world.session->serverSubtitles = {servable, notDeliverable, notServable};
        for (auto& o : cast.overrides()) world.extraOverrides.push_back(o);
    }

    void publishSession(std::optional<CastSession> session) {
        world.container().notifier(castSessionProvider)->publish(std::move(session));
        QCoreApplication::processEvents();
    }

    FakeCastStack cast;
    test::ScriptedPlayerWorld world;
};

TEST_F(PlayerCast, WithoutTheCastFeatureOrCapabilitiesThereIsNoCastButton) {
    struct Case {
        bool feature;
        bool capabilities;
        bool shown;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        test::ScriptedPlayerWorld plain;
        if (c.feature) plain.session->featureSet = {PlaybackFeature::cast};
        if (c.capabilities) plain.extraOverrides.push_back(castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, false}));
        auto state = plain.open();
        EXPECT_EQ(state->castButtonShown(), c.shown) << c.feature << c.capabilities;
        // The loading view already offers it (or not).
        state->end();
    }
}

// A film plays here while another's cast is lost: when that cast plays
// again on its receiver (Reconnect), the film here pauses where it is, and
// stays where it is once played on.
TEST_F(PlayerCast, AReconnectedCastPausesTheFilmPlayingHere) {
    CastSession other = FakeCastStack::playing(FakeCastStack::livingRoom(), 40s);
    other.connectionState = CastConnectionState::lost;
    world.container().notifier(castSessionProvider)->publish(other);
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state)) << state->errorText().toStdString();
    ASSERT_EQ(world.players.size(), 1u);

    // Reconnected: the receiver connects, then plays the film again.
    CastSession connecting;
    connecting.device = other.device;
    connecting.connectionState = CastConnectionState::connected;
    publishSession(connecting);
    other.connectionState = CastConnectionState::connected;
    publishSession(other);
    ASSERT_TRUE(spinUntil([&] { return !world.players.front()->isPlaying(); })) << "two films play at once";
    EXPECT_FALSE(world.players.front()->isDisposed());

    // Played on here beside the cast: the receiver's next report leaves it.
    runTask(world.players.front()->play());
    other.mediaInfo->position = 41s;
    publishSession(other);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(world.players.front()->isPlaying());
    state->end();
}

TEST_F(PlayerCast, AChosenTargetTakesTheLoadAndNoEngineOpens) {
    world.container().notifier(castTargetProvider)->choose(FakeCastStack::livingRoom());
    auto state = world.open();
    ASSERT_TRUE(spinUntil([&] { return cast.manager->started.size() == 1; }));
    const auto& started = cast.manager->started.front();
    EXPECT_EQ(started.device.name, QStringLiteral("Living room"));
    ASSERT_TRUE(std::holds_alternative<TavroCastContent>(started.request.content));
    const auto& content = std::get<TavroCastContent>(started.request.content);
    EXPECT_EQ(content.mediaId, QStringLiteral("m1"));
    EXPECT_EQ(content.fileId, QStringLiteral("f1"));
    EXPECT_EQ(started.request.title, QStringLiteral("Scripted"));
    // Only the deliverable track with a servable id goes to the receiver.
    ASSERT_EQ(started.request.subtitles.size(), 1u);
    EXPECT_EQ(started.request.subtitles[0].id, QStringLiteral("42"));
    EXPECT_EQ(started.request.subtitles[0].language, QStringLiteral("spa"));
    EXPECT_EQ(started.request.duration, std::optional<std::chrono::microseconds>(2h));
    // The load ended there: nothing was opened on this device.
    QCoreApplication::processEvents();
    EXPECT_TRUE(world.transport->opened.empty());
    EXPECT_TRUE(world.players.empty());
    state->end();
}

// A cast runs (started from a player's own picker, so no target is chosen):
// the next film goes to its receiver, also once the film there has ended.
// A receiver the connection to was lost takes nothing: the film goes to the
// chosen target, else it plays here.
TEST_F(PlayerCast, TheNextFilmGoesToTheReceiverOfTheRunningCast) {
    const CastDevice kitchen{QStringLiteral("tv-2"), QStringLiteral("Kitchen"), CastProtocolKind::dlna};
    struct Case {
        const char* name;
        CastPlaybackState playback;
        CastConnectionState connection;
        std::optional<CastDevice> chosen;
        const char* receiver;  // none: it plays here
    };
    for (const Case& c : {Case{"playing", CastPlaybackState::playing, CastConnectionState::connected, {}, "Living room"},
                          Case{"ended there", CastPlaybackState::idle, CastConnectionState::connected, {}, "Living room"},
                          Case{"another chosen", CastPlaybackState::playing, CastConnectionState::connected, kitchen,
                               "Living room"},
                          Case{"lost", CastPlaybackState::idle, CastConnectionState::lost, {}, nullptr},
                          Case{"lost, another chosen", CastPlaybackState::playing, CastConnectionState::lost, kitchen,
                               "Kitchen"}}) {
        FakeCastStack stack;
        test::ScriptedPlayerWorld next;
        next.session->featureSet = {PlaybackFeature::cast};
        for (auto& o : stack.overrides()) next.extraOverrides.push_back(o);
        CastSession running = FakeCastStack::playing(FakeCastStack::livingRoom(), 40s);
        running.playbackState = c.playback;
        running.connectionState = c.connection;
        next.container().notifier(castSessionProvider)->publish(running);
        next.container().notifier(castTargetProvider)->choose(c.chosen);
        auto state = next.open();
        if (!c.receiver) {
            ASSERT_TRUE(next.playing(*state)) << c.name << ": " << state->errorText().toStdString();
            EXPECT_TRUE(stack.manager->started.empty()) << c.name;
            EXPECT_FALSE(state->castPlaceholderShown()) << c.name << ": the lost cast does not cover it";
            // The lost cast is stopped: the film plays on here as it was.
            next.container().notifier(castSessionProvider)->publish(std::nullopt);
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            EXPECT_EQ(next.players.size(), 1u) << c.name;
            EXPECT_FALSE(next.players.front()->isDisposed()) << c.name;
            state->end();
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return stack.manager->started.size() == 1; })) << c.name;
        EXPECT_EQ(stack.manager->started.front().device.name, QString::fromUtf8(c.receiver)) << c.name;
        QCoreApplication::processEvents();
        EXPECT_TRUE(next.players.empty()) << c.name << ": nothing plays here meanwhile";
        EXPECT_FALSE(state->isLoading()) << c.name << ": the placeholder alone, no loading view over it";
        EXPECT_TRUE(state->castPlaceholderShown()) << c.name;
        state->end();
    }
}

TEST_F(PlayerCast, AFailedHandOffPlaysLocally) {
    test::LogCapture log;
    world.container().notifier(castTargetProvider)->choose(FakeCastStack::livingRoom());
    cast.manager->failStart =
        std::make_exception_ptr(CastBackendException(QStringLiteral("refused"), CastFailureKind::unknown));
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state)) << state->errorText().toStdString();
    EXPECT_TRUE(cast.manager->started.empty());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Cast target failed, playing locally: ")));
    state->end();
}

// The film played while another is cast fails to start there, and the
// failed start ends the other's cast: the load goes on here, once, with no
// second plan started by the cast's end.
TEST_F(PlayerCast, AFailedHandOffThatEndsTheRunningCastPlaysHereOnce) {
    test::LogCapture log;
    publishSession(FakeCastStack::playing(FakeCastStack::livingRoom(), 40s));
    cast.manager->failStart =
        std::make_exception_ptr(CastBackendException(QStringLiteral("refused"), CastFailureKind::notPlaying));
    cast.manager->onFailedStart = [this] { publishSession(std::nullopt); };
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state)) << state->errorText().toStdString();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(world.players.size(), 1u);
    EXPECT_EQ(log.joined().count(QStringLiteral("[PlayerScreen] Plan: ")), 1) << log.joined().toStdString();
    EXPECT_FALSE(state->castPlaceholderShown());
    EXPECT_FALSE(world.players.front()->opened.front().start) << "from its start, not the other film's position";
    state->end();
}

TEST_F(PlayerCast, ThePickerStartsTheCastThenPausesTheLocalPlayer) {
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state));
    world.tick(30s);
    // Dismissed: nothing happens.
    runTask(state->showCastDevicePickerTask());
    EXPECT_EQ(cast.pickerOpened, 1);
    EXPECT_TRUE(cast.manager->started.empty());
    EXPECT_TRUE(world.player()->isPlaying());

    // A failed start leaves local playback running.
    cast.pick = FakeCastStack::livingRoom();
    cast.manager->failStart = std::make_exception_ptr(std::runtime_error("receiver gone"));
    {
        test::LogCapture log;
        runTask(state->showCastDevicePickerTask());
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Unexpected error starting cast: ")));
    }
    EXPECT_TRUE(world.player()->isPlaying());

    runTask(state->showCastDevicePickerTask());
    ASSERT_EQ(cast.manager->started.size(), 1u);
    EXPECT_TRUE(cast.pickedFor.offerPlayers) << "the own server's film can go to another player";
    const auto& request = cast.manager->started.front().request;
    ASSERT_TRUE(request.startPosition);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*request.startPosition), 30s);
    EXPECT_FALSE(world.player()->isPlaying());
    state->end();
}

// Cast from the picker while the film still loads here (the server still
// starting its stream): the load ends, with the server's session for it, and
// nothing of it opens or shows once the server answers.
TEST_F(PlayerCast, ACastStartedWhileLoadingEndsTheLocalLoad) {
    world.transport->holdOpen = std::make_shared<Completer>();
    auto state = world.open();
    ASSERT_TRUE(spinUntil([&] { return world.transport->opened.size() == 1; }));
    ASSERT_TRUE(state->isLoading());
    cast.pick = FakeCastStack::livingRoom();
    runTask(state->showCastDevicePickerTask());
    ASSERT_EQ(cast.manager->started.size(), 1u);
    EXPECT_FALSE(state->isLoading());
    EXPECT_TRUE(spinUntil([&] { return world.transport->ends >= 1; })) << "the server's session was left running";

    world.transport->holdOpen->complete();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(state->hasError()) << state->errorText().toStdString();
    EXPECT_FALSE(state->isLoading());
    EXPECT_TRUE(world.players.empty()) << "the load went on to open a player";
    EXPECT_EQ(world.transport->opened.size(), 1u);
    state->end();
}

TEST_F(PlayerCast, WhileAReceiverPlaysTheScreenStepsAsideAndComesBackAfter) {
    world.session->segmentList = std::vector<MediaSegment>{{SegmentType::commercial, 60'000, 90'000}};
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state));
    runTask(world.container().notifier(statsOverlayEnabledProvider)->set(true));
    ASSERT_TRUE(spinUntil([&] { return state->statsShown() && !state->segments().fileSegments.empty(); }));
    ASSERT_TRUE(state->verifying());

    publishSession(FakeCastStack::playing(FakeCastStack::livingRoom(), 10s));
    ASSERT_TRUE(spinUntil([&] { return state->castPlaceholderShown(); }));
    EXPECT_EQ(state->castStatus(), QStringLiteral("Playing on Living room"));
    EXPECT_FALSE(state->verifying());
    EXPECT_FALSE(state->statsShown());
    // Keys are not the screen's while casting.
    EXPECT_FALSE(state->handleKey(Qt::Key_Space, 0, false));

    // The receiver enters a commercial: it is skipped on the receiver.
    publishSession(FakeCastStack::playing(FakeCastStack::livingRoom(), 61s));
    ASSERT_TRUE(spinUntil([&] { return cast.manager->seeks.size() == 1; }));
    EXPECT_EQ(cast.manager->seeks.front(), std::chrono::microseconds(90s));
    EXPECT_EQ(state->castSkipSegment().value(QStringLiteral("endMs")).toLongLong(), 90'000);

    // Lost: the status says so and no skip is offered.
    publishSession(FakeCastStack::playing(FakeCastStack::livingRoom(), 61s, CastConnectionState::lost));
    EXPECT_EQ(state->castStatus(), QStringLiteral("Lost connection to Living room"));
    EXPECT_TRUE(state->castSkipSegment().isEmpty());

    // The cast ends: the screen loads and plays here again, from where the
    // receiver had got to.
    const auto before = world.players.size();
    publishSession(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return world.players.size() == before + 1; }));
    ASSERT_TRUE(world.playing(*state));
    EXPECT_FALSE(state->castPlaceholderShown());
    EXPECT_TRUE(world.players[before - 1]->isDisposed());
    ASSERT_FALSE(world.players.back()->opened.isEmpty());
    EXPECT_EQ(world.players.back()->opened.front().start, std::optional<std::chrono::milliseconds>(61s));
    state->end();
}

}  // namespace
}  // namespace tavro
