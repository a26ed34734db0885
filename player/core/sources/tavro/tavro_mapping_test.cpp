/*
 * Feeds small hand-written JSON objects to the mapping functions and browse queries to the plan
 * builder, and compares the domain records and requests that come back. Many cases sit in row
 * tables whose loop streams the row's name or JSON into the failure message, which tells the rows
 * apart. The tests share just one constant source id and can run in any order. Together they pin
 * which keys are strict, which count as absent, and which default each absent value gets.
 */
#include "player/core/sources/tavro/tavro_filters.h"
#include "player/core/sources/tavro/tavro_mapping.h"

#include "graphql_documents.h"
#include "player/graphql/gql_runtime.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = Json;
// Expected references are built with this same id, so a mapping that loses the source fails the
// ItemRef comparisons.
const SourceId kSource{QStringLiteral("mi1:owner:i1")};

TEST(TavroMapping, ListingEntriesAndTheirNewContentLabel) {
    // Each row is a show entry and the label expected under its title. A count of 1 with both
    // numbers gives a code padded to two digits (2 and 5 give S02E05), and wider numbers are not
    // cut (104 stays E104). Without the numbers a phrase is used, singular for 1. A count of 0, or
    // one sent as text, gives no label.
    const struct {
        const char* name;
        J entry;
        std::optional<QString> subtitle;
        bool kept;
    } rows[] = {
        {"one new episode with numbers", {{"newEpisodeCount", 1}, {"latestSeasonNumber", 2}, {"latestEpisodeNumber", 5}},
         QStringLiteral("S02E05"), true},
        {"large numbers", {{"newEpisodeCount", 1}, {"latestSeasonNumber", 12}, {"latestEpisodeNumber", 104}},
         QStringLiteral("S12E104"), true},
        {"one without numbers", {{"newEpisodeCount", 1}}, QStringLiteral("1 new episode"), true},
        {"three", {{"newEpisodeCount", 3}}, QStringLiteral("3 new episodes"), true},
        {"zero", {{"newEpisodeCount", 0}}, std::nullopt, true},
        {"text count", {{"newEpisodeCount", "2"}}, std::nullopt, true},
    };
    // The rows leave out id and type because every one needs the same two, and listingSummary
    // throws without an id.
    for (const auto& row : rows) {
        J entry = row.entry;
        entry["id"] = "s1";
        entry["type"] = "TV_SHOW";
        const auto s = listingSummary(kSource, entry);
        ASSERT_TRUE(s) << row.name;
        EXPECT_EQ(s->subtitle, row.subtitle) << row.name;
    }
    // A film that carries newEpisodeCount shows that the label belongs to shows. The two external
    // ids come once as a number and once as text, and both must end up as text.
    const J film{{"id", "m1"}, {"type", "MOVIE"}, {"newEpisodeCount", 1}, {"tmdbId", 42}, {"tvdbId", "7"},
                 {"addedAt", "2024-01-02T03:04:05Z"}, {"watchStatus", {{"watched", true}}}};
    const auto movie = listingSummary(kSource, film);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->subtitle, std::nullopt);
    // An absent title becomes an empty string and does not fail the record.
    EXPECT_EQ(movie->title, QString());
    EXPECT_EQ(movie->externalIds.tmdb, QStringLiteral("42"));
    EXPECT_EQ(movie->externalIds.tvdb, QStringLiteral("7"));
    EXPECT_TRUE(movie->userState.watched);
    EXPECT_EQ(movie->addedAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The two lists keep different types: the listing drops an episode, continue watching drops a
    // show.
    EXPECT_EQ(listingSummary(kSource, J{{"id", "e"}, {"type", "EPISODE"}}), std::nullopt);
    EXPECT_EQ(continueWatchingSummary(kSource, J{{"id", "s"}, {"type", "TV_SHOW"}}), std::nullopt);
    // A strictly read key of the wrong type fails the record.
    EXPECT_THROW(listingSummary(kSource, J{{"id", "m"}, {"type", "MOVIE"}, {"year", "1999"}}), gql::GqlTypeError);
    // Unlike the title, an absent id is an error, since no reference could be made without it.
    EXPECT_THROW(listingSummary(kSource, J{{"type", "MOVIE"}}), gql::GqlTypeError);
}

TEST(TavroMapping, FilesProgressAndRuntime) {
    // The value is divided by 1000 and rounded to the nearest whole number, halves upwards: 2500
    // gives 3, 1499 gives 1. Zero, negative and fractional values count as unknown.
    const struct {
        J bitrate;
        std::optional<qint64> kbps;
    } bitrates[] = {{2500, 3}, {1499, 1}, {0, std::nullopt}, {-5, std::nullopt}, {2500.5, std::nullopt}};
    for (const auto& row : bitrates)
        EXPECT_EQ(mediaVersion(J{{"id", "f"}, {"bitrate", row.bitrate}}, std::nullopt).bitrateKbps, row.kbps)
            << row.bitrate.dump();
    // The height is the number the text begins with, so "4K" gives 4. Text without digits gives
    // none, and so does a bare JSON number, because the key is read as text.
    const struct {
        J resolution;
        std::optional<int> height;
    } heights[] = {{"1080p", 1080}, {"2160p", 2160}, {"4K", 4}, {"SD", std::nullopt}, {1080, std::nullopt}};
    for (const auto& row : heights)
        EXPECT_EQ(mediaVersion(J{{"id", "f"}, {"resolution", row.resolution}}, std::nullopt).height, row.height)
            << row.resolution.dump();

    // The files list mixes a stray text with two objects, and the four subtitles differ in one
    // property each, so the checks below show which of them get through.
    const J movie{{"id", "m"},
                  {"runtime", 42},
                  {"progress", {{"positionSeconds", 0}, {"watched", true}}},
                  {"files", J::array({"junk",
                                      {{"id", "f1"},
                                       {"subtitles", J::array({{{"trackId", "a"}, {"embedded", true}, {"url", "/a"}},
                                                               {{"trackId", "b"}, {"deliverable", false}, {"url", "/b"}},
                                                               {{"trackId", "c"}},
                                                               {{"trackId", "d"}, {"url", "/d.vtt"}, {"language", "en"}}})}},
                                      {{"id", "f2"}}})}};
    const ItemDetail detail = movieDetail(kSource, movie);
    // The runtime is in minutes: 42 * 60 = 2520 seconds.
    EXPECT_EQ(detail.summary.durationSeconds, 2520);
    EXPECT_TRUE(detail.summary.userState.watched);
    EXPECT_EQ(detail.summary.userState.progressSeconds, std::nullopt);  // a position of 0 is no progress
    EXPECT_EQ(detail.summary.defaultVersionId, QStringLiteral("f1"));  // the first object; the text is skipped
    ASSERT_EQ(detail.versions.size(), 2u);
    // The file has no duration of its own, so the version takes the film's.
    EXPECT_EQ(detail.versions[0].durationSeconds, 2520);
    // Only "d" becomes a stream: "a" is embedded, "b" is marked not deliverable and "c" has no
    // url.
    ASSERT_EQ(detail.versions[0].streams.size(), 1u);
    EXPECT_EQ(detail.versions[0].streams[0].id, QStringLiteral("d"));
    // The subtitle names no format, so the codec comes from the ending of its url.
    EXPECT_EQ(detail.versions[0].streams[0].codec, QStringLiteral("vtt"));
    EXPECT_EQ(detail.versions[0].streams[0].externalPath, QStringLiteral("/d.vtt"));
    // A fractional runtime counts as absent; it is neither rounded nor an error.
    EXPECT_EQ(movieSummary(kSource, J{{"id", "m"}, {"runtime", 42.5}}).durationSeconds, std::nullopt);
    EXPECT_EQ(episodeSummary(kSource, J{{"id", "e"}, {"runtime", 42}}).durationSeconds, 2520);
}

TEST(TavroMapping, SeasonsAndEpisodes) {
    EXPECT_EQ(parseSeasonExternalId(QStringLiteral("42.s3")), (std::pair{QStringLiteral("42"), 3}));
    // Only the last ending is split off, so a show id that itself looks like a season id survives
    // the round trip.
    EXPECT_EQ(parseSeasonExternalId(QStringLiteral("a.s1.s2")), (std::pair{QStringLiteral("a.s1"), 2}));
    // Both the dot and at least one digit are needed; otherwise the id is not a season's.
    EXPECT_EQ(parseSeasonExternalId(QStringLiteral("42.s")), std::nullopt);
    EXPECT_EQ(parseSeasonExternalId(QStringLiteral("42s3")), std::nullopt);
    // Season 0 is a valid number and must not be taken for "no season"; its title is "Specials"
    // instead of a numbered one.
    EXPECT_EQ(seasonExternalId(QStringLiteral("42"), 0), QStringLiteral("42.s0"));
    EXPECT_EQ(seasonSummary(kSource, QStringLiteral("42"), J{{"seasonNumber", 0}}, std::nullopt).title,
              QStringLiteral("Specials"));
    // The season's id is built from its number, so an object without seasonNumber cannot be mapped
    // and throws.
    EXPECT_THROW(seasonSummary(kSource, QStringLiteral("42"), J::object(), std::nullopt), gql::GqlTypeError);
    // The unwatched count a poster shows comes from the server's watch status.
    const J unwatched{{"watched", false}, {"unwatchedEpisodeCount", 5}};
    EXPECT_EQ(seasonSummary(kSource, QStringLiteral("42"), J{{"seasonNumber", 2}, {"watchStatus", unwatched}}, std::nullopt)
                  .userState.unwatchedCount,
              5);
    EXPECT_EQ(showSummary(kSource, J{{"id", "42"}, {"watchStatus", unwatched}}).userState.unwatchedCount, 5);

    // The show lists season 1 alone, watched and with 8 episodes. Asking for season 4 must
    // therefore still give a page, made from the number and the show's poster, without borrowing
    // season 1's count or watched state.
    const J show{{"id", "42"}, {"overview", "o"}, {"artwork", {{"posterUrl", "/p.jpg"}}},
                 {"seasons", J::array({{{"seasonNumber", 1}, {"episodeCount", 8}, {"watchStatus", {{"watched", true}}}}})}};
    const ItemDetail unlisted = seasonDetail(kSource, show, 4);
    EXPECT_EQ(unlisted.summary.title, QStringLiteral("Season 4"));
    EXPECT_EQ(unlisted.summary.childCount, std::nullopt);
    EXPECT_FALSE(unlisted.summary.userState.watched);
    EXPECT_EQ(unlisted.summary.poster, ArtworkRef{QStringLiteral("/p.jpg")});
    EXPECT_EQ(unlisted.show, (ItemRef{kSource, ItemKind::show, QStringLiteral("42")}));
    EXPECT_EQ(seasonDetail(kSource, show, 1).summary.childCount, 8);

    // Without a show object there is nothing to refer to, so the season reference stays empty even
    // though the season number is known.
    const ItemDetail lone = episodeDetail(kSource, J{{"id", "e1"}, {"seasonNumber", 1}});
    EXPECT_FALSE(lone.show || lone.season || lone.showPoster || lone.showBackdrop);
    // The reverse case: the show is known but the season number is not, so only the show reference
    // is set.
    const ItemDetail noSeason = episodeDetail(kSource, J{{"id", "e1"}, {"show", {{"id", "42"}, {"title", "T"}}}});
    EXPECT_TRUE(noSeason.show);
    EXPECT_FALSE(noSeason.season);
    EXPECT_EQ(noSeason.summary.showTitle, QStringLiteral("T"));
    const ItemDetail full = episodeDetail(
        kSource, J{{"id", "e1"}, {"seasonNumber", 2}, {"episodeNumber", 3}, {"show", {{"id", "42"}}}});
    // The season reference joins the show's id and the episode's season number: "42" and 2 give
    // "42.s2".
    EXPECT_EQ(full.season, (ItemRef{kSource, ItemKind::season, QStringLiteral("42.s2")}));
    // Here the numbers are not padded, unlike the S02E05 form of the listing label.
    EXPECT_EQ(full.summary.subtitle, QStringLiteral("S2 · E3"));
}

TEST(TavroMapping, ContinueWatchingCalendarAndCollections) {
    // showId is a number here and must become text in the reference. The entry has no runtime, so
    // the duration comes from its progress object.
    const auto cw = continueWatchingSummary(
        kSource, J{{"id", "e1"}, {"type", "EPISODE"}, {"showId", 77}, {"seasonNumber", 1}, {"episodeNumber", 2},
                   {"tmdbId", 5}, {"progress", {{"durationSeconds", 1200}, {"lastWatchedAt", "2024-01-01T00:00:00Z"}}},
                   {"files", J::array({{{"id", "f9"}}})}});
    ASSERT_TRUE(cw);
    EXPECT_EQ(cw->showRef, (ItemRef{kSource, ItemKind::show, QStringLiteral("77")}));
    // The entry's tmdbId is left out of the summary on purpose of this mapping; listingSummary
    // does take it over.
    EXPECT_TRUE(cw->externalIds.isEmpty());
    EXPECT_EQ(cw->durationSeconds, 1200);
    EXPECT_EQ(cw->defaultVersionId, QStringLiteral("f9"));
    EXPECT_EQ(cw->lastPlayedAt, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));

    // The reference uses mediaItemId, not the calendar entry's own id, so opening "c1" leads to
    // film "m5".
    const ItemSummary cal = calendarSummary(
        kSource, J{{"id", "c1"}, {"kind", "movie"}, {"mediaItemId", "m5"}, {"artwork", {{"thumbnailUrl", ""}, {"backdropUrl", "/b"}}},
                   {"files", J::array({{{"id", "f1"}, {"directPlaySupported", false}}, {{"id", "f2"}, {"directPlaySupported", true}}})}});
    EXPECT_EQ(cal.ref, (ItemRef{kSource, ItemKind::movie, QStringLiteral("m5")}));
    // The first file that supports direct play wins over the first in the list.
    EXPECT_EQ(cal.defaultVersionId, QStringLiteral("f2"));
    EXPECT_EQ(cal.backdrop, std::nullopt);  // an empty thumbnail gives no backdrop and no fallback
    // With the thumbnail key absent, and not just empty, the backdrop url is used.
    EXPECT_EQ(calendarSummary(kSource, J{{"id", "c"}, {"kind", "movie"}, {"mediaItemId", "m"}, {"artwork", {{"backdropUrl", "/b"}}}}).backdrop,
              ArtworkRef{QStringLiteral("/b")});

    // The type is compared with exact case, so "Smart" is not smart. Empty and non-text poster
    // paths are skipped while the order of the others is kept, and an absent item count reads as
    // 0.
    const SourceCollection c = collectionOf(
        kSource, J{{"id", "c"}, {"type", "Smart"}, {"posterPaths", J::array({"", "/a", 3, "/b"})}});
    EXPECT_FALSE(c.smart);
    EXPECT_EQ(c.itemCount, 0);
    EXPECT_EQ(c.posters, (std::vector<ArtworkRef>{{QStringLiteral("/a")}, {QStringLiteral("/b")}}));
    EXPECT_TRUE(collectionOf(kSource, J{{"id", "c"}, {"type", "smart"}}).smart);
}

TEST(TavroMediaInfo, FilesAndStreams) {
    const MediaFileInfo bare = mediaFileInfoFromJson(J{{"duration", 5400}});
    EXPECT_EQ(bare.duration, 5400.0);
    // Absent streams and an empty list stay distinct: the first gives no value, the second an
    // empty vector.
    EXPECT_EQ(bare.streams, std::nullopt);
    EXPECT_TRUE(bare.externalSubtitles.empty());
    EXPECT_EQ(mediaFileInfoFromJson(J{{"streams", J::array()}}).streams, std::vector<MediaStream>{});
    // Letter case does not matter for the type, and an unknown name or null falls back to video.
    const struct {
        J type;
        MediaStreamType expected;
    } types[] = {{"audio", MediaStreamType::audio}, {"SUBTITLE", MediaStreamType::subtitle},
                 {"attachment", MediaStreamType::video}, {nullptr, MediaStreamType::video}};
    for (const auto& row : types)
        EXPECT_EQ(_streamFromJson(J{{"type", row.type}}).type, row.expected) << row.type.dump();
    EXPECT_EQ(_streamFromJson(J{{"frameRate", 24}}).frameRate, 24.0);
    // With just a trackId given, the defaults show: language "und", format "srt", deliverable true
    // and every other flag false.
    const SubtitleTrack external = _externalSubtitleFromJson(J{{"trackId", 7}});
    EXPECT_EQ(external.trackId, QStringLiteral("7"));
    EXPECT_EQ(external.language, QStringLiteral("und"));
    EXPECT_EQ(external.format, QStringLiteral("srt"));
    EXPECT_TRUE(external.deliverable);
    EXPECT_FALSE(external.embedded || external.forced || external.hearingImpaired || external.title || external.url);
    EXPECT_THROW(mediaFileInfoFromJson(J{{"size", "big"}}), gql::GqlTypeError);
}

TEST(TavroBrowsePlans, QueriesBecomeRequests) {
    BrowseQuery q;
    q.sortId = QStringLiteral("ADDED_AT");
    q.filterIds = {QStringLiteral("category:ANIME_MOVIE")};
    q.pageSize = 60;
    // The query sets no direction, and for ADDED_AT that means newest first; for TITLE, further
    // down, it means ascending.
    BrowsePlan plan = tavroBrowsePlan(std::nullopt, true, q);
    EXPECT_EQ(plan.document, &gql::moviesFilteredDocument());
    EXPECT_EQ(plan.rootField, QStringLiteral("movies"));
    EXPECT_EQ(plan.fallbackDocument, nullptr);
    // Comparing the dumped text also pins the key order, and shows that the first page sends
    // "after" as null instead of leaving it out.
    EXPECT_EQ(plan.variables.dump(),
              R"({"first":60,"after":null,"category":"ANIME_MOVIE","sort":{"field":"ADDED_AT","direction":"DESC"}})");

    // An explicit direction overrides the sort field's default.
    q.descending = false;
    plan = tavroBrowsePlan(Cursor{QStringLiteral("abc")}, false, q);
    EXPECT_EQ(plan.document, &gql::tvShowsFilteredDocument());
    EXPECT_EQ(plan.variables["sort"]["direction"], "ASC");
    // The category is passed on as it stands, even a film category in a request for shows.
    EXPECT_EQ(plan.variables["category"], "ANIME_MOVIE");
    EXPECT_EQ(plan.variables["after"], "abc");
    EXPECT_FALSE(plan.variables.contains("types"));

    // Sort ids the plan does not offer to the server fall back to title, ascending, instead of
    // failing.
    for (const char* sortId : {"RANDOM", "SortName"}) {
        BrowseQuery other;
        other.sortId = QString::fromLatin1(sortId);
        EXPECT_EQ(tavroBrowsePlan(std::nullopt, true, other).variables["sort"], (J{{"field", "TITLE"}, {"direction", "ASC"}}));
    }
    BrowseQuery favourites;
    favourites.filterIds = {QStringLiteral("watch:favorites")};
    plan = tavroBrowsePlan(std::nullopt, false, favourites);
    EXPECT_EQ(plan.document, &gql::favoritesListingDocument());
    // Only here is a second document expected beside the first; the plain film listing above has
    // none.
    EXPECT_EQ(plan.fallbackDocument, &gql::favoritesListingNoIdsDocument());
    EXPECT_EQ(plan.variables["types"], J::array({"TV_SHOW"}));
    // With both watch filters set, unwatched decides the request.
    favourites.filterIds.insert(QStringLiteral("watch:unwatched"));
    EXPECT_EQ(tavroBrowsePlan(std::nullopt, false, favourites).rootField, QStringLiteral("unwatched"));

    // The filter ids are the link between the two steps: tavroFilterQuery writes scope and
    // category as prefixed ids, and tavroBrowsePlan reads them back to choose the document and its
    // variables.
    const auto [library, saved] = tavroFilterQuery(
        kSource, MediaFilter{MediaKind::shows, MediaCategoryFilter::animeSeries, WatchScope::unwatched,
                             LibrarySort{SortField::title, SortDirection::asc, std::nullopt}});
    EXPECT_EQ(library.id, QStringLiteral("shows"));
    EXPECT_EQ(saved.pageSize, 60);
    EXPECT_EQ(saved.filterIds, (std::set<QString>{QStringLiteral("watch:unwatched"), QStringLiteral("category:ANIME_SERIES")}));
    plan = tavroBrowsePlan(std::nullopt, false, saved);
    EXPECT_EQ(plan.document, &gql::unwatchedListingDocument());
    EXPECT_EQ(plan.variables["category"], "ANIME_SERIES");

    EXPECT_EQ(tavroSortOptions().size(), 10u);
    EXPECT_EQ(tavroSortOptions().front().id, QStringLiteral("TITLE"));
    EXPECT_EQ(tavroFilterOptions(LibraryKind::movies).size(), 5u);
    EXPECT_EQ(tavroFilterOptions(LibraryKind::videos).size(), 2u);
    // The position is checked as well as the id, so reordering the options breaks this test.
    EXPECT_EQ(tavroFilterOptions(LibraryKind::shows)[2].id, QStringLiteral("category:TV_SHOW"));
}

TEST(TavroBrowsePlans, OffsetCursors) {
    EXPECT_EQ(offsetCursor(19), QStringLiteral("Y3Vyc29yOjE5"));
    EXPECT_EQ(offsetOf(Cursor{offsetCursor(39)}), 39);
    // -1 stands for "no offset", and the malformed cursors below give the same answer instead of
    // throwing.
    EXPECT_EQ(offsetOf(std::nullopt), -1);
    for (const char* bad : {"not base64!", "aGVsbG8=", "Y3Vyc29yOng="})
        EXPECT_EQ(offsetOf(Cursor{QString::fromLatin1(bad)}), -1) << bad;
}

}  // namespace
}  // namespace tavro
