// The player screen keeping playback going, over a scripted session,
// transport and engine on a fake clock: falling back to a transcode when
// the device or the connection cannot keep up, reopening a stream lost
// mid-play, the error view's retry, and the subtitles it shows by itself
// (the stored preference, the choice carried over a switch).
#include "player/presentation/screens/player/screen/scripted_player_world.h"

#include "player/l10n/localizations.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

class PlayerRecovery : public ::testing::Test {
protected:
    void SetUp() override { setChosenAppLocale(Locale(QStringLiteral("en"))); }

    // Plays from the start and moves the engine to 5 s, a second at a time.
    std::shared_ptr<PlayerScreenState> playingAt5s() {
        auto state = world.open();
        EXPECT_TRUE(world.playing(*state)) << state->errorText().toStdString();
        for (int s = 1; s <= 5; ++s) world.tick(std::chrono::seconds(s));
        return state;
    }

    // Two stalls after playback began: the connection does not keep up.
    void stallTwice(int from) {
        for (int i = 0; i < 2; ++i) {
            world.player()->publishBuffering(true);
            world.tick(std::chrono::seconds(from + i));
            world.player()->publishBuffering(false);
            world.tick(std::chrono::seconds(from + i));
        }
    }

    test::ScriptedPlayerWorld world;
};

TEST_F(PlayerRecovery, AStallingConnectionSwitchesToATranscodeAndIsRemembered) {
    test::LogCapture log;
    auto state = playingAt5s();
    ASSERT_TRUE(state->verifying());
    stallTwice(5);
    ASSERT_TRUE(spinUntil([&] { return world.transport->switches() == 1 && state->statsFallback(); }))
        << log.joined().toStdString();
    const auto& switched = world.transport->opened.back();
    ASSERT_TRUE(std::holds_alternative<HlsPlan>(switched.plan));
    EXPECT_EQ(std::get<HlsPlan>(switched.plan).strategy, HlsStrategy::transcode);
    // Where the engine was, to the second.
    EXPECT_NEAR(double(switched.startAt.count()) / 1e6, 5, 1);
    EXPECT_EQ(state->statsFallback()->reason, FailureReason::bandwidth);
    // The same player plays the new stream.
    EXPECT_EQ(world.players.size(), 1u);
    EXPECT_EQ(world.player()->opened.size(), 2);
    EXPECT_FALSE(state->hasError());
    // The ceiling: 90 % of the file's 8000 kbps (no rate measured).
    const auto stall = world.memory->recentStall(QStringLiteral("srv"), LinkPath::http, world.clock.now());
    ASSERT_TRUE(stall);
    EXPECT_EQ(stall->ceilingKbps, 7200);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Falling back to ")));
    // The transcode is watched again, and never falls back further.
    EXPECT_TRUE(state->verifying());
    state->end();
}

TEST_F(PlayerRecovery, FallbackOutcomes) {
    struct Case {
        const char* name;
        const char* engineError;  // before the first frame; empty: stall instead
        bool original;            // the user insists on the original quality
        bool offersTranscode;
        bool switches;
        bool failureRemembered;
        bool errorShown;
        bool loggedAsPlaybackError;
    };
    const Case cases[] = {
        {"a file the device cannot decode", "Error decoding video", false, true, true, true, false, true},
        {"a link that no longer opens", "Failed to open https://media.test/0", false, true, true, false, false, true},
        {"stalls while the original is asked for", "", true, true, false, false, false, false},
        {"a source without transcoding", "Error decoding video", false, false, false, false, true, true},
        // The engine probing a hardware decoder it cannot load: it decodes
        // in software, nothing failed.
        {"a hardware decoder this machine lacks", "AVHWDeviceContext: Cannot load libcuda.so.1", false, true, false,
         false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::ScriptedPlayerWorld w;
        if (!c.offersTranscode) w.session->offer.strategies.pop_back();
        if (c.original) runTask(w.settings->setDefaultQuality(QualityRung::original().storageKey()));
        auto state = w.open();
        ASSERT_TRUE(w.playing(*state));
        if (*c.engineError) {
            w.player()->publishError(QString::fromUtf8(c.engineError));
            w.tick(0ms);
            w.tick(0ms);
        } else {
            for (int s = 1; s <= 5; ++s) w.tick(std::chrono::seconds(s));
            for (int i = 0; i < 2; ++i) {
                w.player()->publishBuffering(true);
                w.tick(std::chrono::seconds(5 + i));
                w.player()->publishBuffering(false);
                w.tick(std::chrono::seconds(5 + i));
            }
        }
        if (c.switches) {
            ASSERT_TRUE(spinUntil([&] { return w.transport->switches() == 1 && state->statsFallback(); }));
        } else if (c.errorShown) {
            ASSERT_TRUE(spinUntil([&] { return state->hasError(); }));
            EXPECT_EQ(w.transport->switches(), 0);
        } else {
            // The policy decided; nothing may follow on later samples.
            for (int i = 0; i < 3; ++i) w.tick(std::chrono::seconds(8 + i));
            EXPECT_EQ(w.transport->switches(), 0);
        }
        // An engine error held for the verdict shows only when nothing
        // better can be played.
        EXPECT_EQ(state->hasError(), c.errorShown) << state->errorText().toStdString();
        EXPECT_EQ(!w.memory->failuresFor(QStringLiteral("srv"), w.clock.now()).isEmpty(), c.failureRemembered);
        EXPECT_EQ(log.joined().contains(QStringLiteral("[PlayerScreen] Playback error: ")), c.loggedAsPlaybackError)
            << log.joined().toStdString();
        state->end();
    }
}

TEST_F(PlayerRecovery, AFailingFallbackShowsTheErrorView) {
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state));
    world.transport->failSwitch = QStringLiteral("the server refused");
    world.player()->publishError(QStringLiteral("Error decoding video"));
    world.tick(0ms);
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }));
    EXPECT_TRUE(state->errorText().contains(QStringLiteral("the server refused"))) << state->errorText().toStdString();
    EXPECT_FALSE(state->statsFallback());
    state->end();
}

TEST_F(PlayerRecovery, ALostStreamReopensWhereItWasAtMostOnceIn30Seconds) {
    test::LogCapture log;
    auto state = playingAt5s();
    for (int s = 6; s <= 40; ++s) world.tick(std::chrono::seconds(s));

    // The stream dies: the same plan opens again at the last position.
    world.transport->holdSwitch = std::make_shared<Completer>();
    world.player()->publishError(QStringLiteral("Failed to open https://media.test/0"));
    ASSERT_TRUE(spinUntil([&] { return world.transport->switches() == 1; }));
    EXPECT_TRUE(state->reopening());
    EXPECT_EQ(world.transport->opened.back().plan, *state->plan());
    EXPECT_EQ(world.transport->opened.back().startAt, 40s);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Reopening after lost source at 40s: Failed to open")));
    // A second loss while the reopen runs is left to it.
    world.player()->publishError(QStringLiteral("Failed to open https://media.test/1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(world.transport->switches(), 1);
    world.transport->holdSwitch->complete();
    world.transport->holdSwitch.reset();
    ASSERT_TRUE(spinUntil([&] { return !state->reopening(); }));
    EXPECT_FALSE(state->hasError());

    // Ten seconds later it dies again: too soon, the error view shows.
    for (int s = 41; s <= 50; ++s) world.tick(std::chrono::seconds(s));
    world.player()->publishError(QStringLiteral("failed to open https://media.test/1"));
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }));
    EXPECT_EQ(world.transport->switches(), 1);
    EXPECT_EQ(state->errorText(), currentAppLocalizations()->playbackErrorOpenFailed());
    // The error view plays nothing: its keys are the page's (Escape leaves).
    EXPECT_FALSE(state->handleKey(Qt::Key_Escape, Qt::NoModifier, false));
    EXPECT_FALSE(state->handleKey(Qt::Key_Space, Qt::NoModifier, false));
    state->end();
}

TEST_F(PlayerRecovery, ALostStreamBeforePlaybackMovedIsAnOpenFailure) {
    world.session->offer.strategies.pop_back();  // nothing to fall back to
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state));
    world.player()->publishError(QStringLiteral("Failed to open https://media.test/0"));
    // Held for the verification, which finds nothing better to play.
    EXPECT_FALSE(state->hasError());
    world.tick(0ms);
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }));
    EXPECT_EQ(state->errorText(), currentAppLocalizations()->playbackErrorOpenFailed());
    EXPECT_EQ(world.transport->switches(), 0);
    EXPECT_FALSE(state->reopening());
    state->end();
}

// A server whose certificate is not trusted refuses every stream alike: the
// screen says so at once, before and after playback moved, and neither
// falls back to a transcode nor opens the stream again.
TEST_F(PlayerRecovery, AnUntrustedCertificateIsShownAtOnce) {
    const QString refusal = QStringLiteral("Untrusted certificate: tls: Peer certificate failed verification");
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "after playback moved" : "before playback moved");
        test::LogCapture log;
        test::ScriptedPlayerWorld w;
        auto state = w.open();
        ASSERT_TRUE(w.playing(*state));
        if (moved)
            for (int s = 1; s <= 40; ++s) w.tick(std::chrono::seconds(s));
        w.player()->publishError(refusal);
        EXPECT_TRUE(state->hasError());
        EXPECT_EQ(state->errorText(), QStringLiteral("The server's certificate isn't trusted."));
        for (int s = 41; s <= 45; ++s) w.tick(std::chrono::seconds(s));
        EXPECT_EQ(w.transport->switches(), 0);
        EXPECT_FALSE(state->reopening());
        EXPECT_TRUE(w.memory->failuresFor(QStringLiteral("srv"), w.clock.now()).isEmpty());
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Playback error: ") + refusal))
            << log.joined().toStdString();
        state->end();
    }
}

// The engine's demuxer says why before the open fails; held for the
// verification, the open failure is the verdict: a file still there cannot
// be played, whatever words the demuxer used.
TEST_F(PlayerRecovery, AnOpenFailureAfterTheDemuxersLineIsNamedAsSuch) {
    world.session->offer.strategies.pop_back();  // nothing to fall back to
    world.session->fileThere = true;
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state));
    world.player()->publishError(QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2: moov atom not found"));
    world.player()->publishError(QStringLiteral("Failed to open the media: unrecognized file format"));
    world.tick(0ms);
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }));
    EXPECT_EQ(state->errorText(), currentAppLocalizations()->playbackErrorCannotPlay());
    state->end();
}

TEST_F(PlayerRecovery, RetryPressedTwiceReloadsOnce) {
    world.session->failPreparation = true;
    auto state = world.open();
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }));
    EXPECT_EQ(world.session->preparations, 1);
    world.session->failPreparation = false;
    world.session->holdPreparation = std::make_shared<Completer>();
    state->retry();
    ASSERT_TRUE(spinUntil([&] { return world.session->preparations == 2; }));
    state->retry();
    world.session->holdPreparation->complete();
    ASSERT_TRUE(world.playing(*state));
    EXPECT_EQ(world.session->preparations, 2);
    EXPECT_EQ(world.players.size(), 1u);
    state->end();
}

// ---- subtitles the screen picks by itself

EngineTracks withEngineSubtitle(EngineTracks tracks) {
    EngineSubtitleTrack english;
    english.id = QStringLiteral("1");
    english.language = QStringLiteral("eng");
    tracks.subtitle.append(english);
    return tracks;
}

SubtitleTrack serverTrack(const char* id, const char* language, bool embedded) {
    SubtitleTrack track;
    track.trackId = QString::fromUtf8(id);
    track.language = QString::fromUtf8(language);
    track.format = QStringLiteral("srt");
    track.embedded = embedded;
    track.deliverable = true;
    return track;
}

std::optional<QString> selectedId(const PlayerScreenState& state) {
    return state.selectedSubtitle() ? std::optional<QString>(state.selectedSubtitle()->trackId) : std::nullopt;
}

TEST_F(PlayerRecovery, TheStoredPreferenceIsAppliedOnce) {
    struct Case {
        const char* name;
        std::optional<SubtitlePreference> preference;
        std::optional<QString> selected;
        const char* logged;
    };
    const Case cases[] = {
        {"english, on the engine's own track", PreferTrack{QStringLiteral("en")}, QStringLiteral("eng_1"),
         "[PlayerScreen] Subtitle preference applied: eng via mpv"},
        {"off", PreferOff{}, std::nullopt, "[PlayerScreen] Subtitle preference applied: Off"},
        {"a language the file lacks", PreferTrack{QStringLiteral("fr")}, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::ScriptedPlayerWorld w;
        w.tracks = withEngineSubtitle(w.tracks);
        // The engine shows its first subtitle track by default.
        w.session->preference = FetchedSubtitlePreference{c.preference};
        auto state = w.open();
        ASSERT_TRUE(w.playing(*state));
        w.clock.advance(1s);
        ASSERT_TRUE(spinUntil([&] {
            return !c.logged || log.joined().contains(QString::fromUtf8(c.logged));
        })) << log.joined().toStdString();
        EXPECT_EQ(selectedId(*state), c.selected);
        if (!c.logged) {
            EXPECT_FALSE(log.joined().contains(QStringLiteral("Subtitle preference applied")));
        }
        // Applied by the screen, never written back as the user's pick.
        EXPECT_TRUE(w.session->preferenceWrites.empty());
        state->end();
    }
}

TEST_F(PlayerRecovery, AnEmbeddedPreferenceWaitsForTheEngineThenTheBackstopUsesTheServer) {
    test::LogCapture log;
    // The server knows the file's embedded English stream; the engine lists
    // no subtitles at all.
    world.session->serverSubtitles = {serverTrack("3", "eng", true)};
    world.session->subtitleTexts.insert(QStringLiteral("3"), QStringLiteral("1\n00:00:00,000 --> 00:00:05,000\nHi\n"));
    world.session->preference = FetchedSubtitlePreference{PreferTrack{QStringLiteral("eng")}};
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state));
    ASSERT_TRUE(spinUntil([&] {
        return log.joined().contains(QStringLiteral("[PlayerScreen] Subtitle preference waits for mpv to list embedded eng"));
    }));
    EXPECT_FALSE(state->selectedSubtitle());
    // The first frame, then five seconds without a listed subtitle.
    VideoParams params;
    params.w = 1920;
    params.h = 1080;
    world.player()->publishVideoParams(params);
    world.clock.advance(4s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->selectedSubtitle());
    world.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return selectedId(*state) == QStringLiteral("3"); })) << log.joined().toStdString();
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Subtitle preference applied: eng via server")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("mpv listed no subtitles 5s after the first frame")));
    state->end();
}

TEST_F(PlayerRecovery, SubtitlesTurnedOffStayOffAcrossAFallback) {
    world.tracks = withEngineSubtitle(world.tracks);
    auto state = world.open();
    ASSERT_TRUE(world.playing(*state));
    test::runTask(state->selectTrack(TrackKind::subtitle, std::nullopt));
    ASSERT_FALSE(state->selectedSubtitle());
    const int offsBefore = int(world.player()->subtitleSelections.size());
    world.player()->publishError(QStringLiteral("Error decoding video"));
    world.tick(0ms);
    ASSERT_TRUE(spinUntil([&] { return world.transport->switches() == 1 && state->statsFallback(); }));
    // The carried "off" was applied to the new stream and then let go.
    ASSERT_TRUE(spinUntil([&] { return !state->subtitleIntent(); }));
    EXPECT_FALSE(state->selectedSubtitle());
    ASSERT_GT(world.player()->subtitleSelections.size(), offsBefore);
    EXPECT_EQ(world.player()->subtitleSelections.back(), EngineSubtitleTrack::noTrack());
    state->end();
}

}  // namespace
}  // namespace tavro
