/*
 * Builds small item records by hand, passes them through the mapping functions and compares the
 * views, locations and download data with literal values. Cases that differ only in their data are
 * kept in tables with one loop. The other tests often go on changing a single record between
 * checks, so a later expectation rests on all assignments before it and the order of the blocks
 * matters. The location helpers that the mapping builds on are checked here as well.
 */
#include "player/domain/detail_mapping.h"

#include "player/domain/item_location.h"
#include "player/domain/source_navigation.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Shared by all records below, so expected targets and artwork can be built from it. Its colons
// appear unescaped in the expected paths.
const SourceId source{QStringLiteral("acc:owner:s1")};

// Sets the reference and title alone; indexes, artwork, duration and user state keep their
// defaults, so each test shows what it adds.
ItemSummary item(ItemKind kind, const QString& id) {
    ItemSummary s;
    s.ref = ItemRef{source, kind, id};
    s.title = id;
    return s;
}

TEST(DetailMapping, ProgressFromUserState) {
    struct Case {
        const char* name;
        // The values in the table are given in the order watched, progressSeconds, unwatchedCount.
        UserState state;
        std::optional<int> duration;
        std::optional<Progress> expected;
    };
    // The expected values read position, duration, percentage, watched, time. Watched without
    // seconds is 100 % at position 0; 30 seconds without a usable duration is 0 %; 7000 of 6000
    // would be about 117 %, so the percentage stops at 100 while the position stays 7000.
    const Case cases[] = {
        {"watched without seconds", {true, std::nullopt, std::nullopt}, 100, Progress{0, 100, 100.0, true, std::nullopt}},
        {"untouched at 0", {false, 0, std::nullopt}, 100, std::nullopt},
        {"untouched without seconds", {false, std::nullopt, std::nullopt}, 100, std::nullopt},
        {"one second in", {false, 1, std::nullopt}, 100, Progress{1, 100, 1.0, false, std::nullopt}},
        {"no duration", {false, 30, std::nullopt}, std::nullopt, Progress{30, std::nullopt, 0.0, false, std::nullopt}},
        {"zero duration", {false, 30, std::nullopt}, 0, Progress{30, 0, 0.0, false, std::nullopt}},
        {"past the end", {false, 7000, std::nullopt}, 6000, Progress{7000, 6000, 100.0, false, std::nullopt}},
    };
    // No play time is passed, so lastWatchedAt is none in every row; the check below covers it.
    for (const Case& c : cases) EXPECT_EQ(progressFromUserState(c.state, c.duration, std::nullopt), c.expected) << c.name;

    // The zone is 3600 seconds ahead of UTC, so 21:15 must come out as 20:15, with the 250
    // milliseconds kept. The item is watched, so there is a progress to read the time from.
    const QDateTime played(QDate(2024, 3, 1), QTime(21, 15, 0, 250), QTimeZone(3600));
    EXPECT_EQ(progressFromUserState({true, 5, std::nullopt}, 10, played)->lastWatchedAt,
              QStringLiteral("2024-03-01T20:15:00.250Z"));
}

TEST(DetailMapping, MovieFromDetail) {
    ItemDetail d;
    d.summary = item(ItemKind::movie, QStringLiteral("m1"));
    d.summary.year = 1995;
    d.summary.poster = ArtworkRef{QStringLiteral("p")};
    d.summary.userState.progressSeconds = 600;
    d.overview = QStringLiteral("Cops and robbers.");
    d.genres = {QStringLiteral("Crime"), QStringLiteral("Drama")};
    // The second person has neither role nor photo, to show that such an entry is kept and its
    // photo stays unset.
    d.cast = {Person{QStringLiteral("A"), QStringLiteral("Neil"), ArtworkRef{QStringLiteral("ph")}},
              Person{QStringLiteral("B"), std::nullopt, std::nullopt}};
    d.versions = {MediaVersion{.id = QStringLiteral("v1")}, MediaVersion{.id = QStringLiteral("v2")}};
    d.isFavorite = true;

    // Seconds are rounded to the nearest minute with the half going up: 89 gives 1, 90 gives 2 and
    // 29 gives 0. An unknown duration stays unknown rather than becoming 0.
    for (const auto& [seconds, minutes] : std::vector<std::pair<std::optional<int>, std::optional<int>>>{
             {89, 1}, {90, 2}, {29, 0}, {std::nullopt, std::nullopt}}) {
        d.summary.durationSeconds = seconds;
        EXPECT_EQ(movieViewFromSource(d, {}).runtimeMinutes, minutes);
    }
    // The loop's last pass left the duration unset. It has to be set again, or the percentage
    // below would be 0 instead of 600 / 6000 = 10 %.
    d.summary.durationSeconds = 6000;
    const MovieView view = movieViewFromSource(d, {DetailFeature::favorite});
    EXPECT_EQ(view.target, SourceTarget{d.summary.ref});
    EXPECT_EQ(view.poster, (SourceArt{source, ArtworkRef{QStringLiteral("p")}}));
    EXPECT_EQ(view.backdrop, std::nullopt);
    EXPECT_EQ(view.progress->percentage, 10.0);
    ASSERT_EQ(view.files.size(), 2u);
    EXPECT_EQ(view.files[1].id, QStringLiteral("v2"));
    ASSERT_EQ(view.cast.size(), 2u);
    EXPECT_EQ(view.cast[0].photo, (SourceArt{source, ArtworkRef{QStringLiteral("ph")}}));
    EXPECT_EQ(view.cast[1].photo, std::nullopt);
    EXPECT_TRUE(view.isFavorite);
    EXPECT_EQ(view.capabilities, DetailFeatures{DetailFeature::favorite});
}

TEST(DetailMapping, SeasonsOfAShow) {
    ItemDetail d;
    d.summary = item(ItemKind::show, QStringLiteral("sh"));
    // Has no index, so it must be missing from the result, which leaves three seasons of the four
    // children.
    ItemSummary noIndex = item(ItemKind::season, QStringLiteral("specials"));
    ItemSummary two = item(ItemKind::season, QStringLiteral("s2"));
    two.index = 2;
    ItemSummary one = item(ItemKind::season, QStringLiteral("s1"));
    one.index = 1;
    one.userState.watched = true;
    ItemSummary three = item(ItemKind::season, QStringLiteral("s3"));
    three.index = 3;
    three.userState.unwatchedCount = 4;
    // The children are passed as 2, 1, 3 on purpose: a mapping that sorted them would fail the
    // checks by position below.
    const ShowView view = showViewFromSource(d, {noIndex, two, one, three}, {});
    ASSERT_EQ(view.seasons.size(), 3u);
    // Source order is kept.
    EXPECT_EQ(view.seasons[0].number, 2);
    // Season 2 is neither watched nor counted, so it has no status at all, which is different from
    // a status saying unwatched.
    EXPECT_EQ(view.seasons[0].watchStatus, std::nullopt);
    EXPECT_EQ(view.seasons[1].watchStatus, (WatchStatus{true, std::nullopt, std::nullopt}));
    // A count alone is enough for a status, with watched false.
    EXPECT_EQ(view.seasons[2].watchStatus, (WatchStatus{false, std::nullopt, 4}));
    EXPECT_EQ(view.seasons[2].target, SourceTarget{three.ref});
    // The mapping does not set this field, so it keeps its default.
    EXPECT_EQ(view.nextUpEpisodeId, std::nullopt);
}

TEST(DetailMapping, Episodes) {
    ItemDetail d;
    d.summary = item(ItemKind::episode, QStringLiteral("e1"));
    // With no show, season or number, the title is empty and both numbers are 0, which leaves just
    // the separator and S00E00 in the full title.
    const EpisodeView alone = episodeViewFromSourceDetail(d, {});
    EXPECT_EQ(alone.showTitle, QString());
    EXPECT_EQ(alone.fullTitle(), QStringLiteral(" - S00E00"));
    EXPECT_FALSE(alone.hasFiles);
    EXPECT_EQ(alone.showTarget, std::nullopt);

    d.show = ItemRef{source, ItemKind::show, QStringLiteral("sh")};
    d.showPoster = ArtworkRef{QStringLiteral("sp")};
    // The summary's backdrop is expected back as the view's still, not as a show image.
    d.summary.backdrop = ArtworkRef{QStringLiteral("still")};
    d.summary.parentIndex = 1;
    // Three digits, to check that the episode code does not cut the number to two.
    d.summary.index = 100;
    d.versions = {MediaVersion{.id = QStringLiteral("v")}};
    const EpisodeView full = episodeViewFromSourceDetail(d, {});
    EXPECT_EQ(full.episodeCode(), QStringLiteral("S01E100"));
    EXPECT_EQ(full.still, (SourceArt{source, ArtworkRef{QStringLiteral("still")}}));
    EXPECT_EQ(full.showPoster, (SourceArt{source, ArtworkRef{QStringLiteral("sp")}}));
    EXPECT_TRUE(full.hasFiles);

    const SourceTarget show{ItemRef{source, ItemKind::show, QStringLiteral("sh")}};
    ItemSummary listed = item(ItemKind::episode, QStringLiteral("e2"));
    // This entry has no season or show title of its own, so both come from the arguments; its
    // missing episode number becomes 0.
    const EpisodeView bare = episodeViewFromSource(listed, 3, {}, std::nullopt, show, QStringLiteral("The Show"));
    EXPECT_EQ(bare.seasonNumber, 3);
    EXPECT_EQ(bare.episodeNumber, 0);
    EXPECT_EQ(bare.showTitle, QStringLiteral("The Show"));
    EXPECT_TRUE(bare.files.empty());
    EXPECT_FALSE(bare.hasFiles);
    EXPECT_EQ(bare.showPoster, std::nullopt);

    // The entry now names season 2 while the argument still says 3, and the entry's own value must
    // win.
    listed.parentIndex = 2;
    listed.defaultVersionId = QStringLiteral("dv");
    const EpisodeView withFile =
        episodeViewFromSource(listed, 3, {}, ArtworkRef{QStringLiteral("sp")}, show, QStringLiteral("The Show"));
    EXPECT_EQ(withFile.seasonNumber, 2);
    ASSERT_EQ(withFile.files.size(), 1u);
    // The expected file sets only the id, so the comparison also requires the direct play flag
    // written by the mapping to equal the default of MediaFile.
    EXPECT_EQ(withFile.files[0], (MediaFile{.id = QStringLiteral("dv")}));
    EXPECT_TRUE(withFile.hasFiles);
    EXPECT_EQ(withFile.showPoster, (SourceArt{source, ArtworkRef{QStringLiteral("sp")}}));
}

TEST(DetailMapping, Locations) {
    // The slash in the id must be encoded as %2F, or it would split the id into two path segments.
    const ItemRef season{source, ItemKind::season, QStringLiteral("x/y")};
    PlaybackSequence sequence;
    sequence.seqPos = 3;
    struct Case {
        QString actual;
        const char* expected;
    };
    // A season's location drops the sequence, while a folder's carries it as seq and seqPos. In a
    // query a space becomes + and an ampersand %26; in a path a space becomes %20. An extra pair
    // named kind replaces the item's own kind and keeps its place at the front, other pairs follow
    // at the end, and an empty title is written as a bare key.
    const Case cases[] = {
        {detailLocation(SourceTarget{season}), "/s/acc:owner:s1/season/x%2Fy"},
        {sourceItemLocation(season, sequence), "/s/acc:owner:s1/season/x%2Fy"},
        {sourceItemLocation(ItemRef{source, ItemKind::folder, QStringLiteral("f1")}, sequence),
         "/s/acc:owner:s1/item/folder/f1?seq=library&seqPos=3"},
        {sourcePlayerLocation(ItemRef{source, ItemKind::movie, QStringLiteral("m")}, std::nullopt,
                              QStringLiteral("Heat & Dust (1995)")),
         "/s/acc:owner:s1/player/m?kind=movie&title=Heat+%26+Dust+(1995)"},
        {sourcePlayerLocation(ItemRef{source, ItemKind::movie, QStringLiteral("m")}, QStringLiteral("f"), QString(),
                              {{QStringLiteral("kind"), QStringLiteral("video")}, {QStringLiteral("a"), QStringLiteral("1")}}),
         "/s/acc:owner:s1/player/m?kind=video&fileId=f&title&a=1"},
        {sourceSearchLocation(source), "/s/acc:owner:s1/search"},
        {collectionLocation(source, QStringLiteral("c 1")), "/s/acc:owner:s1/collection/c%201"},
        {sourceListingLocation(source, SourceListing::continueWatching), "/s/acc:owner:s1/continue-watching"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, QString::fromLatin1(c.expected));

    // No show target yet, so the first location has neither showId nor, without a resume point,
    // resume. The season is there in both.
    EpisodeView episode;
    episode.target = SourceTarget{ItemRef{source, ItemKind::episode, QStringLiteral("e")}};
    episode.showTitle = QStringLiteral("The Show");
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    const MediaFile file{.id = QStringLiteral("v")};
    EXPECT_EQ(episodePlayerLocation(episode, file, std::nullopt),
              QStringLiteral("/s/acc:owner:s1/player/e?kind=episode&fileId=v&title=The+Show+-+S01E02&seasonNumber=1"));
    episode.showTarget = SourceTarget{ItemRef{source, ItemKind::show, QStringLiteral("sh")}};
    // Both optional parts are now given, and the order is fixed by the literal: showId,
    // seasonNumber, resume.
    EXPECT_EQ(episodePlayerLocation(episode, file, 95),
              QStringLiteral("/s/acc:owner:s1/player/e?kind=episode&fileId=v&title=The+Show+-+S01E02&showId=sh&"
                             "seasonNumber=1&resume=95"));
}

TEST(DetailMapping, ShowSelection) {
    std::vector<EpisodeView> episodes(3);
    // Gives the ids e1, e2 and e3; id() is expected to return what is stored in the target's
    // reference.
    for (int i = 0; i < 3; ++i) episodes[i].target.ref.id = QStringLiteral("e%1").arg(i + 1);
    // An empty list gives none even though an id is selected.
    EXPECT_EQ(resolveSelectedEpisode(QStringLiteral("e2"), {}), std::nullopt);
    EXPECT_EQ(resolveSelectedEpisode(QStringLiteral("e2"), episodes)->id(), QStringLiteral("e2"));
    // An id that the list lacks falls back to the first episode, just as having no selection does.
    EXPECT_EQ(resolveSelectedEpisode(QStringLiteral("elsewhere"), episodes)->id(), QStringLiteral("e1"));
    EXPECT_EQ(resolveSelectedEpisode(std::nullopt, episodes)->id(), QStringLiteral("e1"));

    struct Case {
        std::optional<Progress> progress;
        std::optional<int> expected;
    };
    // 30 seconds is still too early and 31 is the first position that resumes. The last case is
    // far enough in but watched, so it starts from the beginning.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {Progress{30, 100, 30, false, std::nullopt}, std::nullopt},
        {Progress{31, 100, 31, false, std::nullopt}, 31},
        {Progress{80, 100, 100, true, std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) {
        EpisodeView e;
        e.progress = c.progress;
        EXPECT_EQ(resumeSeconds(e), c.expected);
    }
}

TEST(DetailMapping, DownloadMetadata) {
    EpisodeView episode;
    episode.target = SourceTarget{ItemRef{source, ItemKind::episode, QStringLiteral("e")}};
    episode.showTarget = SourceTarget{ItemRef{source, ItemKind::show, QStringLiteral("sh")}};
    episode.showTitle = QStringLiteral("Show");
    episode.title = QStringLiteral("Pilot");
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    // Only the show's poster is set at first, so the fallback for the poster can be seen:
    // posterRef takes it, while thumbnailRef stays none.
    episode.showPoster = SourceArt{source, ArtworkRef{QStringLiteral("sp")}};
    DownloadMetadata m = episodeDownloadMetadata(episode);
    EXPECT_EQ(m.title, QStringLiteral("Show - S01E02: Pilot"));
    EXPECT_EQ(m.posterRef, QStringLiteral("sp"));
    EXPECT_EQ(m.thumbnailRef, std::nullopt);
    EXPECT_EQ(m.showId, QStringLiteral("sh"));
    // Episode metadata leaves the genres unset; compare the film below, where an empty list is
    // expected.
    EXPECT_EQ(m.genres, std::nullopt);
    // With a still present, poster and thumbnail both switch to it.
    episode.still = SourceArt{source, ArtworkRef{QStringLiteral("st")}};
    m = episodeDownloadMetadata(episode);
    EXPECT_EQ(m.posterRef, QStringLiteral("st"));
    EXPECT_EQ(m.thumbnailRef, QStringLiteral("st"));

    // withShow fills only what is missing.
    m.showId.reset();
    // The show title is left in place, so the call below has two gaps to fill and one value it
    // must not replace with "Other".
    m.showPosterRef.reset();
    const DownloadMetadata filled = m.withShow(QStringLiteral("other"), QStringLiteral("op"), QStringLiteral("Other"));
    EXPECT_EQ(filled.showId, QStringLiteral("other"));
    EXPECT_EQ(filled.showPosterRef, QStringLiteral("op"));
    EXPECT_EQ(filled.showTitle, QStringLiteral("Show"));
    EXPECT_EQ(filled.title, m.title);

    MovieView movie;
    movie.title = QStringLiteral("Heat");
    movie.backdrop = SourceArt{source, ArtworkRef{QStringLiteral("b")}};
    const DownloadMetadata mm = movieDownloadMetadata(movie);
    EXPECT_EQ(mm.mediaType, MediaType::movie);
    EXPECT_EQ(mm.backdropRef, QStringLiteral("b"));
    EXPECT_EQ(mm.posterRef, std::nullopt);
    // An empty list and not none: the film's view always holds a list, and it is copied as it is.
    EXPECT_EQ(mm.genres, std::vector<QString>{});
    EXPECT_EQ(mm.showTitle, std::nullopt);
}

TEST(DetailMapping, ItemPageDownloadMetadata) {
    ItemDetail detail;
    detail.summary = item(ItemKind::episode, QStringLiteral("e"));
    detail.summary.poster = ArtworkRef{QStringLiteral("p")};
    detail.summary.overview = QStringLiteral("from the list");
    detail.summary.parentIndex = 2;
    detail.summary.index = 5;
    // The summary and the detail name different shows, so the id in the result tells which of the
    // two was used.
    detail.summary.showRef = ItemRef{source, ItemKind::show, QStringLiteral("listed-show")};
    detail.show = ItemRef{source, ItemKind::show, QStringLiteral("sh")};
    detail.showPoster = ArtworkRef{QStringLiteral("sp")};
    detail.genres = {QStringLiteral("Drama")};
    // Runtimes are rounded to the nearest minute.
    for (const auto& [seconds, minutes] : {std::pair{5400, 90}, std::pair{89, 1}, std::pair{29, 0}}) {
        detail.summary.durationSeconds = seconds;
        EXPECT_EQ(itemDetailDownloadMetadata(detail).runtimeMinutes, minutes) << seconds;
    }
    // The detail has no overview of its own at this point, so the text must come from the summary.
    DownloadMetadata m = itemDetailDownloadMetadata(detail);
    EXPECT_EQ(m.mediaType, MediaType::episode);
    EXPECT_EQ(m.posterRef, QStringLiteral("p"));
    EXPECT_EQ(m.backdropRef, std::nullopt);
    EXPECT_EQ(m.overview, QStringLiteral("from the list"));
    EXPECT_EQ(m.seasonNumber, 2);
    EXPECT_EQ(m.episodeNumber, 5);
    EXPECT_EQ(m.showId, QStringLiteral("sh"));  // the detail's show first
    EXPECT_EQ(m.showPosterRef, QStringLiteral("sp"));

    // Any kind but an episode must be stored as a movie; the season and episode numbers set above
    // do not change that.
    detail.summary.ref.kind = ItemKind::video;
    detail.overview = QStringLiteral("from the page");
    // With the detail's show gone, the id must fall back to the one in the summary. The overview
    // set just before checks the opposite direction, where the detail's text now replaces the
    // list's.
    detail.show.reset();
    m = itemDetailDownloadMetadata(detail);
    EXPECT_EQ(m.mediaType, MediaType::movie);
    EXPECT_EQ(m.overview, QStringLiteral("from the page"));
    EXPECT_EQ(m.showId, QStringLiteral("listed-show"));
}

}  // namespace
}  // namespace tavro
