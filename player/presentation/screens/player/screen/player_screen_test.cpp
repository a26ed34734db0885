// The player screen over a real engine and a real local folder source: the
// location's parameters, the load to a playing engine, where playback
// starts, seeks, the saved position at the end, and the engines released.
#include "player/presentation/screens/player/route/source_player_params.h"
#include "player/presentation/screens/player/screen/player_screen_fixture.h"

#include "player/core/playback/local_playback_progress.h"
#include "player/core/player/player_exit_guard.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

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
        if (auto missing = test::MediaFixtures::missingTools()) GTEST_SKIP() << missing->toStdString();
        world.setUp(test::longTracksClip());
    }

    std::shared_ptr<PlayerScreenState> open(const std::vector<std::pair<QString, QString>>& extra = {}) {
        const auto params = SourcePlayerParams::fromLocation(world.playerLocation(extra));
        EXPECT_TRUE(params);
        auto session = sourcePlayerSession(world.container(), *params);
        EXPECT_TRUE(session);
        auto state = std::make_shared<PlayerScreenState>(world.container(), params->screenParams(session));
        state->start();
        return state;
    }

    // Until the engine plays past `atLeast` (real time).
    static bool playing(const PlayerScreenState& state, std::chrono::microseconds atLeast = 0us) {
        return spinUntil(
            [&] {
                return !state.isLoading() && state.player() && state.player()->isPlaying() &&
                       state.realPosition() > atLeast;
            },
            30s);
    }

    static double seconds(std::chrono::microseconds t) { return double(t.count()) / 1e6; }

    test::PlayerWorld world;
};

TEST_F(PlayerScreen, PlaysSeeksAndKeepsThePositionAtTheEnd) {
    auto state = open();
    ASSERT_TRUE(playing(*state, 200ms)) << state->errorText().toStdString();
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

    runTask(state->seekToReal(60s));
    ASSERT_TRUE(spinUntil([&] { return state->realPosition() >= 60s; }, 10s));
    runTask(state->player()->pause());
    EXPECT_NEAR(seconds(state->realPosition()), 60, 2);

    state->end();
    // The release and the last position are what an exit waits for.
    runTask(PlayerExitGuard::instance().onExitRequested());
    ASSERT_TRUE(spinUntil([&] { return world.livePlayers() == 0; }, 10s));
    const auto saved = world.progressStore()->get(progressKey(world.item()));
    ASSERT_TRUE(saved);
    EXPECT_NEAR(saved->positionSeconds, 60, 2);
    EXPECT_NEAR(saved->durationSeconds, 120, 1);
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
        ASSERT_TRUE(playing(*state)) << state->errorText().toStdString();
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

TEST_F(PlayerScreen, AutoplayOffOpensPausedAndLoadingEnds) {
    auto state = open({{QStringLiteral("autoplay"), QStringLiteral("false")}});
    ASSERT_TRUE(spinUntil([&] { return !state->isLoading(); }, 30s)) << state->errorText().toStdString();
    ASSERT_TRUE(state->player());
    EXPECT_FALSE(state->player()->isPlaying());
    state->togglePlayPause();
    ASSERT_TRUE(playing(*state));
    state->end();
}

TEST_F(PlayerScreen, TwoLoadsBackToBackLeaveOnePlayer) {
    auto state = open();
    // A retry starts a second load while the first may still be opening.
    state->retry();
    ASSERT_TRUE(playing(*state)) << state->errorText().toStdString();
    ASSERT_TRUE(spinUntil([&] { return world.livePlayers() == 1; }, 10s)) << world.livePlayers();
    EXPECT_FALSE(state->hasError());
    state->end();
    runTask(PlayerExitGuard::instance().onExitRequested());
    ASSERT_TRUE(spinUntil([&] { return world.livePlayers() == 0; }, 10s));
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
