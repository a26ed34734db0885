/*
 * Runs Tavro playback sessions against a scripted client and a recording proxy, and checks what
 * they return, log and send. A test first puts credentials, answers or failures on the client,
 * then builds a session through the real factory and runs its coroutines to completion. Streaming
 * preparation is covered on the direct and the peer path, followed by candidates, detail, season
 * episodes, segments and route building. Some session state carries over between calls: the show
 * id read from a detail answer is what a later season request sends. The last two tests need no
 * session and cover problem texts and isolated background fetches.
 */
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/session/playback_problem_text.h"
#include "player/presentation/screens/player/session/playback_session_factory.h"
#include "player/presentation/screens/player/session/session_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeTavroSource;
using test::LogCapture;
using test::ScriptedTavroClient;
using test::run;
using test::startTask;

// GoogleTest builds a new fixture for each test, so scripted answers, recorded proxy starts and
// loading steps never leak from one test to the next. Within one test they do accumulate, even
// across several sessions.
class TavroSessionTest : public ::testing::Test {
protected:
    // The item id is ep1 and the file id file1 whatever the kind, which is why those two ids turn
    // up in the expected request variables. The downcast gives null if the factory ever picks
    // another session type for this source.
    std::shared_ptr<TavroPlaybackSession> session(ItemKind kind = ItemKind::episode,
                                                  std::optional<QString> showId = std::nullopt) {
        return std::dynamic_pointer_cast<TavroPlaybackSession>(playbackSessionFor(
            source, ItemRef{source->id(), kind, QStringLiteral("ep1")}, QStringLiteral("file1"),
            PlaybackSessionContext{[this] {
                                       // Counts requests for the bridge. The first test expects
                                       // none from merely creating a session.
                                       ++bridgeCalls;
                                       return nullptr;
                                   },
                                   {}, [this] { return proxy; }},
            std::nullopt, showId));
    }
    // Passes the fixture's own address as the owner, which the peer test later looks up in the
    // proxy's records. The default callback says the load is still wanted; tests of abandoned
    // loads pass their own.
    StreamingPreparation prepare(std::shared_ptr<TavroPlaybackSession> s, std::function<bool()> current = [] { return true; }) {
        return run(s->prepareStreaming(current, [this](const LoadingStep& step) { steps.push_back(step); }, this));
    }

    std::shared_ptr<FakeTavroSource> source = FakeTavroSource::make(QStringLiteral("macc1"));
    // A reference into the source, so source has to stay declared above it: members are
    // initialised in declaration order.
    ScriptedTavroClient& client = *source->scripted;
    // The context's callback reads this member when it is called, and tests change the refusal on
    // the same object between two preparations.
    std::shared_ptr<test::RecordingProxy> proxy = std::make_shared<test::RecordingProxy>();
    std::vector<LoadingStep> steps;
    int bridgeCalls = 0;
};

// All three trailing slashes must go, not just one, since the same base serves as server key, as
// thumbnail base and as the start of the stream URL. A slash left over would give a double slash
// before api.
TEST_F(TavroSessionTest, DirectConnectionsUseTheServerUrlWithoutTrailingSlashes) {
    client.creds.serverUrl = QStringLiteral("https://media.example///");
    client.creds.accessToken = QStringLiteral("access");
    auto s = session();
    EXPECT_EQ(bridgeCalls, 0);
    const auto prepared = prepare(s);
    ASSERT_TRUE(std::holds_alternative<StreamingReady>(prepared));
    const StreamingSetup& setup = std::get<StreamingReady>(prepared).setup;
    EXPECT_FALSE(setup.viaPeer);
    EXPECT_EQ(setup.serverKey, QStringLiteral("https://media.example"));
    EXPECT_EQ(setup.thumbnailAccess, (ThumbnailAccess{false, QStringLiteral("https://media.example"), QStringLiteral("access")}));
    ASSERT_TRUE(setup.progress);
    auto transport = setup.createTransport(false);
    auto direct = run(transport->open(DirectPlayPlan{}, QStringLiteral("file1"), {}, {}, std::nullopt));
    EXPECT_EQ(direct.url, QStringLiteral("https://media.example/api/v1/stream/file/file1?strategy=DIRECT_PLAY"));
    // The direct path reports no loading step, while the peer path reports that it is connecting.
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(s->features(), (PlaybackFeatures{PlaybackFeature::cast, PlaybackFeature::libraryRefresh,
                                               PlaybackFeature::tavroConnection}));
    EXPECT_TRUE(s->keepsSubtitleSettings());
}

// A node address in the credentials selects the peer path. It then also serves as the server key,
// and no thumbnail access is offered.
TEST_F(TavroSessionTest, PeerLinkedServersGoThroughTheProxy) {
    client.creds.nodeAddr = QStringLiteral("{\"node_id\":\"abc\"}");
    client.creds.accessToken = QStringLiteral("access");
    const auto prepared = prepare(session());
    ASSERT_TRUE(std::holds_alternative<StreamingReady>(prepared));
    const StreamingSetup& setup = std::get<StreamingReady>(prepared).setup;
    EXPECT_TRUE(setup.viaPeer);
    EXPECT_EQ(setup.serverKey, QStringLiteral("{\"node_id\":\"abc\"}"));
    EXPECT_FALSE(setup.thumbnailAccess);
    EXPECT_EQ(steps, (std::vector<LoadingStep>{{LoadingStepKind::connectingP2p, 0, 0, 0}}));
    // One start is recorded, holding the source id as target name, the node address and the access
    // token, separated by spaces.
    EXPECT_EQ(proxy->starts, QStringList{QStringLiteral("macc1 {\"node_id\":\"abc\"} access")});
    EXPECT_EQ(proxy->owners.at(0), static_cast<ProxyOwner>(this));
    auto transport = setup.createTransport(false);
    auto direct = run(transport->open(DirectPlayPlan{}, QStringLiteral("f"), {}, {}, std::nullopt));
    // The target name comes back as a path segment of the local proxy URL, which is why the proxy
    // can refuse a name.
    EXPECT_EQ(direct.url, QStringLiteral("http://127.0.0.1:5000/t/macc1/direct/f/stream"));
    // The proxy was given the token when it started, so the player's own request carries no
    // headers.
    EXPECT_TRUE(direct.headers.isEmpty());
}

// The cases run in order on one client and build on each other: the node address set for the
// second case still applies to the third and fourth.
TEST_F(TavroSessionTest, StreamingThatCannotStart) {
    // No server URL on a direct connection.
    auto missing = prepare(session());
    // Nothing has been put into the credentials yet, so the direct path is taken and finds no URL.
    ASSERT_TRUE(std::holds_alternative<StreamingUnavailable>(missing));
    EXPECT_EQ(std::get<StreamingUnavailable>(missing).problem, PlaybackProblem::ofIssue(PlaybackIssue::serverUrlMissing));

    // The proxy refuses the target name: its message is shown.
    client.creds.nodeAddr = QStringLiteral("node");
    proxy->refusal = QStringLiteral("must match [A-Za-z0-9_-]+");
    auto refused = prepare(session());
    EXPECT_EQ(std::get<StreamingUnavailable>(refused).problem,
              PlaybackProblem::ofMessage(QStringLiteral("must match [A-Za-z0-9_-]+")));
    // A refusal without any text leaves nothing to show, so the general peer-to-peer issue takes
    // its place.
    proxy->refusal = QString();
    auto silent = prepare(session());
    EXPECT_EQ(std::get<StreamingUnavailable>(silent).problem, PlaybackProblem::ofIssue(PlaybackIssue::p2pUnsupported));

    // Credentials that cannot be read.
    client.credentialsFailure = SourceException(SourceErrorKind::unauthorized);
    auto unauthorized = prepare(session());
    EXPECT_EQ(std::get<StreamingUnavailable>(unauthorized).problem,
              PlaybackProblem::ofError(SourceException(SourceErrorKind::unauthorized)));
}

// The callback is asked again after each wait, because the user may have left the screen or
// started another load meanwhile. A load that is no longer current ends as superseded, not as a
// problem to show.
TEST_F(TavroSessionTest, ALoadThatEndedIsDroppedAfterEachWait) {
    client.creds.serverUrl = QStringLiteral("https://media.example");
    EXPECT_TRUE(std::holds_alternative<StreamingSuperseded>(prepare(session(), [] { return false; })));
    client.creds.nodeAddr = QStringLiteral("node");
    int asked = 0;
    // The first question gives 1 < 2 and passes, the second gives 2 < 2 and fails. The load is
    // therefore dropped only after the proxy has started, which the single recorded start
    // confirms.
    auto second = prepare(session(), [&asked] { return ++asked < 2; });
    EXPECT_TRUE(std::holds_alternative<StreamingSuperseded>(second));
    EXPECT_EQ(proxy->starts.size(), 1);
}

// Goes through a full answer, odd durations, an empty answer and failures in both scopes. The
// scope matters twice: it selects the id that is sent, and it decides whether a failure reported
// by the server is returned or thrown.
TEST_F(TavroSessionTest, Candidates) {
    client.answer(QStringLiteral("StreamingCandidates"), Json::parse(R"({"streamingCandidates":{
        "fileId":"file9","candidates":[{"strategy":"DIRECT_PLAY","mime":"video/mp4","container":"mp4","videoCodec":"h264","audioCodec":"aac"},
                                       {"strategy":"SOMETHING_NEW","mime":"x","container":"y"}],
        "metadata":{"duration":5400.5,"width":1920,"height":1080,"bitrate":8000000,"hdrFormat":null,
                    "dolbyVisionProfile":null,"preferredAudioLanguages":["spa","eng"]}}})"));
    auto s = session();
    const auto answer = run(s->candidates(CandidateScope::item));
    ASSERT_TRUE(answer.offer);
    EXPECT_EQ(answer.offer->fileId, QStringLiteral("file9"));
    // A strategy this client does not know is kept under a placeholder name instead of failing the
    // whole answer, and a codec absent from the JSON stays unset.
    EXPECT_EQ(answer.offer->strategies,
              (std::vector<CandidateStrategy>{{QStringLiteral("DIRECT_PLAY"), QStringLiteral("video/mp4"), QStringLiteral("h264")},
                                              {QStringLiteral("$unknown"), QStringLiteral("x"), std::nullopt}}));
    EXPECT_EQ(answer.offer->duration, 5400.5);
    EXPECT_EQ(answer.offer->bitrate, 8000000);
    EXPECT_EQ(answer.offer->preferredAudioLanguages, (QStringList{QStringLiteral("spa"), QStringLiteral("eng")}));
    // Item scope sends the item's kind and id. File scope, just below, sends the fixed type file
    // with the file id.
    EXPECT_EQ(dumpJson(client.calls.back().variables), R"({"contentType":"episode","id":"ep1"})");
    run(s->candidates(CandidateScope::file));
    EXPECT_EQ(dumpJson(client.calls.back().variables), R"({"contentType":"file","id":"file1"})");

    // Durations that are negative, NaN-like or absurd are left out.
    for (const char* duration : {"-5", "0", "1e300", "null", "\"long\""}) {
        client.answer(QStringLiteral("StreamingCandidates"),
                      Json::parse(std::string(R"({"streamingCandidates":{"fileId":"f","candidates":[],"metadata":{"duration":)") +
                                  duration + "}}}"));
        const auto odd = run(s->candidates(CandidateScope::file));
        // Only the duration is dropped; the rest of the offer must survive a bad value.
        ASSERT_TRUE(odd.offer) << duration;
        EXPECT_EQ(odd.offer->duration, std::nullopt) << duration;
    }

    // A null result is a valid answer without an offer, so unlike the failures below it leaves no
    // log line and is not marked as rejected.
    client.answer(QStringLiteral("StreamingCandidates"), Json::parse(R"({"streamingCandidates":null})"));
    LogCapture quiet;
    EXPECT_EQ(run(s->candidates(CandidateScope::file)), CandidatesAnswer{});
    EXPECT_TRUE(quiet.lines().isEmpty());

    struct Row {
        std::function<void()> failure;
        bool rejected;
        const char* line;
    };
    // An error that the server itself reported, or a missing file, counts as rejected. An
    // unreachable server or a broken socket does not, since neither says anything about the file.
    const std::vector<Row> rows = {
        {[] { throw TavroGraphqlError(QStringLiteral("File not found")); }, true, "[PlayerScreen] Failed to fetch candidates: "},
        {[] { throw SourceException(SourceErrorKind::notFound); }, true, "[PlayerScreen] Failed to fetch candidates: "},
        {[] { throw SourceException(SourceErrorKind::unreachable); }, false, "[PlayerScreen] Failed to fetch candidates: "},
        {[] { throw std::runtime_error("socket"); }, false, "[PlayerScreen] Error fetching streaming candidates: socket"},
    };
    for (const auto& row : rows) {
        client.fail(QStringLiteral("StreamingCandidates"), row.failure);
        // A capture per row makes the count of one line apply to that row's failure alone.
        LogCapture log;
        EXPECT_EQ(run(s->candidates(CandidateScope::file)), (CandidatesAnswer{std::nullopt, row.rejected}));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(QString::fromLatin1(row.line))) << log.lines()[0].toStdString();
    }

    // Asked for the item, a failure the server reports ends the load with its
    // own reason: the screen shows the server's error, not "could not reach
    // the server", and not the bare word of a server that lacks the operation.
    client.fail(QStringLiteral("StreamingCandidates"), [] { throw TavroGraphqlError(QStringLiteral("unknown operation")); });
    // Written as try and catch because the failure text is built from std::current_exception(),
    // which holds the exception only while a handler is running.
    try {
        run(s->candidates(CandidateScope::item));
        ADD_FAILURE() << "the item's candidates did not fail";
    } catch (const SourceException& e) {
        const auto english = lookupAppLocalizations(Locale(QStringLiteral("en")));
        const QString shown = playbackFailureText(*english, std::current_exception());
        EXPECT_EQ(shown, english->sourceErrorServer());
        EXPECT_NE(shown, english->playbackIssueNoFileOffered());
    }
    // A socket failure is not an answer from the server, so even in item scope it gives an empty,
    // unrejected answer and no exception.
    client.fail(QStringLiteral("StreamingCandidates"), [] { throw std::runtime_error("socket"); });
    EXPECT_EQ(run(s->candidates(CandidateScope::item)), CandidatesAnswer{});
}

// The order of calls is the point here: the season request needs a show id, and with none in the
// route it can only come from a detail that was loaded before.
TEST_F(TavroSessionTest, DetailAndSeasonEpisodes) {
    auto s = session();
    // Without a route show id and before any detail, no request is sent.
    EXPECT_EQ(run(s->seasonEpisodes(1)), std::nullopt);
    EXPECT_TRUE(client.calls.empty());

    // The wanted file1 is second in the list and its subtitles start with a null. Taking the first
    // file, or keeping the null, would break the subtitle checks below.
    const Json episode = Json::parse(R"({"episode":{"id":"ep1","seasonNumber":1,"episodeNumber":2,"title":"Two",
        "runtime":44,"progress":{"positionSeconds":300,"durationSeconds":2640,"lastWatchedAt":null},
        "files":[{"id":"other","subtitles":[]},{"id":"file1","subtitles":[null,{"trackId":"7","language":"eng",
        "title":"English","url":null,"format":"srt","embedded":false,"deliverable":true,"forced":false,
        "hearingImpaired":false}]}],"show":{"id":"show1","title":"The Show"}}})");
    // A GraphQL error with data: the data is used.
    client.fail(QStringLiteral("EpisodeDetail"),
                [episode] { throw TavroGraphqlError(QStringLiteral("artwork failed"), episode); });
    LogCapture log;
    const auto detail = run(s->detail());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->positionSeconds, 300);
    EXPECT_EQ(detail->durationSeconds, 2640);
    EXPECT_FALSE(detail->lastWatchedAt);
    EXPECT_EQ(detail->runtimeMinutes, 44);
    EXPECT_EQ(detail->showId, QStringLiteral("show1"));
    EXPECT_EQ(detail->showTitle, QStringLiteral("The Show"));
    EXPECT_EQ(detail->seasonNumber, 1);
    ASSERT_TRUE(detail->subtitles);
    ASSERT_EQ(detail->subtitles->size(), 1u);
    EXPECT_EQ(detail->subtitles->at(0).trackId, QStringLiteral("7"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlayerScreen] Using a partial answer: artwork failed")});
    // Learned although the answer arrived together with an error, because the partial data was
    // used.
    EXPECT_EQ(s->learnedShowId(), QStringLiteral("show1"));

    client.answer(QStringLiteral("SeasonEpisodes"), Json::parse(R"({"seasonEpisodes":[
        {"id":"e1","seasonNumber":1,"episodeNumber":1,"title":"One","thumbnailUrl":null,"files":[{"id":"f1"},null]},
        null]})"));
    const auto episodes = run(s->seasonEpisodes(1));
    ASSERT_TRUE(episodes);
    ASSERT_EQ(episodes->size(), 1u);
    // A null file keeps its place as an empty id, whereas the null episode is dropped and leaves a
    // list of one.
    EXPECT_EQ(episodes->at(0).fileIds, (std::vector<std::optional<QString>>{QStringLiteral("f1"), std::nullopt}));
    EXPECT_EQ(dumpJson(client.calls.back().variables), R"({"showId":"show1","seasonNumber":1})");

    // A negative position and a duration of zero count as absent.
    client.answer(QStringLiteral("EpisodeDetail"), Json::parse(R"({"episode":{"id":"ep1",
        "progress":{"positionSeconds":-30,"durationSeconds":0},"show":{"id":"show1"}}})"));
    const auto odd = run(s->detail());
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->positionSeconds, std::nullopt);
    EXPECT_EQ(odd->durationSeconds, std::nullopt);

    // This error carries no data, unlike the artwork one, so there is no detail to return and the
    // failure is logged once.
    client.fail(QStringLiteral("EpisodeDetail"), [] { throw SourceException(SourceErrorKind::unreachable); });
    LogCapture failed;
    EXPECT_EQ(run(s->detail()), std::nullopt);
    ASSERT_EQ(failed.lines().size(), 1);
    EXPECT_TRUE(failed.lines()[0].startsWith(QStringLiteral("Error fetching progress: ")));
}

TEST_F(TavroSessionTest, LocationsSegmentsAndDelegation) {
    auto s = session(ItemKind::movie);
    // The title must be percent-encoded, or its & and = would be read as another query parameter:
    // A&b=c becomes A%26b%3Dc. The space in the id becomes %20. The kind is episode even though
    // this session plays a movie.
    EXPECT_EQ(s->episodeLocation(QStringLiteral("e 2"), QStringLiteral("f2"), 3, std::nullopt, QStringLiteral("A&b=c")),
              QStringLiteral("/s/macc1:owner:s1/player/e%202?kind=episode&fileId=f2&title=A%26b%3Dc&seasonNumber=3"));
    EXPECT_TRUE(s->episodeLocation(QStringLiteral("e"), std::nullopt, 1, QStringLiteral("sh"), QStringLiteral("t"))
                    .endsWith(QStringLiteral("&seasonNumber=1&showId=sh")));
    // Sequences do not exist for this session type: asking for a location is a programming error
    // and throws, while asking for neighbours simply finds none.
    EXPECT_THROW(s->sequenceLocation(SequenceNeighbour{}), UnsupportedOperation);
    EXPECT_EQ(run(s->sequenceNeighbours()), std::nullopt);

    client.answer(QStringLiteral("MovieSegments"), Json::parse(R"({"movie":{"id":"ep1","files":[{"id":"file1",
        "segments":[{"type":"INTRO","startMs":0,"endMs":90000}]}]}})"));
    const auto segments = run(s->segments());
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 1u);
    // The key puts the type in lower case and appends the start and end in milliseconds.
    EXPECT_EQ(segments->at(0).key(), QStringLiteral("intro:0:90000"));

    // The subtitle and audio operations are the client's.
    EXPECT_EQ(run(s->rememberAudioLanguage(QStringLiteral("spa"), QStringLiteral("file1"))),
              QStringList{QStringLiteral("spa")});
    EXPECT_EQ(source->operations->calls, QStringList{QStringLiteral("rememberAudioLanguage spa file1")});
}

// Issues map to localised texts, whereas a message passes through unchanged. A problem with
// neither gets the general sentence.
TEST(PlaybackProblems, Texts) {
    const auto l10n = lookupAppLocalizations(Locale::parse(u"en"));
    EXPECT_EQ(playbackProblemText(*l10n, PlaybackProblem{}), QStringLiteral("Playback failed for an unknown reason."));
    EXPECT_EQ(playbackFailureText(*l10n, std::make_exception_ptr(PlaybackIssueException(PlaybackIssue::noFileOffered))),
              QStringLiteral("Could not reach the server to find a playable file for this title. Check your connection "
                             "and try again."));
    EXPECT_EQ(playbackProblemText(*l10n, PlaybackProblem::ofMessage(QStringLiteral("Folder unavailable"))),
              QStringLiteral("Folder unavailable"));
    EXPECT_EQ(playbackProblemText(*l10n, PlaybackProblem::ofIssue(PlaybackIssue::serverUrlMissing)),
              QStringLiteral("Server URL not available"));
    EXPECT_EQ(PlaybackProblem::ofIssue(PlaybackIssue::proxyMoved).toString(), QStringLiteral("PlaybackProblem(proxyMoved)"));
}

// The failing fetch comes first on purpose: if its exception stopped the group, the second would
// never set kept to 7.
TEST(RunIsolated, AFailingFetchDisturbsNoOther) {
    int kept = 0;
    LogCapture log;
    auto probe = startTask(runIsolated({
        {QStringLiteral("season episodes"), []() -> QCoro::Task<void> {
             // The co_return after the throw is never reached, but it makes the lambda a
             // coroutine, so the exception ends up in the task and is not thrown out of the call
             // itself.
             throw std::runtime_error("boom");
             co_return;
         }},
        {QStringLiteral("subtitle offsets"), [&kept]() -> QCoro::Task<void> {
             kept = 7;
             co_return;
         }},
    }));
    // Neither fetch waits for anything, so the group is finished as soon as it has been started.
    ASSERT_TRUE(probe->done);
    probe->value();
    EXPECT_EQ(kept, 7);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[runIsolated] season episodes failed: boom")});
}

}  // namespace
}  // namespace tavro
