// The player screen over a real engine and a real local folder source: the
// location's parameters, the load to a playing engine, where playback
// starts, seeks, the saved position at the end, and the engines released.
#include "player/presentation/screens/player/route/source_player_params.h"
#include "player/presentation/screens/player/screen/player_screen_fixture.h"

#include "player/core/playback/local_playback_progress.h"
#include "packages/lumaplane/src/screen_wakelock.h"
#include "player/core/media_session/local_playback.h"
#include "player/core/playback/playing_source.h"
#include "player/core/player/player_exit_guard.h"
#include "player/core/remote/remote_target.h"
#include "player/core/settings/playback_settings.h"
#include "player/presentation/widgets/pickers/recording_chooser_presenter.h"
#include "tests/fakes/fake_cast.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <random>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

TEST(SourcePlayerParams, ReadsTheLocationsQuery) {
    struct Case {
        const char* location;
        const char* mediaType;
        std::optional<int> resume;
        bool autoplay;
    };
    const Case cases[] = {
        {"/s/flocal:owner:local/player/f1?kind=show&fileId=k&title=T", "movie", std::nullopt, true},
        {"/s/flocal:owner:local/player/f1?kind=episode&fileId=k&resume=60", "episode", 60, true},
        {"/s/flocal:owner:local/player/f1?kind=nonsense&fileId=k&resume=12.5&autoplay=FALSE", "movie", std::nullopt, true},
        {"/s/flocal:owner:local/player/f1?fileId=k&autoplay=false", "movie", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const auto params = SourcePlayerParams::fromLocation(QString::fromUtf8(c.location));
        ASSERT_TRUE(params);
        EXPECT_EQ(params->sourceId.value, QStringLiteral("flocal:owner:local"));
        const auto screen = params->screenParams(nullptr);
        EXPECT_EQ(screen.itemId, QStringLiteral("f1"));
        EXPECT_EQ(screen.fileId, QStringLiteral("k"));
        EXPECT_EQ(screen.mediaType, QString::fromUtf8(c.mediaType));
        EXPECT_EQ(screen.resume, c.resume);
        EXPECT_EQ(screen.autoplay, c.autoplay);
    }
    // A title that looks like more keys stays one title.
    const ItemRef item{SourceId{QStringLiteral("s:1")}, ItemKind::episode, QStringLiteral("a/b")};
    const auto params =
        SourcePlayerParams::fromLocation(sourcePlayerLocation(item, QStringLiteral("k"), QStringLiteral("A&resume=0#x")));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->itemId, QStringLiteral("a/b"));
    EXPECT_EQ(params->title, QStringLiteral("A&resume=0#x"));
    EXPECT_EQ(params->resume, std::nullopt);
    EXPECT_FALSE(SourcePlayerParams::fromLocation(QStringLiteral("/s/x/movie/y")));
}

class PlayerScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        setChosenAppLocale(Locale(QStringLiteral("en")));
        ChooserPresenter::install(&choosers);
        world.setUp(clip(), QStringLiteral("Home Video.mkv"), overrides());
    }
    void TearDown() override { ChooserPresenter::install(nullptr); }
    // The folder's one file.
    virtual QString clip() { return test::longTracksClip(); }
    // More providers for the world's container.
    virtual std::vector<Override> overrides() { return {}; }

    std::shared_ptr<PlayerScreenState> open(const std::vector<std::pair<QString, QString>>& extra = {}) {
        const auto params = SourcePlayerParams::fromLocation(world.playerLocation(extra));
        EXPECT_TRUE(params);
        auto session = sourcePlayerSession(world.container(), *params);
        EXPECT_TRUE(session);
        auto state = std::make_shared<PlayerScreenState>(world.container(), params->screenParams(session));
        state->start();
        return state;
    }

    static double seconds(std::chrono::microseconds t) { return double(t.count()) / 1e6; }

    // Seeks and waits until the engine is there (real time), paused.
    static void pausedAt(PlayerScreenState& state, std::chrono::seconds at) {
        runTask(state.player()->pause());
        runTask(state.seekToReal(at));
        ASSERT_TRUE(spinUntil([&] { return std::chrono::abs(state.realPosition() - at) < 500ms; }, 10s))
            << seconds(state.realPosition());
    }

    // Seeks to 60 s, ends the screen and lets the application exit; what was
    // stored for the clip then (none when the steps did not get there).
    std::optional<LocalPlaybackProgress> endedAt60s(PlayerScreenState& state) {
        runTask(state.seekToReal(60s));
        if (!spinUntil([&] { return state.realPosition() >= 60s; }, 10s)) {
            ADD_FAILURE() << "the seek did not reach 60 s";
            return std::nullopt;
        }
        runTask(state.player()->pause());
        EXPECT_NEAR(seconds(state.realPosition()), 60, 2);
        state.end();
        // The release and the last position are what an exit waits for.
        runTask(PlayerExitGuard::instance().onExitRequested());
        if (!spinUntil([&] { return world.livePlayers() == 0; }, 10s)) {
            ADD_FAILURE() << "the engine was not released";
            return std::nullopt;
        }
        return world.progressStore()->get(progressKey(world.item()));
    }

    test::RecordingChooserPresenter choosers;
    test::PlayerWorld world;
};

TEST_F(PlayerScreen, PlaysSeeksAndKeepsThePositionAtTheEnd) {
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    EXPECT_FALSE(state->hasError());
    ASSERT_TRUE(state->plan());
    EXPECT_EQ(describePlan(*state->plan()), QStringLiteral("directPlay (directPlayAccepted)"));
    EXPECT_TRUE(state->directPlay());
    EXPECT_FALSE(state->playingLocalFile());
    // Nothing knew the duration before the engine did.
    EXPECT_NEAR(seconds(state->timeline().resolveDuration(std::chrono::milliseconds(state->player()->durationMs()))),
                120, 1);
    EXPECT_TRUE(world.resumeAsked.empty());
    EXPECT_EQ(state->title(), QStringLiteral("Home Video"));

    const auto saved = endedAt60s(*state);
    ASSERT_TRUE(saved);
    EXPECT_NEAR(saved->positionSeconds, 60, 2);
    EXPECT_NEAR(saved->durationSeconds, 120, 1);
}

// Another player of this application, chosen as the cast target before
// anything played (the cast button's picker offers it then), opens only the
// own server's items: the folder's film is not handed to it and plays here,
// with no failed cast, as the player's own picker offers it no such player.
// A receiver chosen instead takes the film.
class PlayerScreenWithACastTarget : public PlayerScreen {
protected:
    std::vector<Override> overrides() override { return cast.overrides(); }
    test::FakeCastStack cast;
};

TEST_F(PlayerScreenWithACastTarget, AnotherPlayerIsNotHandedTheFolderFilm) {
    const CastDevice study{QStringLiteral("node-1"), QStringLiteral("Study"), CastProtocolKind::tavro};
    world.container().notifier(castTargetProvider)->choose(study);
    {
        test::LogCapture log;
        auto state = open();
        ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
        EXPECT_TRUE(cast.manager->started.empty());
        EXPECT_FALSE(state->castPlaceholderShown());
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Study opens only the own server's items; playing here")))
            << log.joined().toStdString();
        EXPECT_FALSE(log.joined().contains(QStringLiteral("Cast target failed")));
        runTask(state->showCastDevicePickerTask());
        EXPECT_EQ(cast.pickerOpened, 1);
        EXPECT_FALSE(cast.pickedFor.offerPlayers);
        state->end();
    }

    world.container().notifier(castTargetProvider)->choose(test::FakeCastStack::livingRoom());
    auto state = open();
    ASSERT_TRUE(spinUntil([&] { return cast.manager->started.size() == 1; }));
    EXPECT_EQ(cast.manager->started.front().device.name, QStringLiteral("Living room"));
    EXPECT_TRUE(std::holds_alternative<SourceCastContent>(cast.manager->started.front().request.content));
    state->end();
}

// A film the lookup matched, played before the library's background reading
// came to its file: all anyone knew of its length was the lookup's runtime.
class PlayerScreenBeforeTheFileIsRead : public PlayerScreen {
protected:
    void SetUp() override {
        world.probeFiles = false;
        PlayerScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        world.matchAsFilm(77, 100);
    }
};

TEST_F(PlayerScreenBeforeTheFileIsRead, TheEnginesLengthReplacesTheLookupsRuntime) {
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    ASSERT_TRUE(state->directPlay());
    // The bar counts down from the clip's two minutes, not from 100.
    EXPECT_TRUE(spinUntil([&] { return state->totalDurationMs() > 0 && state->totalDurationMs() < 200'000; }, 10s))
        << state->totalDurationMs();
    EXPECT_NEAR(double(state->totalDurationMs()) / 1000, 120, 1);
    EXPECT_LE(state->totalDurationMs() - state->realPosition().count() / 1000, 120'000);
    EXPECT_NEAR(seconds(state->realMediaDuration()), 120, 1);

    // What the progress report stored: half of the clip, not 1% of 100 minutes.
    const auto saved = endedAt60s(*state);
    ASSERT_TRUE(saved);
    EXPECT_NEAR(saved->positionSeconds, 60, 2);
    EXPECT_NEAR(saved->durationSeconds, 120, 1);
}

// The folder's one file is broken: a copy cut short (its data ends at 30 %
// of the 10 s its header states), or bytes that are no media at all.
class PlayerScreenOfABrokenFile : public PlayerScreen {
protected:
    virtual void breakBytes(QByteArray& bytes) = 0;
    QString clip() override {
        QFile source(test::MediaFixtures::tracksClip());
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        breakBytes(bytes);
        const QString path = broken.filePath(QStringLiteral("broken.mkv"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    QTemporaryDir broken;
};

class PlayerScreenOfACopyCutShort : public PlayerScreenOfABrokenFile {
    void breakBytes(QByteArray& bytes) override { bytes.truncate(bytes.size() * 3 / 10); }
};

class PlayerScreenOfRandomBytes : public PlayerScreenOfABrokenFile {
    void breakBytes(QByteArray& bytes) override {
        std::mt19937 generator(72);
        for (char& byte : bytes) byte = static_cast<char>(generator());
    }
};

// Where the data runs out the screen says the file cannot be read to its
// end: not "completed", not watched, and it resumes where it stopped.
TEST_F(PlayerScreenOfACopyCutShort, StopsWithTheUnreadableFileError) {
    test::LogCapture log;
    auto state = open();
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }, 30s)) << state->realPosition().count();
    EXPECT_EQ(state->errorText(),
              QStringLiteral("Playback stopped: this file can't be read to its end. It may be incomplete or damaged."));
    ASSERT_TRUE(state->player());
    EXPECT_FALSE(state->player()->isCompleted());
    EXPECT_NEAR(seconds(state->realMediaDuration()), 10, 1) << "the length its header states";
    EXPECT_FALSE(log.joined().contains(QStringLiteral("Playback completed"))) << log.joined().toStdString();

    state->end();
    runTask(PlayerExitGuard::instance().onExitRequested());
    const auto saved = world.progressStore()->get(progressKey(world.item()));
    ASSERT_TRUE(saved);
    EXPECT_LE(saved->positionSeconds, 4);
    EXPECT_EQ(saved->durationSeconds, 10);
}

// An MPEG-TS file cut short after the scan listed it (a copy still being
// written, a server that stopped sending early): its length comes from its
// data, so the engine ends where the data ends as if that were the end. The
// size the scan listed says it is not: the file could not be read to its end.
class PlayerScreenOfAFileCutAfterTheScan : public PlayerScreen {
protected:
    QString clip() override {
        return test::MediaFixtures::make(
            QStringLiteral("cut-after-scan.ts"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x180:rate=25:duration=10"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
             QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-f"), QStringLiteral("mpegts")});
    }
};

TEST_F(PlayerScreenOfAFileCutAfterTheScan, StopsWithTheUnreadableFileError) {
    QFile file(world.mediaPath(QStringLiteral("Home Video.mkv")));
    ASSERT_TRUE(file.resize(file.size() * 4 / 10));
    test::LogCapture log;
    auto state = open();
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }, 30s)) << state->realPosition().count();
    EXPECT_EQ(state->errorText(),
              QStringLiteral("Playback stopped: this file can't be read to its end. It may be incomplete or damaged."));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("Playback completed"))) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(QStringLiteral("considered watched"))) << log.joined().toStdString();
    state->end();
    runTask(PlayerExitGuard::instance().onExitRequested());
}

// An MP4 as ffmpeg writes it by default keeps its index ("moov") behind the
// frames: the engine reads it once at the start, and at the end stops
// reading where the index begins. Half an hour of tiny frames makes an index
// of over 256 KiB and over 1 % of the file, the margin allowed a short end;
// the file is whole all the same, and its end is the film's end.
class PlayerScreenOfAnMp4WithItsIndexAtTheEnd : public PlayerScreen {
protected:
    QString clip() override {
        return test::MediaFixtures::make(
            QStringLiteral("index-at-end.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=32x32:rate=40:duration=1800"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"),
             QStringLiteral("400")});
    }
};

TEST_F(PlayerScreenOfAnMp4WithItsIndexAtTheEnd, EndsAsCompletedAndWatched) {
    test::LogCapture log;
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    ASSERT_TRUE(state->directPlay());
    runTask(state->seekToReal(1797s));
    ASSERT_TRUE(spinUntil([&] { return state->hasError() || log.joined().contains(QStringLiteral("Playback completed")); },
                          30s))
        << seconds(state->realPosition());
    EXPECT_FALSE(state->hasError()) << state->errorText().toStdString() << "\n" << log.joined().toStdString();
    EXPECT_TRUE(log.joined().contains(QStringLiteral("considered watched"))) << log.joined().toStdString();
    state->end();
    runTask(PlayerExitGuard::instance().onExitRequested());
}

// A file that is there but holds no media it can play is named as such,
// never as one moved or deleted.
TEST_F(PlayerScreenOfRandomBytes, CannotBePlayed) {
    auto state = open();
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }, 30s));
    // Verification may hold the engine's error back for a while; the last
    // word is the cause.
    ASSERT_TRUE(spinUntil([&] { return state->errorText().contains(QStringLiteral("can't be played")); }, 30s))
        << state->errorText().toStdString();
    EXPECT_EQ(state->errorText(),
              QStringLiteral("This file can't be played. It may be damaged, or in a format the player doesn't support."));
    EXPECT_FALSE(state->isLoading());
    state->end();
    runTask(PlayerExitGuard::instance().onExitRequested());
}

TEST_F(PlayerScreen, WhereItStarts) {
    struct Case {
        const char* name;
        std::optional<int> resumeOverride;
        std::optional<int> savedSeconds;
        std::optional<bool> answer;
        bool asks;
        int startsNear;
    };
    const Case cases[] = {
        {"an explicit start wins without asking", 60, 40, true, false, 60},
        {"a saved position is offered and taken", std::nullopt, 40, true, true, 40},
        {"starting over", std::nullopt, 40, false, true, 0},
        {"too early to offer", std::nullopt, 20, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.resumeAsked.clear();
        world.resumeAnswer = c.answer;
        auto store = world.progressStore();
        store->remove(progressKey(world.item()));
        if (c.savedSeconds)
            recordLocalProgress(*store, world.item(), QStringLiteral("movie"), std::chrono::seconds(*c.savedSeconds),
                                120s, QDateTime::currentDateTimeUtc());
        std::vector<std::pair<QString, QString>> extra;
        if (c.resumeOverride) extra.emplace_back(QStringLiteral("resume"), QString::number(*c.resumeOverride));
        auto state = open(extra);
        ASSERT_TRUE(test::playingPast(*state)) << state->errorText().toStdString();
        EXPECT_EQ(!world.resumeAsked.empty(), c.asks);
        if (c.asks) {
            EXPECT_EQ(world.resumeAsked.front().first, *c.savedSeconds);
            EXPECT_EQ(world.resumeAsked.front().second, 120);
        }
        EXPECT_NEAR(seconds(state->realPosition()), c.startsNear, 3);
        state->end();
        runTask(PlayerExitGuard::instance().onExitRequested());
    }
}

// An exit while the film plays (the window closed, Quit, a termination
// signal) keeps what was watched since the last report: the position is
// saved before the engine goes, and the screen's end afterwards does not put
// an older one back.
TEST_F(PlayerScreen, AnExitWhilePlayingKeepsThePositionSinceTheLastReport) {
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    // The seek is reported; then it plays on for a few seconds unreported.
    runTask(state->seekToReal(60s));
    ASSERT_TRUE(spinUntil([&] { return state->realPosition() >= 64s; }, 20s)) << seconds(state->realPosition());
    const auto reported = world.progressStore()->get(progressKey(world.item()));
    ASSERT_TRUE(reported);
    EXPECT_LT(reported->positionSeconds, 64);
    const int exitAt = int(seconds(state->realPosition()));

    runTask(PlayerExitGuard::instance().onExitRequested());
    ASSERT_TRUE(spinUntil([&] { return world.livePlayers() == 0; }, 10s)) << "the engine was not released";
    const auto saved = world.progressStore()->get(progressKey(world.item()));
    ASSERT_TRUE(saved);
    EXPECT_GE(saved->positionSeconds, exitAt);
    EXPECT_LE(saved->positionSeconds, exitAt + 2);

    // The quit then takes the views down.
    state->end();
    spinUntil([] { return false; }, 200ms);
    const auto after = world.progressStore()->get(progressKey(world.item()));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->positionSeconds, saved->positionSeconds);
}

TEST_F(PlayerScreen, AutoplayOffOpensPausedAndLoadingEnds) {
    auto state = open({{QStringLiteral("autoplay"), QStringLiteral("false")}});
    ASSERT_TRUE(spinUntil([&] { return !state->isLoading(); }, 30s)) << state->errorText().toStdString();
    ASSERT_TRUE(state->player());
    EXPECT_FALSE(state->player()->isPlaying());
    state->togglePlayPause();
    ASSERT_TRUE(test::playingPast(*state));
    state->end();
}

TEST_F(PlayerScreen, TwoLoadsBackToBackLeaveOnePlayer) {
    auto state = open();
    // A retry starts a second load while the first may still be opening.
    state->retry();
    ASSERT_TRUE(test::playingPast(*state)) << state->errorText().toStdString();
    ASSERT_TRUE(spinUntil([&] { return world.livePlayers() == 1; }, 10s)) << world.livePlayers();
    EXPECT_FALSE(state->hasError());
    state->end();
    runTask(PlayerExitGuard::instance().onExitRequested());
    ASSERT_TRUE(spinUntil([&] { return world.livePlayers() == 0; }, 10s));
}

TEST_F(PlayerScreen, KeysSeekMuteAndKeepEscape) {
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    int reveals = 0;
    QObject::connect(state.get(), &PlayerScreenState::revealChrome, [&] { ++reveals; });

    // Ten seconds back from 5 s stops at the start; forward from 115 s at the end.
    pausedAt(*state, 5s);
    EXPECT_TRUE(state->handleKey(Qt::Key_Left, Qt::NoModifier, false));
    EXPECT_TRUE(spinUntil([&] { return state->realPosition() < 500ms; }, 10s)) << seconds(state->realPosition());
    pausedAt(*state, 110s);
    EXPECT_TRUE(state->handleKey(Qt::Key_AudioForward, Qt::NoModifier, false));
    EXPECT_TRUE(spinUntil([&] { return state->realPosition() > 118s; }, 10s)) << seconds(state->realPosition());
    EXPECT_EQ(reveals, 2);

    // M mutes and gives back full volume; a held key does not repeat.
    EXPECT_TRUE(state->handleKey(Qt::Key_M, Qt::NoModifier, false));
    EXPECT_TRUE(spinUntil([&] { return state->player()->volume() == 0; }, 5s));
    EXPECT_FALSE(state->handleKey(Qt::Key_M, Qt::NoModifier, true));
    EXPECT_TRUE(state->handleKey(Qt::Key_M, Qt::NoModifier, false));
    EXPECT_TRUE(spinUntil([&] { return state->player()->volume() == 100; }, 5s));

    // Escape stays with the player; full screen needs a window; other keys
    // pass on.
    EXPECT_TRUE(state->handleKey(Qt::Key_Escape, Qt::NoModifier, false));
    EXPECT_FALSE(state->handleKey(Qt::Key_F, Qt::NoModifier, false));
    EXPECT_FALSE(state->handleKey(Qt::Key_Q, Qt::NoModifier, false));
    // A film has no next item: Media Next passes on, Page Down does nothing.
    EXPECT_FALSE(state->hasNext());
    EXPECT_FALSE(state->handleKey(Qt::Key_MediaNext, Qt::NoModifier, false));
    EXPECT_TRUE(state->handleKey(Qt::Key_PageDown, Qt::NoModifier, false));
    EXPECT_EQ(state->params().itemId, world.item().id);
    state->end();
}

TEST_F(PlayerScreen, OffersTheFilesTracksAndSwitchesThem) {
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    ASSERT_EQ(state->audioTracks().size(), 2u);
    EXPECT_EQ(state->audioTracks()[0].language, QStringLiteral("eng"));
    EXPECT_EQ(state->audioTracks()[1].language, QStringLiteral("spa"));
    ASSERT_TRUE(spinUntil([&] { return state->selectedAudio().has_value(); }, 5s));
    EXPECT_EQ(state->selectedAudio()->language, QStringLiteral("eng"));
    EXPECT_EQ(state->audioLabel(), QStringLiteral("English"));

    // The audio chooser lists both; taking the second switches the engine.
    state->showAudioSelector();
    ASSERT_TRUE(spinUntil([&] { return choosers.last() != nullptr; }, 5s));
    ASSERT_EQ(choosers.last()->rows().size(), 2);
    choosers.last()->choose(1);
    ASSERT_TRUE(spinUntil([&] { return state->player()->state().track.audio.language == QStringLiteral("spa"); }, 5s));
    EXPECT_EQ(state->selectedAudio()->language, QStringLiteral("spa"));
    EXPECT_EQ(state->audioLabel(), QStringLiteral("Spanish"));

    // The file's own subtitle stream is offered under the engine's id.
    ASSERT_EQ(state->subtitleTracks().size(), 1u);
    const SubtitleTrack subtitle = state->subtitleTracks().front();
    EXPECT_TRUE(subtitle.trackId.startsWith(QStringLiteral("eng_")));
    EXPECT_EQ(subtitle.language, QStringLiteral("eng"));
    runTask(state->selectTrack(TrackKind::subtitle, subtitle.trackId));
    ASSERT_TRUE(spinUntil([&] { return state->selectedSubtitle() == subtitle; }, 5s));
    EXPECT_TRUE(spinUntil(
        [&] { return QStringLiteral("eng_") + state->player()->state().track.subtitle.id == subtitle.trackId; }, 5s));
    EXPECT_EQ(state->subtitleLabel(), QStringLiteral("English"));

    // Off from the sheet; cancelling the sheet changes nothing.
    state->showSubtitleSelector();
    ASSERT_TRUE(spinUntil([&] { return choosers.last() && choosers.last()->sheet(); }, 5s));
    choosers.last()->sheet()->chooseOff();
    ASSERT_TRUE(spinUntil([&] { return !state->selectedSubtitle(); }, 5s));
    // The engine reports its new subtitle id after it answered the command.
    EXPECT_TRUE(spinUntil([&] { return state->player()->state().track.subtitle.id == QStringLiteral("no"); }, 5s));
    state->showSubtitleSelector();
    ASSERT_TRUE(spinUntil([&] { return choosers.last() && choosers.last()->sheet(); }, 5s));
    choosers.last()->sheet()->close();
    spinUntil([] { return false; }, 300ms);
    EXPECT_FALSE(state->selectedSubtitle());
    // An id the file does not have picks nothing.
    runTask(state->selectTrack(TrackKind::audio, QStringLiteral("42")));
    EXPECT_EQ(state->selectedAudio()->language, QStringLiteral("spa"));
    state->end();
}

TEST_F(PlayerScreen, AQualityThatNeedsNoNewStreamIsTakenInPlaceAndStored) {
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    ASSERT_TRUE(state->hasQuality());
    EXPECT_EQ(state->qualityLabel(), QStringLiteral("Auto"));
    std::weak_ptr<VideoPlayer> engine = state->player();

    state->showQualitySelector();
    ASSERT_TRUE(spinUntil([&] { return choosers.last() != nullptr; }, 5s));
    // A folder of files cannot transcode: the 480p file offers no 360p rung.
    const QVariantList rows = choosers.last()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Auto"));
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Original"));
    // The file plays directly either way: Original keeps the stream.
    choosers.last()->choose(1);
    ASSERT_TRUE(spinUntil([&] { return world.storedSetting(QStringLiteral("default_quality")).has_value(); }, 5s));
    EXPECT_EQ(world.storedSetting(QStringLiteral("default_quality")), QStringLiteral("original"));
    EXPECT_EQ(state->qualityLabel(), QStringLiteral("Original"));
    EXPECT_EQ(state->player(), engine.lock());
    EXPECT_TRUE(state->player()->isPlaying());
    EXPECT_FALSE(state->hasError());
    state->end();
}

TEST_F(PlayerScreen, HoldsWhatPlaysTheWakeLockAndTheStatisticsWhileItLives) {
    auto& container = world.container();
    const int locksBefore = lumaplane::ScreenWakelockCounter::shared().count();
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    EXPECT_EQ(container.read(playingSourceProvider), world.sourceId());
    EXPECT_TRUE(spinUntil([&] { return container.read(localPlaybackActiveProvider); }, 2s));
    EXPECT_EQ(lumaplane::ScreenWakelockCounter::shared().count(), locksBefore + 1);

    // The overlay switch starts a collector for the engine; its readings
    // become the panel's rows.
    EXPECT_FALSE(state->statsShown());
    runTask(container.notifier(statsOverlayEnabledProvider)->set(true));
    ASSERT_TRUE(state->statsShown());
    ASSERT_TRUE(spinUntil([&] { return !state->stats().value(QStringLiteral("rows")).toList().isEmpty(); }, 5s));
    const QVariantList rows = state->stats().value(QStringLiteral("rows")).toList();
    EXPECT_EQ(rows.front().toMap().value(QStringLiteral("id")), QStringLiteral("playing"));
    EXPECT_EQ(rows.front().toMap().value(QStringLiteral("value")).toString(), QStringLiteral("Auto"));
    EXPECT_EQ(rows.front().toMap().value(QStringLiteral("pill")).toString(), QStringLiteral("DIRECT"));
    // Hiding the panel turns the switch off.
    state->hideStats();
    ASSERT_TRUE(spinUntil([&] { return !state->statsShown(); }, 5s));
    EXPECT_EQ(container.read(statsOverlayEnabledProvider), std::optional<bool>(false));

    // Paused, the screen may sleep; at the end every claim is let go.
    runTask(state->player()->pause());
    EXPECT_TRUE(spinUntil([&] { return lumaplane::ScreenWakelockCounter::shared().count() == locksBefore; }, 5s));
    state->end();
    EXPECT_EQ(container.read(playingSourceProvider), std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return !container.read(localPlaybackActiveProvider); }, 2s));
}

TEST_F(PlayerScreen, AnswersRemoteControl) {
    auto remote = world.container().read(remoteTargetControllerProvider);
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    auto snapshot = remote->snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->state, BridgePlaybackState::playing);
    EXPECT_EQ(snapshot->mediaItemId, world.item().id);
    EXPECT_EQ(snapshot->episodeId, std::nullopt);
    EXPECT_EQ(snapshot->title, QStringLiteral("Home Video"));
    EXPECT_NEAR(double(snapshot->durationMs), 120000, 1000);
    EXPECT_EQ(snapshot->volume, std::optional<float>(1.0f));
    EXPECT_FALSE(snapshot->muted);
    ASSERT_EQ(snapshot->audioTracks.size(), 2);
    EXPECT_EQ(snapshot->audioTracks[1].label, QStringLiteral("Spanish"));
    EXPECT_EQ(snapshot->subtitleTracks.size(), 1);

    // A remote volume above 1 is full volume; mute is 0 and unmute is 100;
    // pause reads back as paused.
    remote->submit(VolumeIntent{0.5, std::nullopt});
    EXPECT_TRUE(spinUntil([&] { return state->player()->volume() == 50; }, 5s));
    remote->submit(VolumeIntent{1.7, std::nullopt});
    EXPECT_TRUE(spinUntil([&] { return state->player()->volume() == 100; }, 5s));
    remote->submit(VolumeIntent{std::nullopt, true});
    EXPECT_TRUE(spinUntil([&] { return remote->snapshot()->muted; }, 5s));
    remote->submit(TransportIntent{TransportAction::pause, std::nullopt});
    EXPECT_TRUE(spinUntil([&] { return remote->snapshot()->state == BridgePlaybackState::paused; }, 5s));
    remote->submit(TrackSelectionIntent{TrackKind::audio, state->audioTracks()[1].id});
    EXPECT_TRUE(spinUntil([&] { return remote->snapshot()->selectedAudio == state->audioTracks()[1].id; }, 5s));

    // The screen's end leaves nothing to control.
    state->end();
    EXPECT_FALSE(remote->snapshot());
}

// The folder source's session, with a stored subtitle choice as a server
// that keeps them would answer it.
class PreferringSession : public PlaybackSession {
public:
    PreferringSession(std::shared_ptr<PlaybackSession> inner, SubtitlePreference preference)
        : PlaybackSession(inner->source(), inner->item(), inner->fileId()),
          inner_(std::move(inner)),
          preference_(std::move(preference)) {}

    bool reachable() const override { return inner_->reachable(); }
    PlaybackFeatures features() const override { return inner_->features(); }
    bool keepsSubtitleSettings() const override { return true; }
    QCoro::Task<StreamingPreparation> prepareStreaming(std::function<bool()> isCurrent, SetLoadingStep step,
                                                       ProxyOwner owner) override {
        return inner_->prepareStreaming(std::move(isCurrent), std::move(step), owner);
    }
    QCoro::Task<CandidatesAnswer> candidates(CandidateScope scope) override { return inner_->candidates(scope); }
    QCoro::Task<std::shared_ptr<ProgressReporter>> openProgress() override { return inner_->openProgress(); }
    QCoro::Task<std::optional<PlaybackDetail>> detail() override { return inner_->detail(); }
    QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> seasonEpisodes(int season) override {
        return inner_->seasonEpisodes(season);
    }
    QString episodeLocation(const QString& episodeId, const std::optional<QString>& fileId, int season,
                            const std::optional<QString>& showId, const QString& title) override {
        return inner_->episodeLocation(episodeId, fileId, season, showId, title);
    }
    QString sequenceLocation(const SequenceNeighbour& neighbour) override { return inner_->sequenceLocation(neighbour); }
    QCoro::Task<std::optional<SequenceNeighbours>> sequenceNeighbours() override { return inner_->sequenceNeighbours(); }
    QCoro::Task<std::optional<std::vector<MediaSegment>>> segments() override { return inner_->segments(); }
    QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() override {
        const FetchedSubtitlePreference answer{preference_};
        co_return answer;
    }
    QCoro::Task<void> writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) override {
        writes.emplace_back(fileId, track);
        co_return;
    }
    QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() override { return inner_->subtitleOffsets(); }
    QCoro::Task<WriteOutcome> saveSubtitleOffset(int offsetMs, QString ref) override {
        return inner_->saveSubtitleOffset(offsetMs, std::move(ref));
    }
    QCoro::Task<std::optional<QString>> subtitleContent(QString trackId) override {
        return inner_->subtitleContent(std::move(trackId));
    }
    QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList languages) override {
        return inner_->searchSubtitles(std::move(languages));
    }
    QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate candidate) override {
        return inner_->downloadSubtitle(std::move(candidate));
    }
    QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString language, QString fileId) override {
        return inner_->rememberAudioLanguage(std::move(language), std::move(fileId));
    }

    std::vector<std::pair<QString, std::optional<SubtitleTrack>>> writes;

private:
    std::shared_ptr<PlaybackSession> inner_;
    SubtitlePreference preference_;
};

TEST_F(PlayerScreen, AStoredPreferenceShowsTheFilesOwnSubtitleStream) {
    test::LogCapture log;
    const auto params = SourcePlayerParams::fromLocation(world.playerLocation());
    ASSERT_TRUE(params);
    auto inner = sourcePlayerSession(world.container(), *params);
    ASSERT_TRUE(inner);
    auto session = std::make_shared<PreferringSession>(inner, PreferTrack{QStringLiteral("eng")});
    auto state = std::make_shared<PlayerScreenState>(world.container(), params->screenParams(session));
    state->start();
    ASSERT_TRUE(test::playingPast(*state)) << state->errorText().toStdString();
    ASSERT_TRUE(spinUntil(
        [&] { return log.joined().contains(QStringLiteral("[PlayerScreen] Subtitle preference applied: eng via mpv")); },
        10s))
        << log.joined().toStdString();
    ASSERT_TRUE(state->selectedSubtitle());
    EXPECT_TRUE(state->selectedSubtitle()->trackId.startsWith(QStringLiteral("eng_")));
    EXPECT_TRUE(spinUntil(
        [&] {
            return QStringLiteral("eng_") + state->player()->state().track.subtitle.id ==
                   state->selectedSubtitle()->trackId;
        },
        5s));
    // Applied for the user, not remembered as the user's pick.
    EXPECT_TRUE(session->writes.empty());
    state->end();
}

TEST_F(PlayerScreen, AFileThatIsGoneShowsTheEnginesError) {
    QFile::remove(world.mediaPath(QStringLiteral("Home Video.mkv")));
    auto state = open();
    ASSERT_TRUE(spinUntil([&] { return state->hasError(); }, 30s));
    EXPECT_FALSE(state->isLoading());
    EXPECT_FALSE(state->errorText().isEmpty());
    state->end();
}

}  // namespace
}  // namespace tavro
