/*
 * Runs the playback sessions, stream resolvers and cast binding of the sources against fakes, and
 * checks the offers, URLs, errors and request logs that come out. The session tests put an
 * ItemDetail under "ep1" in a fake's items, get a session through sessionOf() and take each
 * coroutine's result with run(). The fakes stay shared with the test, which changes them between
 * calls, so the order of statements inside a test matters. The resolver tests build their
 * resolvers without a session and compare URLs as text, so the order of the query parameters is
 * fixed by them too.
 */
#include "player/presentation/screens/player/session/playback_session_factory.h"
#include "player/presentation/screens/player/session/session_test_support.h"
#include "player/presentation/screens/player/session/stream_resolvers.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace test;

// A transcode plan at the original rung, for calls where the plan itself is not what is tested.
// Stash turns this rung into resolution=ORIGINAL.
HlsPlan kHls() {
    return HlsPlan{PlanReason::noDirectPlayCandidate, HlsStrategy::transcode, QualityRung::original(), true};
}

// Finds a rung by its exact label. The result is a reference into ladder(), so this relies on
// ladder() handing out a list that outlives the call.
const QualityRung& rung(const char* label) {
    for (const auto& r : QualityRung::ladder())
        if (r.label == QLatin1String(label)) return r;
    // A mistyped label ends the test here instead of letting it go on with some other rung.
    throw std::invalid_argument(label);
}

// Sets the id, container and video codec and nothing else. Duration, bitrate, height, streams and
// stream path are left for the test that needs them, and several tests rely on their absence.
MediaVersion version(const char* id, const char* container, const char* codec) {
    MediaVersion v;
    v.id = QString::fromLatin1(id);
    v.container = QString::fromLatin1(container);
    v.videoCodec = QString::fromLatin1(codec);
    return v;
}

// The detail names the source "a:owner:s1", which is not the id of the fakes it is put into. A
// session that took its source id from the detail instead of its own item would therefore show up
// in a location. No season number is set, which is what the detail test expects to find missing.
ItemDetail episodeDetail(std::vector<MediaVersion> versions) {
    ItemDetail d;
    d.summary.ref = ItemRef{SourceId{QStringLiteral("a:owner:s1")}, ItemKind::episode, QStringLiteral("ep1")};
    d.summary.title = QStringLiteral("Pilot");
    d.summary.showTitle = QStringLiteral("Show");
    d.summary.index = 1;
    d.summary.userState.progressSeconds = 120;
    d.show = ItemRef{d.summary.ref.sourceId, ItemKind::show, QStringLiteral("show1")};
    d.versions = std::move(versions);
    return d;
}

// Settles at once with no profile, so sessions built with it run without one and do not wait for
// detection. The lambda captures nothing, so its coroutine does not depend on the lambda object
// staying alive.
ProfileSettler noProfile() {
    return []() -> QCoro::Task<std::optional<DeviceProfile>> { co_return std::nullopt; };
}

// Builds the session through the factory, so the choice of session class is exercised as well. The
// item id is fixed to "ep1", and a fake must hold its detail under that key. Each call gives a new
// session with its own remembered detail.
template <typename S>
std::shared_ptr<SourcePlaybackSession> sessionOf(std::shared_ptr<S> source, ItemKind kind = ItemKind::episode,
                                                  QString fileId = QStringLiteral("v1"),
                                                  std::optional<PlaybackSequence> sequence = std::nullopt) {
    // The factory's result is cast down because the tests call members that the base
    // PlaybackSession may not offer, such as receiverSubtitleIdFor(). A session of another class
    // would come out as null.
    return std::dynamic_pointer_cast<SourcePlaybackSession>(
        playbackSessionFor(source, ItemRef{source->id(), kind, QStringLiteral("ep1")}, fileId,
                           PlaybackSessionContext{{}, noProfile(), {}}, sequence));
}

// The lists are compared element by element, so the order counts as well: direct play first, then
// the HLS copy, then the transcode.
TEST(SourcePlaybackSession, CandidatesPerSourceKind) {
    auto stash = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st"), SourceKind::stash));
    stash->items[QStringLiteral("ep1")] = episodeDetail({version("v1", "mkv", "hevc")});
    auto plex = std::make_shared<FakePlexSource>(sessionTestSource(QStringLiteral("px"), SourceKind::plex));
    plex->items[QStringLiteral("ep1")] = episodeDetail({version("v1", "mp4", "h264")});
    auto jellyfin = std::make_shared<FakeJellyfinSource>(sessionTestSource(QStringLiteral("jf"), SourceKind::jellyfin));
    jellyfin->items[QStringLiteral("ep1")] = episodeDetail({version("v1", "mkv", "h264")});

    // Flattens each strategy to "name mime codec" so that one list comparison covers all three. It
    // reads the offer without checking it, so it is only for items that have a version.
    auto strategies = [](std::shared_ptr<SourcePlaybackSession> s) {
        const auto answer = run(s->candidates(CandidateScope::file));
        QStringList out;
        for (const auto& c : answer.offer->strategies) out << c.strategy + u' ' + c.mimeType + u' ' + c.videoCodec.value_or(QString());
        return out;
    };
    // The Stash file is mkv with hevc, yet direct play is announced as video/mp4 and the transcode
    // as h264: neither the container nor the file's codec carries over there. Stash offers no HLS
    // copy.
    EXPECT_EQ(strategies(sessionOf(stash)), (QStringList{QStringLiteral("DIRECT_PLAY video/mp4 hevc"),
                                                          QStringLiteral("TRANSCODE application/x-mpegURL h264")}));
    // A Plex version without a stream path cannot play directly.
    EXPECT_EQ(strategies(sessionOf(plex)), (QStringList{QStringLiteral("HLS_COPY application/x-mpegURL h264"),
                                                         QStringLiteral("TRANSCODE application/x-mpegURL h264")}));
    // Jellyfin without an entry for the version: all three.
    EXPECT_EQ(strategies(sessionOf(jellyfin)), (QStringList{QStringLiteral("DIRECT_PLAY video/x-matroska h264"),
                                                             QStringLiteral("HLS_COPY application/x-mpegURL h264"),
                                                             QStringLiteral("TRANSCODE application/x-mpegURL h264")}));
    // An entry with all three flags false rules out every strategy but still yields an offer, with
    // an empty list. That differs from an item without versions, which yields no offer at all.
    jellyfin->info.sources[QStringLiteral("v1")] = JellyfinSourceSupport{false, false, false};
    const auto none = run(sessionOf(jellyfin)->candidates(CandidateScope::file));
    ASSERT_TRUE(none.offer);
    EXPECT_TRUE(none.offer->strategies.empty());

    // The lookup is case-sensitive: "mkv" is known, while "MKV" falls through to the general rule
    // and keeps its capitals as video/MKV. A missing container and "mov" both end up as video/mp4.
    const std::vector<std::pair<std::optional<QString>, const char*>> mimes = {
        {std::nullopt, "video/mp4"}, {QStringLiteral("mkv"), "video/x-matroska"}, {QStringLiteral("mov"), "video/mp4"},
        {QStringLiteral("ts"), "video/mp2t"}, {QStringLiteral("flv"), "video/flv"}, {QStringLiteral("MKV"), "video/MKV"}};
    for (const auto& [container, mime] : mimes) EXPECT_EQ(containerMime(container), QString::fromLatin1(mime));
}

TEST(SourcePlaybackSession, VersionsDetailAndSeasons) {
    auto source = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st"), SourceKind::stash));
    MediaVersion v1 = version("v1", "mp4", "h264");
    v1.durationSeconds = 5430;
    v1.bitrateKbps = 4500;
    v1.height = 1080;
    // Of the two subtitle streams only this one has a path of its own. It carries no codec, so the
    // text "srt" occurs nowhere but in its file name.
    MediaStreamInfo external{QStringLiteral("sub1"), MediaStreamKind::subtitle, std::nullopt, QStringLiteral("eng"),
                             std::nullopt, false, QStringLiteral("/subs/one.srt")};
    MediaStreamInfo embedded{QStringLiteral("sub2"), MediaStreamKind::subtitle, QStringLiteral("ass")};
    v1.streams = {external, embedded};
    // v1 stands second on purpose: picking it by file id and falling back to the first version
    // then give different answers.
    source->items[QStringLiteral("ep1")] = episodeDetail({version("v0", "mkv", "hevc"), v1});

    // A file id that matches no version picks the first.
    EXPECT_EQ(run(sessionOf(source, ItemKind::episode, QStringLiteral("nope"))->candidates(CandidateScope::file))
                  .offer->fileId,
              QStringLiteral("v0"));
    auto s = sessionOf(source, ItemKind::episode, QStringLiteral("v1"));
    const auto offer = *run(s->candidates(CandidateScope::file)).offer;
    EXPECT_EQ(offer.duration, 5430.0);
    // The version holds kilobits per second and the offer bits per second: 4500 * 1000 =
    // 4,500,000.
    EXPECT_EQ(offer.bitrate, 4'500'000);
    EXPECT_EQ(offer.height, 1080);

    const auto detail = *run(s->detail());
    // 5430 s / 60 is 90.5 minutes, so the half minute rounds up to 91 rather than being cut to 90.
    EXPECT_EQ(detail.runtimeMinutes, 91);
    EXPECT_EQ(detail.positionSeconds, 120);
    EXPECT_EQ(detail.showId, QStringLiteral("show1"));
    EXPECT_EQ(detail.episodeNumber, 1);
    EXPECT_FALSE(detail.seasonNumber);
    // The embedded stream is left out because it has no file to fetch. The remaining one gets its
    // format from the ending of "/subs/one.srt".
    ASSERT_EQ(detail.subtitles->size(), 1u);
    EXPECT_EQ(detail.subtitles->at(0).format, QStringLiteral("srt"));
    // The session with the file id "nope" made one of the requests and s the other, although s has
    // by now answered both candidates() and detail().
    EXPECT_EQ(source->itemRequests, 2);  // once per session

    // Seasons over more than ten pages: only ten are read.
    std::vector<std::vector<ItemSummary>> seasonPages;
    // Each page holds a single season whose index equals the page number, so season N is found
    // only by reading page N, counted from zero.
    for (int page = 0; page < 12; ++page) {
        ItemSummary season;
        season.ref = ItemRef{source->id(), ItemKind::season, QStringLiteral("season%1").arg(page)};
        season.index = page;
        seasonPages.push_back({season});
    }
    source->pages[QStringLiteral("show1")] = seasonPages;
    ItemSummary child;
    child.ref = ItemRef{source->id(), ItemKind::episode, QStringLiteral("e5")};
    child.title = QStringLiteral("Five");
    child.defaultVersionId = QStringLiteral("v5");
    source->pages[QStringLiteral("season3")] = {{child}};
    // The lookup has two steps: the show's children are searched for the season with index 3, then
    // the children of "season3" are read as its episodes.
    const auto episodes = *run(s->seasonEpisodes(3));
    ASSERT_EQ(episodes.size(), 1u);
    // The season number is the one asked for. The child sets no index of its own, which comes out
    // as episode number 0 instead of dropping the episode.
    EXPECT_EQ(episodes[0], (PlaybackEpisode{QStringLiteral("e5"), 3, 0, QStringLiteral("Five"),
                                            std::vector<std::optional<QString>>{QStringLiteral("v5")}, std::nullopt}));
    // Season 11 sits on the twelfth page, past the ten that are read. The answer is none and not
    // an empty list, so callers can tell "not found" from "no episodes".
    EXPECT_EQ(run(s->seasonEpisodes(11)), std::nullopt);
    // Season 3 is already on the fourth page, yet its lookup also counts ten requests: the paging
    // does not stop at a match. 10 + 10 = 20.
    EXPECT_EQ(source->childRequests.filter(QStringLiteral("show1@")).size(), 20);  // two lookups of ten pages

    EXPECT_EQ(s->episodeLocation(QStringLiteral("e5"), QStringLiteral("v5"), 3, QStringLiteral("show1"),
                                 QStringLiteral("Five")),
              QStringLiteral("/s/st:owner:s1/player/e5?kind=episode&fileId=v5&title=Five&showId=show1&seasonNumber=3"));
    EXPECT_EQ(s->features(), PlaybackFeatures{PlaybackFeature::cast});
}

TEST(SourcePlaybackSession, FailuresAndMissingVersions) {
    auto source = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st"), SourceKind::stash));
    source->items[QStringLiteral("ep1")] = episodeDetail({});
    auto s = sessionOf(source);
    // The step callback is passed empty and the proxy owner null. All three prepareStreaming()
    // calls in this test end in StreamingUnavailable, a returned value and not an exception.
    const auto prepared = run(s->prepareStreaming([] { return true; }, {}, nullptr));
    EXPECT_EQ(std::get<StreamingUnavailable>(prepared).problem, PlaybackProblem::ofIssue(PlaybackIssue::noPlayableFile));
    EXPECT_EQ(run(s->candidates(CandidateScope::file)), (CandidatesAnswer{std::nullopt, true}));
    EXPECT_EQ(run(s->subtitleContent(QStringLiteral("x"))), std::nullopt);
    EXPECT_EQ(run(s->receiverSubtitleIdFor(SubtitleTrack{QStringLiteral("x")})), std::nullopt);

    // A failed detail is asked again; a successful one never.
    auto retry = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st2"), SourceKind::stash));
    retry->items[QStringLiteral("ep1")] = episodeDetail({version("v1", "mp4", "h264")});
    // Only the first item request fails. Of the three detail() calls the first asks and gives
    // none, the second asks again and succeeds, and the third is served from the remembered
    // detail, which makes two requests.
    retry->failItems = 1;
    auto again = sessionOf(retry);
    EXPECT_EQ(run(again->detail()), std::nullopt);
    EXPECT_TRUE(run(again->detail()));
    EXPECT_TRUE(run(again->detail()));
    EXPECT_EQ(retry->itemRequests, 2);

    // Jellyfin: an item without versions fails its playback information
    // with notFound; a refusal becomes the source error.
    auto jellyfin = std::make_shared<FakeJellyfinSource>(sessionTestSource(QStringLiteral("jf"), SourceKind::jellyfin));
    // The Stash session above reports the same empty item as an issue, while Jellyfin reports a
    // source error: its own step before streaming asks for the playback information and can end
    // the preparation before the common version check.
    jellyfin->items[QStringLiteral("ep1")] = episodeDetail({});
    const auto noVersion = run(sessionOf(jellyfin)->prepareStreaming([] { return true; }, {}, nullptr));
    EXPECT_EQ(std::get<StreamingUnavailable>(noVersion).problem.error->kind(), SourceErrorKind::notFound);
    jellyfin->items[QStringLiteral("ep1")] = episodeDetail({version("v1", "mkv", "h264")});
    jellyfin->refuse = true;
    const auto refused = run(sessionOf(jellyfin)->prepareStreaming([] { return true; }, {}, nullptr));
    EXPECT_EQ(std::get<StreamingUnavailable>(refused).problem.error->fault(), SourceFault::jellyfinNoCompatibleStream);

    // A negative position and durations that are not above zero count as
    // absent.
    auto odd = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st3"), SourceKind::stash));
    MediaVersion negative = version("v1", "mp4", "h264");
    // The version's duration is negative here and the summary's is set to zero below, so no usable
    // duration is left anywhere in the detail for the session to pick up.
    negative.durationSeconds = -60;
    odd->items[QStringLiteral("ep1")] = episodeDetail({negative});
    odd->items[QStringLiteral("ep1")].summary.userState.progressSeconds = -5;
    odd->items[QStringLiteral("ep1")].summary.durationSeconds = 0;
    auto oddSession = sessionOf(odd);
    const auto oddDetail = run(oddSession->detail());
    ASSERT_TRUE(oddDetail);
    EXPECT_EQ(oddDetail->positionSeconds, std::nullopt);
    EXPECT_EQ(oddDetail->durationSeconds, std::nullopt);
    EXPECT_EQ(oddDetail->runtimeMinutes, std::nullopt);
    const auto oddOffer = run(oddSession->candidates(CandidateScope::file));
    ASSERT_TRUE(oddOffer.offer);
    EXPECT_EQ(oddOffer.offer->duration, std::nullopt);

    // The unsupported subtitle actions fail in three ways that callers must handle separately: a
    // search returns an issue in its result, a download throws, and saving an offset returns an
    // outcome.
    EXPECT_EQ(run(s->searchSubtitles({})).issue, SubtitleIssue::searchTavroOnly);
    EXPECT_THROW(run(s->downloadSubtitle(SubtitleCandidate{})), SubtitleActionException);
    EXPECT_EQ(run(s->saveSubtitleOffset(100, QStringLiteral("t"))), WriteOutcome::unavailable);
}

TEST(PlaybackSessionFactory, OtherSourcesGetNoneAndCastsAreCheckedInOrder) {
    // A source of no known class plays nowhere.
    auto other = std::make_shared<ScriptedSource<MediaSource>>(sessionTestSource(QStringLiteral("o"), SourceKind::stash));
    // This source is declared with kind stash and still gets no session, so the factory goes by
    // the source's class and not by its kind.
    EXPECT_EQ(playbackSessionFor(other, ItemRef{other->id(), ItemKind::movie, QStringLiteral("m")}, QStringLiteral("v"),
                                 PlaybackSessionContext{}),
              nullptr);

    auto stash = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st"), SourceKind::stash));
    Source reauth = sessionTestSource(QStringLiteral("st2"), SourceKind::stash);
    // The mark is set on the description before the fake is built from it, since the fake receives
    // the description in its constructor.
    reauth.account.needsReauth = true;
    auto signedOut = std::make_shared<FakeStashSource>(reauth);
    auto own = FakeTavroSource::make(QStringLiteral("own"));
    std::map<QString, std::shared_ptr<MediaSource>> sources{
        {stash->id().value, stash}, {signedOut->id().value, signedOut}, {own->id().value, own}};
    QSet<SourceId> gated;
    // The lookup functions hold references to sources and gated, so each cast sees the set as the
    // row has just left it. Both locals must outlive the lookup.
    SourceCastLookup lookup{[&](const SourceId& id) -> std::shared_ptr<MediaSource> {
                                auto it = sources.find(id.value);
                                return it == sources.end() ? nullptr : it->second;
                            },
                            [&] { return gated; }, PlaybackSessionContext{{}, noProfile(), {}}};
    auto cast = [&](const SourceId& id) {
        return bindSourceCast(lookup, SourceCastContent{ItemRef{id, ItemKind::movie, QStringLiteral("m")}, QStringLiteral("v1")});
    };
    struct Row {
        SourceId source;
        bool gate;
        const char* message;
        CastFailureKind kind;
    };
    // One row per refusal. "gone" is missing from the map, so its lookup gives null, and own is
    // found but is of a class that cannot cast this way.
    const std::vector<Row> rows = {
        {SourceId{QStringLiteral("gone:owner:s1")}, false, "This server is no longer in the app.", CastFailureKind::unknown},
        // The sign-in mark is checked before the lock.
        {signedOut->id(), true, "Sign in to this server again to cast from it.", CastFailureKind::notAuthorized},
        {stash->id(), true, "Unlock the app to cast from this server.", CastFailureKind::unknown},
        {own->id(), false, "Casting is not available for this server.", CastFailureKind::unknown},
    };
    for (const auto& row : rows) {
        gated.clear();
        // Locks both sources at once. The signed-out one then has two reasons to be refused, and
        // the message it gives shows which check runs first.
        if (row.gate) gated = {stash->id(), signedOut->id()};
        try {
            cast(row.source);
            // Reached only when the cast did not throw. ADD_FAILURE records the miss without
            // leaving the test, so the remaining rows are still checked.
            ADD_FAILURE() << row.message;
        } catch (const CastBackendException& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromLatin1(row.message));
            EXPECT_EQ(e.kind(), row.kind) << row.message;
        }
    }
    gated.clear();
    const SessionSourceCastBinding binding = cast(stash->id());
    ASSERT_TRUE(binding.session);
    EXPECT_EQ(binding.session->fileId(), QStringLiteral("v1"));
    // Binding alone opens nothing on the server; a resolver is entered only once resolve() has
    // started a server session.
    EXPECT_TRUE(binding.resolvers.empty());
}

TEST(SourcePlaybackSession, ReceiverSubtitleIds) {
    auto source = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st"), SourceKind::stash));
    MediaVersion v = version("v1", "mp4", "h264");
    // A null title has to become an absent optional. Passed straight to fromLatin1 it would give a
    // title that is present but null.
    auto sub = [](const char* id, const char* language, const char* title) {
        return MediaStreamInfo{QString::fromLatin1(id), MediaStreamKind::subtitle, std::nullopt,
                               QString::fromLatin1(language),
                               title ? std::optional<QString>(QString::fromLatin1(title)) : std::nullopt};
    };
    // Two tracks share the language "eng" and differ only in title, so a match by language alone
    // cannot decide between them.
    v.streams = {sub("1", "eng", "SDH"), sub("2", "eng", "English"), sub("3", "spa", nullptr)};
    source->items[QStringLiteral("ep1")] = episodeDetail({v});
    auto s = sessionOf(source);
    auto idFor = [&](const char* id, const char* language, std::optional<QString> title) {
        SubtitleTrack t;
        t.trackId = QString::fromLatin1(id);
        t.language = QString::fromLatin1(language);
        t.title = title;
        return run(s->receiverSubtitleIdFor(t));
    };
    // An equal id wins at once, even though the language "xx" fits no track.
    EXPECT_EQ(idFor("3", "xx", std::nullopt), QStringLiteral("3"));
    // With no matching id and an undetermined language there is nothing left to match on, so no
    // track is guessed.
    EXPECT_EQ(idFor("eng_5", "und", std::nullopt), std::nullopt);
    // The language is compared without regard to case, and the title then picks track 2 over track
    // 1, which comes first in the list.
    EXPECT_EQ(idFor("eng_5", "ENG", QStringLiteral("English")), QStringLiteral("2"));
    EXPECT_EQ(idFor("eng_5", "eng", std::nullopt), QStringLiteral("2"));  // the language's English name
    // A title that fits no track does not end the search: the track titled "English" is taken, and
    // not simply the first one of the language.
    EXPECT_EQ(idFor("eng_5", "eng", QStringLiteral("Other")), QStringLiteral("2"));
    EXPECT_EQ(idFor("x", "fre", std::nullopt), std::nullopt);
}

TEST(StreamResolvers, Jellyfin) {
    auto client = std::make_shared<FakeJellyfinClient>();
    QString method;
    MediaVersion v = version("v1", "mkv", "hevc");
    // "ps" is the base of the play session ids, and the callback reports the play method of each
    // resolve. The last argument is false for the player itself and true for a receiver.
    JellyfinStreamResolver resolver(client, QStringLiteral("item1"), v, QStringLiteral("ps"),
                                    TranscodeCodecs{{QStringLiteral("h264"), QStringLiteral("hevc")},
                                                    {QStringLiteral("aac"), QStringLiteral("ac3")}},
                                    [&method](const QString& m) { method = m; }, false);
    // Each HLS resolve appends its own counter to the base id, here ps-0. The file's codec hevc is
    // moved ahead of h264 in VideoCodec, although the resolver lists h264 first. The original rung
    // adds no bitrate or height limit.
    const auto copy = run(resolver.resolve(HlsPlan{PlanReason::copyAccepted, HlsStrategy::copy, QualityRung::original(), false},
                                           QStringLiteral("v1")));
    EXPECT_EQ(copy.url, QStringLiteral("https://jf.example/Videos/item1/master.m3u8?mediaSourceId=v1&playSessionId=ps-0"
                                       "&deviceId=dev1&SegmentContainer=ts&VideoCodec=hevc,h264&AudioCodec=aac,ac3"
                                       "&AllowVideoStreamCopy=true&AllowAudioStreamCopy=true&SubtitleMethod=External"));
    EXPECT_EQ(copy.sessionId, QStringLiteral("ps-0"));
    EXPECT_EQ(method, QStringLiteral("DirectStream"));
    EXPECT_EQ(copy.headers.value(QStringLiteral("Authorization")), QStringLiteral("MediaBrowser Token=\"tok\""));

    const auto capped = run(resolver.resolve(HlsPlan{PlanReason::fixedRungRequested, HlsStrategy::transcode, rung("720p"), false},
                                             QStringLiteral("v1")));
    EXPECT_TRUE(capped.url.contains(QStringLiteral("playSessionId=ps-1&")));
    // The closing & is part of the check: a transcode asks for h264 alone, even though the file is
    // hevc and the resolver accepts hevc.
    EXPECT_TRUE(capped.url.contains(QStringLiteral("VideoCodec=h264&")));
    EXPECT_TRUE(capped.url.endsWith(QStringLiteral("&VideoBitRate=4000000&MaxHeight=720")));
    EXPECT_EQ(method, QStringLiteral("Transcode"));

    // A codec outside the list asks the resolver's codecs in their order.
    JellyfinStreamResolver other(client, QStringLiteral("item1"), version("v2", "avi", "mpeg4"), QString(),
                                 TranscodeCodecs{{QStringLiteral("h264"), QStringLiteral("hevc")}, {QStringLiteral("aac")}},
                                 {}, true);
    const auto receiver = run(other.resolve(HlsPlan{PlanReason::copyAccepted, HlsStrategy::copy, QualityRung::original(), false},
                                            QStringLiteral("v2")));
    // The counter belongs to the resolver, so a new one starts again at 0. With an empty base id
    // only the suffix is left.
    EXPECT_TRUE(receiver.url.contains(QStringLiteral("playSessionId=-0&")));
    EXPECT_TRUE(receiver.url.contains(QStringLiteral("VideoCodec=h264,hevc&")));
    // For a receiver the token travels in the URL and the headers stay empty, whereas the player's
    // stream above carries it in the Authorization header.
    EXPECT_TRUE(receiver.url.endsWith(QStringLiteral("&api_key=tok")));
    EXPECT_TRUE(receiver.headers.isEmpty());

    // Direct play uses the plain base id without a counter and returns no session id, so the
    // caller has no server session to end.
    const auto direct = run(resolver.resolve(DirectPlayPlan{}, QStringLiteral("v1")));
    EXPECT_EQ(direct.url, QStringLiteral("https://jf.example/Videos/item1/stream?static=true&mediaSourceId=v1&playSessionId=ps"));
    EXPECT_FALSE(direct.sessionId);
    EXPECT_EQ(method, QStringLiteral("DirectPlay"));

    run(resolver.end(QStringLiteral("ps-0")));
    EXPECT_EQ(client->log.lines.last(), QStringLiteral("DELETE /Videos/ActiveEncodings?deviceId=dev1&playSessionId=ps-0"));
}

TEST(StreamResolvers, Plex) {
    auto client = std::make_shared<FakePlexClient>();
    MediaVersion v = version("part7", "mkv", "h264");
    PlexStreamResolver receiver(client, QStringLiteral("42"), v, 1, QStringLiteral("sid"), receiverDeviceProfile(), true,
                                QStringLiteral("0"));
    const auto stream = run(receiver.resolve(
        HlsPlan{PlanReason::fixedRungRequested, HlsStrategy::transcode, rung("480p"), false}, QStringLiteral("part7")));
    // The subtitle choice is stored on the part before the decision is asked for, so the order of
    // the two log lines matters. Stream id 0 selects no subtitle, and the decision accordingly
    // says subtitles=none.
    EXPECT_EQ(client->log.lines.at(0), QStringLiteral("PUT /library/parts/part7?subtitleStreamID=0&allParts=1"));
    // The 480p rung becomes a 16:9 frame: 480 * 16 / 9 = 853.3, cut to 853x480. The mediaIndex of
    // 1 is the constructor argument, and directStream=0 keeps the video from being copied during a
    // transcode.
    EXPECT_EQ(client->log.lines.at(1),
              QStringLiteral("GET /video/:/transcode/universal/decision?path=/library/metadata/42&mediaIndex=1&partIndex=0"
                             "&protocol=hls&fastSeek=1&directPlay=0&directStream=0&directStreamAudio=1&subtitles=none"
                             "&offset=0&copyts=1&session=sid-0&maxVideoBitrate=1500&videoResolution=853x480"
                             "&X-Plex-Client-Profile-Name=Generic&X-Plex-Client-Profile-Extra=add-transcode-target("
                             "type=videoProfile&context=streaming&protocol=hls&container=mpegts&videoCodec=h264"
                             "&audioCodec=aac,mp3)&includeGuids=1"));
    EXPECT_TRUE(stream.url.endsWith(QStringLiteral("&X-Plex-Token=ptok&X-Plex-Client-Identifier=cid"
                                                   "&X-Plex-Product=Tavro%20Player&X-Plex-Session-Identifier=sid")));
    EXPECT_TRUE(stream.headers.isEmpty());
    EXPECT_EQ(stream.sessionId, QStringLiteral("sid-0"));

    // A subtitle id is given here although this resolver serves the player, so the check for PUT
    // requests below proves that the id is ignored and not merely absent.
    PlexStreamResolver player(client, QStringLiteral("42"), v, 0, QStringLiteral("sid"), std::nullopt, false,
                              QStringLiteral("9"));
    client->log.lines.clear();
    // Codes 1000 and 3000 are accepted while 2001 and 2999 below are refused, which puts the upper
    // edge of the refused codes at 2999.
    for (int code : {1000, 3000}) {
        client->decision = Json{{"generalDecisionCode", code}};
        EXPECT_NO_THROW(run(player.resolve(kHls(), QStringLiteral("part7"))));
    }
    EXPECT_TRUE(client->log.lines.filter(QStringLiteral("PUT")).isEmpty());  // players never burn in
    // When the refusal comes with a text, that text becomes the exception's message. The next case
    // sends a code alone and gets the fault plexRefusedConvert instead.
    client->decision = Json{{"generalDecisionCode", 2001}, {"generalDecisionText", "Cannot convert"}};
    try {
        run(player.resolve(kHls(), QStringLiteral("part7")));
        FAIL();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot convert"));
    }
    client->decision = Json{{"generalDecisionCode", 2999}};
    try {
        run(player.resolve(kHls(), QStringLiteral("part7")));
        FAIL();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.fault(), SourceFault::plexRefusedConvert);
    }
    // The version has no stream path yet, so direct play has nothing to request and throws.
    EXPECT_THROW(run(player.resolve(DirectPlayPlan{}, QStringLiteral("part7"))), SourceException);
    // Direct play takes a path on the server. An absolute URL is refused rather than followed,
    // even if its path part looks like a library file.
    v.streamPath = QStringLiteral("https://evil.example/library/parts/7/file.mkv");
    PlexStreamResolver absolute(client, QStringLiteral("42"), v, 0, QStringLiteral("sid"), std::nullopt, false);
    EXPECT_THROW(run(absolute.resolve(DirectPlayPlan{}, QStringLiteral("part7"))), SourceException);
    run(player.end(QStringLiteral("sid-3")));
    EXPECT_EQ(client->log.lines.last(), QStringLiteral("GET /video/:/transcode/universal/stop?session=sid-3"));
}

TEST(StreamResolvers, Stash) {
    // The last two rungs are built by hand from label, height and bitrate, so the names are
    // checked at both ends: 2160 gives FOUR_K and 240 gives LOW.
    const std::vector<std::pair<QualityRung, const char*>> names = {
        {QualityRung::original(), "ORIGINAL"}, {rung("480p"), "STANDARD"}, {rung("1080p"), "FULL_HD"},
        {QualityRung{QStringLiteral("2160p"), 2160, 20000}, "FOUR_K"}, {QualityRung{QStringLiteral("240p"), 240, 300}, "LOW"}};
    for (const auto& [r, name] : names) EXPECT_EQ(stashResolutionName(r), QString::fromLatin1(name));

    auto client = std::make_shared<FakeStashClient>();
    StashStreamResolver player(client, QStringLiteral("12"), false);
    // The version id is left empty because Stash addresses the stream by the scene id "12" given
    // to the constructor.
    const auto direct = run(player.resolve(DirectPlayPlan{}, QString()));
    EXPECT_EQ(direct.url, QStringLiteral("https://stash.example/scene/12/stream"));
    EXPECT_EQ(direct.headers.value(QStringLiteral("ApiKey")), QStringLiteral("skey"));
    StashStreamResolver receiver(client, QStringLiteral("12"), true);
    EXPECT_EQ(run(receiver.resolve(kHls(), QString())).url,
              QStringLiteral("https://stash.example/scene/12/stream.m3u8?resolution=ORIGINAL&apikey=skey"));
    // The key is cleared after the receiver was built and the next URL lacks it, so it is read at
    // each resolve. Without a key the whole apikey parameter is dropped, not sent empty.
    client->key.clear();
    EXPECT_EQ(run(receiver.resolve(kHls(), QString())).url,
              QStringLiteral("https://stash.example/scene/12/stream.m3u8?resolution=ORIGINAL"));
}

TEST(SessionSourceCastBinding, PlansCopyTranscodeBurnInAndDlnaRoutes) {
    // "avc1" is used instead of "h264" to show that both names count as a codec that can be
    // copied.
    MediaVersion avc = version("v1", "mp4", "avc1");
    avc.streams = {MediaStreamInfo{QStringLiteral("5"), MediaStreamKind::subtitle, QStringLiteral("pgs"), QStringLiteral("eng")}};
    struct Row {
        const char* what;
        MediaVersion version;
        CastProtocolKind protocol;
        std::optional<QString> selected;
        bool transcode;
        const char* subtitleRequest;  // the Plex part's subtitle choice, none when it asks none
    };
    // The rows differ in what forces a transcode. The hevc version has no subtitles and so sends
    // no PUT. The avc1 version has an image subtitle: unchosen, it is switched off with id 0 and
    // the video is copied; chosen, it must be drawn into the picture, which rules out the copy.
    const std::vector<Row> rows = {
        {"HEVC is transcoded", version("v1", "mkv", "hevc"), CastProtocolKind::chromecast, std::nullopt, true, nullptr},
        {"avc1 is copied, image subtitles off", avc, CastProtocolKind::chromecast, std::nullopt, false,
         "PUT /library/parts/v1?subtitleStreamID=0&allParts=1"},
        {"a chosen image subtitle is burned in", avc, CastProtocolKind::chromecast, QStringLiteral("5"), true,
         "PUT /library/parts/v1?subtitleStreamID=5&allParts=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new fake per row keeps the request log to that row, so the PUT lines can be compared
        // as a whole list and an extra request would fail the row.
        auto plex = std::make_shared<FakePlexSource>(sessionTestSource(QStringLiteral("px"), SourceKind::plex));
        plex->items[QStringLiteral("ep1")] = episodeDetail({row.version});
        SessionSourceCastBinding binding(std::dynamic_pointer_cast<SourcePlaybackSession>(sessionOf(plex)), {});
        const CastRoute route = run(binding.resolve(false, row.protocol, row.selected));
        EXPECT_EQ(route.mediaKind, CastMediaKind::hls);
        EXPECT_EQ(route.kind, CastRouteKind::directServer);
        EXPECT_EQ(route.transcode, row.transcode);
        const QStringList lines = plex->plex->log.lines;
        EXPECT_EQ(lines.filter(QStringLiteral("PUT ")), row.subtitleRequest ? QStringList{QString::fromLatin1(row.subtitleRequest)}
                                                                           : QStringList{});
        ASSERT_TRUE(route.sessionId);
        EXPECT_EQ(binding.resolvers.count(*route.sessionId), 1u) << "the server session is remembered";
        // Ending goes through the resolver remembered under this session id, and the entry is
        // removed afterwards, so the map holds only sessions that are still open.
        run(binding.endServerSession(*route.sessionId));
        EXPECT_TRUE(binding.resolvers.empty());
    }

    // DLNA receivers get the file unchanged and no subtitles.
    auto stash = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st"), SourceKind::stash));
    // The version carries an image subtitle, so the empty subtitle list below comes from the DLNA
    // route and not from a file without subtitles.
    stash->items[QStringLiteral("ep1")] = episodeDetail({avc});
    SessionSourceCastBinding dlna(sessionOf(stash), {});
    const CastRoute route = run(dlna.resolve(true, CastProtocolKind::dlna, std::nullopt));
    EXPECT_EQ(route.mediaKind, CastMediaKind::progressive);
    EXPECT_FALSE(route.transcode);
    EXPECT_TRUE(route.subtitles.empty());
    EXPECT_FALSE(route.url.contains(QStringLiteral(".m3u8"))) << route.url.toStdString();

    // No version: no playable file.
    auto empty = std::make_shared<FakeStashSource>(sessionTestSource(QStringLiteral("st"), SourceKind::stash));
    empty->items[QStringLiteral("ep1")] = episodeDetail({});
    SessionSourceCastBinding none(sessionOf(empty), {});
    try {
        // Where prepareStreaming() returns the missing version as a problem, the cast binding
        // throws it as a failed media load.
        run(none.resolve(false, CastProtocolKind::chromecast, std::nullopt));
        ADD_FAILURE() << "no version";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::mediaLoadFailed);
    }
}

}  // namespace
}  // namespace tavro
