// The player screen over a real engine and the fake own server on
// 127.0.0.1, reached the way the app reaches it (saved sign-in, the
// source's kit, the player route): the file played directly over HTTP,
// quality changes that swap server sessions under the running engine, the
// fall back to a transcode when the connection cannot keep up, and every
// session the screen starts ended once.
#include "player/presentation/screens/player/route/source_player_params.h"
#include "player/presentation/screens/player/screen/player_screen_fixture.h"

#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/presentation/widgets/pickers/recording_chooser_presenter.h"
#include "player/presentation/widgets/toast/toast_controller.h"
#include "player/presentation/widgets/toast/toaster.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"

#include <QFileInfo>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeTavroServer;
using test::MediaFixtures;
using test::runTask;
using test::spinUntil;
using J = nlohmann::ordered_json;

// The fixture makes one long clip serve both as the file played directly and as the source of two
// HLS renditions, then points a saved server and its access token at the fake server. Tests build
// route parameters, start a screen state on them, and drive it through its own calls and through
// choosers that are recorded instead of shown. What they check is mostly read from the fake: its
// sessions, its requests, its list of ended sessions and its library. Engine, network and UI work
// goes on in the event loop, so a result is waited for with a time limit before it is compared. A
// test closes its screen before it counts ended sessions, since the last session ends only then.
const QString kAccess = QStringLiteral("access-own-7");
const QString kFilm = QStringLiteral("m4");
const QString kFile = QStringLiteral("f-m4");

// Microseconds become fractional seconds, so 1500000 gives 1.5 and EXPECT_NEAR can take its
// tolerance in seconds.
double seconds(std::chrono::microseconds t) { return double(t.count()) / 1e6; }

class OwnServerPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        // The tests compare labels, chooser rows and toasts with English text, so the locale is
        // fixed before any screen is built.
        setChosenAppLocale(Locale(QStringLiteral("en")));
        // From here choosers are recorded in the fixture, and a test takes a row by its index
        // instead of clicking.
        ChooserPresenter::install(&choosers);

        // The server's file, and the streams it transcodes it to: the
        // original picture remuxed, and 360 lines re-encoded within the
        // rung's bitrate.
        const QString clip = test::longTracksClip();
        // All video and all audio tracks go into both renditions, so a transcode offers the same
        // two languages as the file; other kinds of track are left out.
        const QStringList tracks{QStringLiteral("-i"), clip, QStringLiteral("-map"), QStringLiteral("0:v"),
                                 QStringLiteral("-map"), QStringLiteral("0:a")};
        // The argument list is copied before more is appended, because the second rendition starts
        // from the same unchanged list.
        original = MediaFixtures::makeHls(QStringLiteral("own-server-original"),
                                          QStringList(tracks) << QStringLiteral("-c") << QStringLiteral("copy"));
        // The width follows from the height and is rounded to an even number (-2), which the
        // encoder needs. A keyframe comes at least every 48 frames, so the stream can be cut into
        // short segments.
        low = MediaFixtures::makeHls(QStringLiteral("own-server-360p"),
                                     QStringList(tracks)
                                         << QStringLiteral("-vf") << QStringLiteral("scale=-2:360")
                                         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
                                         << QStringLiteral("ultrafast") << QStringLiteral("-g") << QStringLiteral("48")
                                         << QStringLiteral("-b:v") << QStringLiteral("500k") << QStringLiteral("-maxrate")
                                         << QStringLiteral("600k") << QStringLiteral("-bufsize") << QStringLiteral("1200k")
                                         << QStringLiteral("-c:a") << QStringLiteral("copy"));
        // A rendition that could not be made may be reported from inside the helper, which does
        // not stop this function; without this check the tests would go on with unusable streams.
        ASSERT_FALSE(HasFailure());
        // This is the average rate over the clip's 120 seconds: a file of 12000000 bytes gives
        // 800000 bits per second. The offered metadata, the throttled connection and the limit on
        // the remembered ceiling are all derived from it.
        bitsPerSecond = QFileInfo(clip).size() * 8 / 120;

        server.directFile(kFile, clip);
        // The height given here is what tells the two folders apart; a session's folder later
        // shows which picture the server chose for it.
        server.rendition(480, original);
        server.rendition(360, low);
        server.instanceId(QStringLiteral("home1"));
        server.sessionAnswer(J{{"duration", 120.0}, {"startPosition", nullptr}, {"playlistMode", "FULL"},
                               {"__typename", "StreamingSession"}});
        server.answer(QStringLiteral("SetAudioLanguagePreference"),
                      J{{"setAudioLanguagePreference",
                         {{"mediaItemId", kFilm.toStdString()}, {"language", "spa"},
                          {"preferredAudioLanguages", J::array({"spa"})}, {"__typename", "AudioLanguagePreference"}}}});
        // Two minutes, never watched.
        J* film = server.library.itemById(J(kFilm.toStdString()));
        ASSERT_TRUE(film);
        (*film)["runtime"] = 2;
        (*film)["progress"]["positionSeconds"] = 0;
        (*film)["progress"]["durationSeconds"] = 120;
        // Direct play is the default for the tests; one that wants a server session from the
        // beginning calls offer(false) before it opens the screen.
        offer(true);
        ASSERT_TRUE(server.start());

        world.setUpContainer({tavroKitProvider.overrideWithValue(makeTavroKit())});
        // A fatal assertion inside setUpContainer only leaves that function, so it has to be
        // looked for here before the container is used.
        ASSERT_FALSE(HasFatalFailure());
        TavroCredentials credentials;
        credentials.accessToken = kAccess;
        credentials.serverUrl = server.origin();
        credentials.username = QStringLiteral("bo");
        // The sign-in goes through the same saver as a real one, and the id it returns is what the
        // player route needs to find this source.
        sourceId = runTask(saveTavroServer(world.container(), credentials));

        registerToastQmlTypes();
        ToasterScope::mount(&host, &toasts);
        QObject::connect(&toasts, &ToastController::changed, [this] {
            // The controller can signal several changes for one toast, so a message equal to the
            // last one noted is not added again. The list keeps toasts that are already gone from
            // view, which lets a test look for one afterwards.
            if (toasts.hasCurrent() && (toastsSeen.isEmpty() || toastsSeen.last() != toasts.message()))
                toastsSeen << toasts.message();
        });
    }
    // The installed presenter is a member of this fixture, so it must be taken out before the
    // fixture is destroyed.
    void TearDown() override { ChooserPresenter::install(nullptr); }

    // What the server offers for the file: direct play first, or only its
    // transcodes.
    void offer(bool direct) {
        // The order of this array matters: the direct candidate goes in first when it is offered,
        // and the transcode is offered in both cases, so there is always something to fall back
        // to.
        J candidates = J::array();
        if (direct)
            candidates.push_back({{"strategy", "DIRECT_PLAY"}, {"mime", "video/x-matroska"}, {"container", "mkv"},
                                  {"videoCodec", "h264"}, {"audioCodec", "aac"}, {"__typename", "StreamingCandidate"}});
        candidates.push_back({{"strategy", "TRANSCODE"}, {"mime", "application/x-mpegURL"}, {"container", "ts"},
                              {"videoCodec", "h264"}, {"audioCodec", "aac"}, {"__typename", "StreamingCandidate"}});
        // The new answer replaces the offer set earlier, and it applies to whichever file is asked
        // for. The bitrate is the clip's real average, so a measured shortfall can be compared
        // with it.
        server.answer(QStringLiteral("StreamingCandidates"),
                      J{{"streamingCandidates",
                         {{"fileId", kFile.toStdString()},
                          {"candidates", candidates},
                          {"metadata",
                           {{"duration", 120.0}, {"width", 854}, {"height", 480}, {"bitrate", bitsPerSecond},
                            {"hdrFormat", nullptr}, {"dolbyVisionProfile", nullptr},
                            {"preferredAudioLanguages", J::array()}, {"__typename", "Metadata"}}},
                          {"__typename", "StreamingCandidates"}}}});
    }

    // The screen's parameters for a file of the film, as its route gives them.
    PlayerScreenParams paramsFor(const QString& fileId) {
        // The location is written and parsed again instead of filling in the parameters by hand,
        // so a mismatch between the two halves of the route fails here.
        const auto params = SourcePlayerParams::fromLocation(
            sourcePlayerLocation(ItemRef{sourceId, ItemKind::movie, kFilm}, fileId, QStringLiteral("Dune")));
        EXPECT_TRUE(params);
        auto session = sourcePlayerSession(world.container(), *params);
        EXPECT_TRUE(session);
        return params->screenParams(session);
    }

    std::shared_ptr<PlayerScreenState> open() {
        auto state = std::make_shared<PlayerScreenState>(world.container(), paramsFor(kFile), &host);
        state->start();
        return state;
    }

    // Opens the quality chooser and takes the row titled `title`.
    void pickQuality(PlayerScreenState& state, const QString& title) {
        // The last chooser may still be one from an earlier pick. Waiting for the count to grow
        // makes sure that the rows read below belong to the chooser just opened.
        const std::size_t before = choosers.shown.size();
        state.showQualitySelector();
        ASSERT_TRUE(spinUntil([&] { return choosers.shown.size() > before && choosers.last(); }, 10s));
        const QVariantList rows = choosers.last()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].toMap().value(QStringLiteral("title")).toString() == title) {
                // Rows are found by title but taken by index, so the tests do not depend on the
                // order in which qualities are listed.
                choosers.last()->choose(i);
                return;
            }
        }
        FAIL() << "no row " << title.toStdString();
    }

    // Ends the screen as leaving it does, and waits for its player to go.
    void close(const std::shared_ptr<PlayerScreenState>& state) {
        // end() starts the teardown and the exit guard waits for what it left running; only then
        // is the number of live players expected to reach zero. A later case would otherwise count
        // this one's engine too.
        state->end();
        runTask(PlayerExitGuard::instance().onExitRequested());
        EXPECT_TRUE(spinUntil([&] { return world.livePlayers() == 0; }, 20s)) << world.livePlayers();
    }

    // Every session started from `first` on ends, each exactly once.
    void expectEverySessionEndedOnce(std::size_t first = 0) {
        // The first wait is for each session to have ended at least once. The flag cannot show a
        // second end, so the ids are counted afterwards.
        EXPECT_TRUE(spinUntil(
            [&] {
                for (std::size_t i = first; i < server.sessions.size(); ++i)
                    if (!server.sessions[i].ended) return false;
                return true;
            },
            20s))
            << server.sessionLog.join(u'\n').toStdString();
        // Late ends would come now.
        spinUntil([] { return false; }, 300ms);
        for (std::size_t i = first; i < server.sessions.size(); ++i) {
            const QString id = server.sessions[i].id;
            // Each end request leaves its id in the list, so an id found twice means that two
            // owners ended the same session.
            EXPECT_EQ(std::count(server.ended.begin(), server.ended.end(), id), 1) << id.toStdString();
        }
    }

    test::RecordingChooserPresenter choosers;
    test::PlayerWorld world;
    // The server accepts the same token that the saved credentials carry.
    FakeTavroServer server{kAccess};
    SourceId sourceId;
    QString original;
    QString low;
    qint64 bitsPerSecond = 0;
    QQuickItem host;
    ToastController toasts;
    QStringList toastsSeen;
};

TEST_F(OwnServerPlayer, PlaysTheFileDirectlyOverHttpAndKeepsItsChoicesOnTheServer) {
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
    ASSERT_TRUE(state->plan());
    EXPECT_EQ(describePlan(*state->plan()), QStringLiteral("directPlay (directPlayAccepted)"));
    EXPECT_TRUE(state->directPlay());
    EXPECT_FALSE(state->playingLocalFile());
    // Direct play fetches the file itself, so the server is never asked for a streaming session.
    EXPECT_TRUE(server.sessions.empty());
    EXPECT_NEAR(seconds(state->realMediaDuration()), 120, 1);

    // Both audio tracks of the file; taking Spanish is remembered for the
    // file on the server.
    ASSERT_EQ(state->audioTracks().size(), 2u);
    state->showAudioSelector();
    ASSERT_TRUE(spinUntil([&] { return choosers.last() != nullptr; }, 10s));
    // Index 1 is the second audio track, the Spanish one, and the next line waits until the engine
    // itself reports that language.
    choosers.last()->choose(1);
    ASSERT_TRUE(spinUntil([&] { return state->player()->state().track.audio.language == QStringLiteral("spa"); }, 10s));
    ASSERT_TRUE(spinUntil([&] { return server.count(QStringLiteral("SetAudioLanguagePreference")) == 1; }, 10s));
    for (const auto& request : server.requests) {
        if (request.operation == u"SetAudioLanguagePreference") {
            // The comparison is on the dumped text, so the names, the values and their order must
            // all match, and nothing may be added.
            EXPECT_EQ(dumpJson(request.variables), R"({"fileId":"f-m4","language":"spa"})");
        }
    }
    EXPECT_EQ(state->audioLabel(), QStringLiteral("Spanish"));

    // Where it stops is kept on the server, and the next time the film
    // opens it offers to go on from there.
    runTask(state->seekToReal(40s));
    ASSERT_TRUE(spinUntil([&] { return state->realPosition() >= 40s; }, 20s)) << seconds(state->realPosition());
    // Playback is paused right after the seek so that the position cannot run on while the screen
    // closes; the stored value must lie between 40 and 42 seconds.
    runTask(state->player()->pause());
    EXPECT_FALSE(server.http().requests(("/api/v1/stream/file/" + kFile).toUtf8()).isEmpty());
    close(state);
    EXPECT_TRUE(server.sessions.empty());
    const auto storedPosition = [&] {
        // A missing progress entry or position reads as 0, which keeps the wait below going
        // instead of throwing.
        return server.library.itemById(J(kFilm.toStdString()))->value("progress", J()).value("positionSeconds", 0);
    };
    ASSERT_TRUE(spinUntil([&] { return storedPosition() >= 40; }, 10s)) << storedPosition();
    EXPECT_LE(storedPosition(), 42);
    // The question about resuming will be answered with yes, so the second opening should start
    // close to the stored 40 seconds.
    world.resumeAnswer = true;
    state = open();
    ASSERT_TRUE(test::playingPast(*state, 35s)) << state->errorText().toStdString();
    // One question in total shows that the first opening asked nothing, because the film's stored
    // position was 0 then.
    ASSERT_EQ(world.resumeAsked.size(), 1u);
    EXPECT_NEAR(world.resumeAsked.front().first, 40, 3);
    EXPECT_EQ(world.resumeAsked.front().second, 120);
    close(state);
}

TEST_F(OwnServerPlayer, QualityChangesSwapTheServerSessionUnderTheRunningEngine) {
    // Without a direct candidate the screen must take a server session at once, so there is one to
    // swap.
    offer(false);
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state, 1s)) << state->errorText().toStdString();
    EXPECT_EQ(describePlan(*state->plan()), QStringLiteral("transcode Original adaptive (noDirectPlayCandidate)"));
    ASSERT_EQ(server.sessions.size(), 1u);
    EXPECT_EQ(server.sessions[0].folder, original);
    // The original quality is requested by leaving the height limit out, not by naming the file's
    // own height.
    EXPECT_FALSE(server.sessions[0].variables.contains("maxHeight"));
    // A weak pointer lets the test recognise the engine later without keeping it alive, so close()
    // can still see the player count drop to zero.
    const std::weak_ptr<VideoPlayer> engine = state->player();
    // Far enough in that a stream started over would show.
    runTask(state->seekToReal(30s));
    ASSERT_TRUE(spinUntil([&] { return state->realPosition() >= 30s; }, 20s)) << seconds(state->realPosition());

    // What the engine did when the server was told to end a session.
    struct AtEnd {
        QString session;
        std::chrono::microseconds position{0};
        bool playing = false;
        std::size_t started = 0;
        int successorSegments = 0;
    };
    std::vector<AtEnd> ends;
    // The callback refers to locals of this test, so the screen must be closed and its sessions
    // ended before the body returns.
    server.onSessionEnd = [&](const QString& id) {
        AtEnd at{id, state->realPosition(), state->player() && state->player()->isPlaying(), server.sessions.size(), 0};
        // The newest session is the successor. Segment requests on it show that the engine had
        // begun to read the new stream before the old one was given up.
        if (!server.sessions.empty()) at.successorSegments = server.sessions.back().segmentRequests;
        ends.push_back(at);
    };

    struct Step {
        const char* pick;
        QString folder;
        std::optional<int> maxHeight;
    };
    // Going down and back up covers both forms of the request: 360 sends a height limit, while
    // Original must send none.
    const Step steps[] = {{"360p", low, 360}, {"Original", original, std::nullopt}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pick);
        const std::size_t before = server.sessions.size();
        const QString previous = server.sessions.back().id;
        const auto at = state->realPosition();
        pickQuality(*state, QString::fromUtf8(step.pick));
        // Each swap starts one session and ends one. In the first step one session exists, so one
        // end is awaited; in the second there are two, so the second end is awaited.
        ASSERT_TRUE(spinUntil([&] { return ends.size() == before; }, 60s)) << server.sessionLog.join(u' ').toStdString();

        // The old session ended once the engine played the new one, near
        // where the old one was.
        const AtEnd& end = ends.back();
        EXPECT_EQ(end.session, previous);
        // The replacement was already started when the old session ended; ending first would have
        // left the engine without a stream.
        EXPECT_EQ(end.started, before + 1);
        EXPECT_GT(end.successorSegments, 0);
        EXPECT_TRUE(end.playing);
        // The film was moved to 30 seconds earlier, so a new stream that began from 0 would miss
        // this two-second margin by far.
        EXPECT_NEAR(seconds(end.position), seconds(at), 2.0);
        const auto& started = server.sessions.back();
        EXPECT_EQ(started.folder, step.folder);
        if (step.maxHeight) {
            EXPECT_EQ(started.variables.value("maxHeight", J()), J(*step.maxHeight));
        } else {
            EXPECT_FALSE(started.variables.contains("maxHeight"));
        }
        EXPECT_EQ(state->qualityLabel(), QString::fromUtf8(step.pick));
        EXPECT_TRUE(toastsSeen.contains(QStringLiteral("Switching to ") + QString::fromUtf8(step.pick)))
            << toastsSeen.join(u'|').toStdString();
        // Playing is measured from the position at the swap, so half a second of new progress is
        // needed and the earlier playback does not count.
        ASSERT_TRUE(test::playingPast(*state, end.position + 500ms)) << state->errorText().toStdString();
        // The same object before and after means that the source was changed inside the engine and
        // no second player was built.
        EXPECT_EQ(state->player(), engine.lock());
        EXPECT_FALSE(state->hasError());
    }
    EXPECT_EQ(world.livePlayers(), 1);
    close(state);
    // One session from opening and one from each of the two steps make three; a swap that tried
    // twice would show up here.
    ASSERT_EQ(server.sessions.size(), 3u);
    expectEverySessionEndedOnce();
}

TEST_F(OwnServerPlayer, AConnectionBelowTheBitrateFallsBackToATranscodeAndIsRemembered) {
    // The capture starts before the screen opens so that the line about falling back cannot be
    // missed.
    test::LogCapture log;
    // A third of what the file needs.
    server.http().limitRate(bitsPerSecond / 8 / 3);
    auto state = open();
    ASSERT_TRUE(test::playingPast(*state)) << state->errorText().toStdString();
    EXPECT_TRUE(state->directPlay());
    ASSERT_TRUE(spinUntil([&] { return toastsSeen.contains(QStringLiteral("Switched to transcoding for your connection")); },
                          120s))
        << toastsSeen.join(u'|').toStdString() << log.joined().toStdString();
    // The transcode plays on over the same connection.
    ASSERT_TRUE(spinUntil([&] { return !server.sessions.empty() && state->plan() && !state->directPlay(); }, 60s));
    const auto switchedAt = state->realPosition();
    // Five seconds beyond the switch show that the smaller stream really keeps up, not merely that
    // its first segment arrived.
    ASSERT_TRUE(test::playingPast(*state, switchedAt + 5s)) << state->errorText().toStdString();
    EXPECT_FALSE(state->hasError());
    ASSERT_TRUE(std::holds_alternative<HlsPlan>(*state->plan()));
    EXPECT_EQ(std::get<HlsPlan>(*state->plan()).reason, PlanReason::fallbackFromFailure);
    // The reason is kept only after a switch that succeeded, so its presence also confirms that
    // the fallback was completed.
    ASSERT_TRUE(state->statsFallback());
    EXPECT_EQ(state->statsFallback()->reason, FailureReason::bandwidth);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Falling back to "))) << log.joined().toStdString();
    ASSERT_EQ(server.sessions.size(), 1u);
    // The fallback was chosen for a measured rate, so unlike the Original quality it must ask for
    // a limited height.
    EXPECT_TRUE(server.sessions[0].variables.contains("maxHeight"));

    // The stall is remembered for this server over plain HTTP.
    const QStringList servers = world.memoryBox()->keys();
    // The memory is stored under one key per server, and only this server has been used.
    ASSERT_EQ(servers.size(), 1) << servers.join(u' ').toStdString();
    const auto memory = world.memoryBox()->get<Json>(servers.front());
    ASSERT_TRUE(memory);
    ASSERT_TRUE(memory->contains("stalls")) << memory->dump();
    ASSERT_TRUE((*memory)["stalls"].contains("http")) << memory->dump();
    EXPECT_GT((*memory)["stalls"]["http"].value("ceilingKbps", 0), 0) << memory->dump();
    // The remembered ceiling may not exceed the file's own rate in kilobits: for 800000 bits per
    // second it must lie between 1 and 800.
    EXPECT_LE((*memory)["stalls"]["http"].value("ceilingKbps", 0), bitsPerSecond / 1000) << memory->dump();
    close(state);
    expectEverySessionEndedOnce();
}

TEST_F(OwnServerPlayer, LoadsBackToBackLeaveOnePlayerAndEndEverySessionOnce) {
    offer(false);
    // The second load comes at different stages of the first one, because what has to be cleaned
    // up differs: nothing yet, a session without a playable stream, or a running engine.
    enum class When { atOnce, whileTheFirstSessionPrepares, whilePlaying, anotherFileWhilePlaying };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"a second load at once", When::atOnce},
        {"a second load while the first session's stream is not ready", When::whileTheFirstSessionPrepares},
        {"a second load while it plays", When::whilePlaying},
        {"the route gives another file while it plays", When::anotherFileWhilePlaying},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its sessions across the cases, so each case counts only from this index
        // on.
        const std::size_t first = server.sessions.size();
        // The first three playlist requests are refused, which keeps the first load waiting long
        // enough for the second to overtake it.
        if (c.when == When::whileTheFirstSessionPrepares) server.playlistStatuses({503, 503, 503});
        auto state = open();
        if (c.when == When::whileTheFirstSessionPrepares) {
            // The wait is for the session alone, not for playback, so the retry arrives while the
            // stream is still being prepared.
            ASSERT_TRUE(spinUntil([&] { return server.sessions.size() > first; }, 30s));
        }
        if (c.when == When::whilePlaying || c.when == When::anotherFileWhilePlaying) {
            ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
        }
        if (c.when == When::anotherFileWhilePlaying) {
            // Another file in the parameters is a reload by itself, so this case does not call
            // retry().
            state->didUpdateParams(paramsFor(QStringLiteral("f-m4-cut")));
            ASSERT_TRUE(spinUntil([&] { return server.sessions.size() == first + 2; }, 30s));
            EXPECT_EQ(server.sessions.back().variables.value("fileId", J()), J("f-m4-cut"));
        } else {
            state->retry();
        }
        ASSERT_TRUE(test::playingPast(*state, 200ms)) << state->errorText().toStdString();
        EXPECT_TRUE(spinUntil([&] { return world.livePlayers() == 1; }, 20s)) << world.livePlayers();
        EXPECT_FALSE(state->hasError());
        // The outrun load's session is gone; one plays.
        EXPECT_GE(server.sessions.size() - first, c.when == When::atOnce ? 1u : 2u);
        EXPECT_TRUE(spinUntil(
            [&] {
                // Exactly one open session is wanted: zero would mean that the survivor lost its
                // stream, two that the overtaken load left its own behind.
                return std::count_if(server.sessions.begin() + std::ptrdiff_t(first), server.sessions.end(),
                                     [](const auto& s) { return !s.ended; }) == 1;
            },
            20s))
            << server.sessionLog.join(u' ').toStdString();
        close(state);
        expectEverySessionEndedOnce(first);
    }
}

}  // namespace
}  // namespace tavro
