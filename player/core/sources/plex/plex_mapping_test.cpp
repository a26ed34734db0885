// How Plex entries read as domain records, on small fixtures.
#include "player/core/sources/plex/plex_mapping.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
// The source shared by all tests here; expected references must carry the same id to compare
// equal.
const SourceId sid = SourceId::of(QStringLiteral("acc"), QStringLiteral("owner"), QStringLiteral("srv"));

// The expectation does not end the test, so an empty result falls back to a default summary
// instead of being dereferenced.
ItemSummary summary(const J& m) {
    auto s = plexSummary(sid, m);
    EXPECT_TRUE(s.has_value());
    return s.value_or(ItemSummary{});
}

TEST(PlexMappingTest, EpisodeFieldsAndArtworkFallbacks) {
    // The entry has its own thumbnail and art but no show thumbnail, a numeric part id, and times
    // chosen on either side of a half second.
    const J episode{{"type", "episode"}, {"ratingKey", "42"}, {"title", "Pilot"}, {"parentIndex", 2}, {"index", 5},
                    {"grandparentTitle", "Show"}, {"thumb", "/t/ep"}, {"art", "/t/art"}, {"duration", 2500},
                    {"viewOffset", 1499}, {"addedAt", 1700000000}, {"originallyAvailableAt", "2020-01-02"},
                    {"Media", J::array({J{{"Part", J::array({J{{"id", 77}, {"key", "/library/parts/77/f.mkv"}}})}}})}};
    const ItemSummary s = summary(episode);
    EXPECT_EQ(s.ref, (ItemRef{sid, ItemKind::episode, QStringLiteral("42")}));
    EXPECT_EQ(s.subtitle, QStringLiteral("S2 · E5"));
    EXPECT_EQ(s.showTitle, QStringLiteral("Show"));
    // Without a show thumbnail the episode's own picture is the poster, and
    // its "art" is the backdrop only when it has no thumbnail.
    EXPECT_EQ(s.poster, ArtworkRef{QStringLiteral("/t/ep")});
    EXPECT_EQ(s.backdrop, ArtworkRef{QStringLiteral("/t/ep")});
    // 2500 ms is 2.5 s and rounds up to 3, while the offset of 1499 ms rounds down to 1.
    EXPECT_EQ(s.durationSeconds, 3);
    EXPECT_EQ(s.userState.progressSeconds, 1);
    // The numeric part id 77 comes back as text.
    EXPECT_EQ(s.defaultVersionId, QStringLiteral("77"));
    // "addedAt" counts seconds, not milliseconds like the duration.
    EXPECT_EQ(s.addedAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(s.airDate, QStringLiteral("2020-01-02"));

    // The copy reverses the artwork choices: with a show thumbnail and no own one, the poster
    // comes from the show and the backdrop falls back to "art".
    J noThumb = episode;
    noThumb.erase("thumb");
    noThumb.erase("parentIndex");
    noThumb["grandparentThumb"] = "/t/show";
    const ItemSummary t = summary(noThumb);
    // The subtitle needs both numbers; episode 5 without a season number gets none.
    EXPECT_EQ(t.subtitle, std::nullopt);
    EXPECT_EQ(t.poster, ArtworkRef{QStringLiteral("/t/show")});
    EXPECT_EQ(t.backdrop, ArtworkRef{QStringLiteral("/t/art")});
}

TEST(PlexMappingTest, WatchedRules) {
    struct Row {
        J entry;
        bool watched;
    };
    // The third row is the edge case: 3 viewed of 0 leaves must not count as watched, although 3
    // >= 0. The null view count must read as 0, not fail.
    const std::vector<Row> rows{
        {J{{"type", "show"}, {"ratingKey", "1"}, {"leafCount", 10}, {"viewedLeafCount", 10}}, true},
        {J{{"type", "season"}, {"ratingKey", "1"}, {"leafCount", 10}, {"viewedLeafCount", 9}}, false},
        {J{{"type", "show"}, {"ratingKey", "1"}, {"leafCount", 0}, {"viewedLeafCount", 3}}, false},
        {J{{"type", "movie"}, {"ratingKey", "1"}, {"viewCount", 1}}, true},
        {J{{"type", "movie"}, {"ratingKey", "1"}, {"viewCount", nullptr}}, false},
        {J{{"type", "clip"}, {"ratingKey", "1"}}, false},
    };
    // The dumped entry tells which row failed.
    for (const auto& row : rows) EXPECT_EQ(summary(row.entry).userState.watched, row.watched) << row.entry.dump();
}

TEST(PlexMappingTest, RejectedEntriesAndTypeErrors) {
    // An unknown type, a numeric key and a missing key each give an empty result, not an
    // exception.
    EXPECT_EQ(plexSummary(sid, J{{"type", "artist"}, {"ratingKey", "1"}}), std::nullopt);
    EXPECT_EQ(plexSummary(sid, J{{"type", "movie"}, {"ratingKey", 1}}), std::nullopt);
    EXPECT_EQ(plexSummary(sid, J{{"type", "movie"}}), std::nullopt);
    // The try block is there to compare the message, which EXPECT_THROW alone would not do.
    // ADD_FAILURE catches the case where nothing is thrown.
    try {
        plexDetail(sid, J{{"type", "track"}, {"ratingKey", "1"}});
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "not a playable Plex item: track");
    }
    // A member of the wrong type fails the mapping instead of reading as none.
    EXPECT_THROW(plexSummary(sid, J{{"type", "movie"}, {"ratingKey", "1"}, {"title", J::array()}}), JsonFormatError);
    // A year given as text is not parsed, even though "1999" looks like a number.
    EXPECT_THROW(plexSummary(sid, J{{"type", "movie"}, {"ratingKey", "1"}, {"year", "1999"}}), JsonFormatError);
    // "Marker" is the list that must be an array when present; the lists below are more lenient.
    EXPECT_THROW(plexSegments(J{{"Marker", J::object()}}), JsonFormatError);
    // Lists of another type read as empty.
    const ItemDetail d = plexDetail(sid, J{{"type", "movie"}, {"ratingKey", "1"}, {"Genre", "x"}, {"Media", 5}});
    EXPECT_TRUE(d.genres.empty());
    EXPECT_TRUE(d.versions.empty());
}

TEST(PlexMappingTest, ExternalIdsFirstWins) {
    const J guids = J::array({J{{"id", "imdb://tt1"}}, J{{"id", "tmdb://5"}}, J{{"id", "tvdb://"}},
                              J{{"id", "tmdb://9"}}, J{{"id", "://x"}}, J{{"id", "TMDB://7"}}, J("plain")});
    const ExternalIds ids = plexExternalIds(guids);
    EXPECT_EQ(ids.imdb, QStringLiteral("tt1"));
    EXPECT_EQ(ids.tmdb, QStringLiteral("5"));
    EXPECT_EQ(ids.tvdb, std::nullopt);
}

TEST(PlexMappingTest, DetailVersionsStreamsAndPeople) {
    // Three media entries, of which one is usable: the second has an empty part list and the third
    // a part without an id. The usable one carries a stream of type 1 that must be left out.
    const J movie{{"type", "movie"}, {"ratingKey", "9"}, {"summary", "Plot"}, {"studio", "S"},
                  {"rating", 7.5}, {"audienceRating", 8.25}, {"contentRating", "PG"},
                  {"Genre", J::array({J{{"tag", "Drama"}}, J{{"name", "no tag"}}})},
                  {"Role", J::array({J{{"tag", "Ann"}, {"role", "Lead"}, {"thumb", "/p/ann"}}, J{{"tag", "Bo"}}})},
                  {"Director", J::array({J{{"tag", "Cy"}}})},
                  {"Media", J::array({J{{"container", "mkv"}, {"videoCodec", "h264"}, {"height", 1080}, {"bitrate", 4000},
                                        {"duration", 60000},
                                        {"Part", J::array({J{{"id", "p1"}, {"key", "/library/parts/p1/a.mkv"},
                                                             {"Stream", J::array({J{{"id", 1}, {"streamType", 1}},
                                                                                  J{{"id", 2}, {"streamType", 2}, {"codec", "aac"},
                                                                                    {"languageCode", "eng"}, {"selected", true}},
                                                                                  J{{"id", 3}, {"streamType", 3}, {"codec", "srt"},
                                                                                    {"displayTitle", "English"}, {"key", "/library/streams/3"}}})}}})}},
                                     J{{"Part", J::array()}},
                                     J{{"Part", J::array({J{{"key", "/no/id"}}})}}})}};
    const ItemDetail d = plexDetail(sid, movie);
    // Both ratings are present, and the audience rating has to win over 7.5.
    EXPECT_EQ(d.rating, 8.25);
    // The genre entry without a "tag" is dropped rather than read as an empty name.
    EXPECT_EQ(d.genres, std::vector<QString>{QStringLiteral("Drama")});
    // Role names come first, in list order, then the director.
    EXPECT_EQ(d.people, (std::vector<QString>{QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy")}));
    ASSERT_EQ(d.cast.size(), 2u);
    // The cast keeps role and picture, which the plain list of names above does not.
    EXPECT_EQ(d.cast[0], (Person{QStringLiteral("Ann"), QStringLiteral("Lead"), ArtworkRef{QStringLiteral("/p/ann")}}));
    // The size is asserted, not just expected, because the next line indexes the list.
    ASSERT_EQ(d.versions.size(), 1u);
    const MediaVersion& v = d.versions[0];
    EXPECT_EQ(v.id, QStringLiteral("p1"));
    EXPECT_EQ(v.container, QStringLiteral("mkv"));
    // The part has no duration of its own, so the 60000 ms of the media entry are used; the
    // container falls back in the same way.
    EXPECT_EQ(v.durationSeconds, 60);
    EXPECT_EQ(v.streamPath, QStringLiteral("/library/parts/p1/a.mkv"));
    // Two of the three streams remain, so audio is at index 0 although it was second in the
    // fixture.
    ASSERT_EQ(v.streams.size(), 2u);
    EXPECT_EQ(v.streams[0].kind, MediaStreamKind::audio);
    EXPECT_TRUE(v.streams[0].isDefault);
    EXPECT_EQ(v.streams[1].kind, MediaStreamKind::subtitle);
    EXPECT_EQ(v.streams[1].externalPath, QStringLiteral("/library/streams/3"));

    // For an episode the parent is the season and the grandparent the show; mixing up the two keys
    // would swap 3 and 4.
    const J episode{{"type", "episode"}, {"ratingKey", "5"}, {"parentRatingKey", "4"}, {"grandparentRatingKey", "3"}};
    const ItemDetail e = plexDetail(sid, episode);
    EXPECT_EQ(e.show, (ItemRef{sid, ItemKind::show, QStringLiteral("3")}));
    EXPECT_EQ(e.season, (ItemRef{sid, ItemKind::season, QStringLiteral("4")}));
    // A part with a path but no id yields no default version, and the summary is still built.
    EXPECT_EQ(plexDetail(sid, J{{"type", "movie"}, {"ratingKey", "5"}, {"Media", J::array({J{{"Part", J::array({J{{"key", "/k"}}})}}})}})
                  .summary.defaultVersionId,
              std::nullopt);
}

TEST(PlexMappingTest, Libraries) {
    struct Row {
        J directory;
        std::optional<LibraryKind> kind;
    };
    // The rows cover an agent with and without "none", a missing agent, which still means movies,
    // an unsupported type, and a numeric key, which rejects the library.
    const std::vector<Row> rows{
        {J{{"key", "1"}, {"type", "movie"}, {"agent", "tv.plex.agents.movie"}}, LibraryKind::movies},
        {J{{"key", "2"}, {"type", "movie"}, {"agent", "tv.plex.agents.none"}}, LibraryKind::videos},
        {J{{"key", "3"}, {"type", "movie"}}, LibraryKind::movies},
        {J{{"key", "4"}, {"type", "show"}}, LibraryKind::shows},
        {J{{"key", "5"}, {"type", "artist"}}, std::nullopt},
        {J{{"key", 6}, {"type", "movie"}}, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto library = plexLibrary(sid, row.directory);
        // Wrapping the kind in an optional lets one comparison cover both rejection and a wrong
        // kind.
        EXPECT_EQ(library ? std::optional<LibraryKind>(library->kind) : std::nullopt, row.kind) << row.directory.dump();
    }
    const auto library = plexLibrary(sid, J{{"key", "4"}, {"type", "show"}, {"title", "TV"}});
    // Stops the test here if there is no library, since the lines below dereference it.
    ASSERT_TRUE(library);
    EXPECT_EQ(library->sortOptions.size(), 5u);
    EXPECT_EQ(library->filterOptions.front().id, QStringLiteral("unwatched"));
}

TEST(PlexMappingTest, SegmentsAndSeconds) {
    // One marker for each outcome: a normal intro, a credits marker that ends where it starts, an
    // unknown type with a valid range, and a fractional start.
    const J m{{"Marker", J::array({J{{"type", "intro"}, {"startTimeOffset", 1000}, {"endTimeOffset", 5000}},
                                   J{{"type", "credits"}, {"startTimeOffset", 9000}, {"endTimeOffset", 9000}},
                                   J{{"type", "bookmark"}, {"startTimeOffset", 1}, {"endTimeOffset", 2}},
                                   J{{"type", "commercial"}, {"startTimeOffset", 10.9}, {"endTimeOffset", 20}}})}};
    const auto segments = plexSegments(m);
    // The empty credits range and the unknown "bookmark" type are both filtered out, which leaves
    // the first and last markers.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (MediaSegment{SegmentType::intro, 1000, 5000}));
    // The start of 10.9 is cut to 10, whereas plexSeconds would round to the nearest whole.
    EXPECT_EQ(segments[1], (MediaSegment{SegmentType::commercial, 10, 20}));
    // An entry without markers is normal and gives an empty list, not an error.
    EXPECT_TRUE(plexSegments(J{{"title", "x"}}).empty());

    EXPECT_EQ(plexSeconds(J(2500)), 3);
    // Halves move away from zero on the negative side too: -2.5 becomes -3, not -2.
    EXPECT_EQ(plexSeconds(J(-2500)), -3);
    EXPECT_EQ(plexSeconds(J(1499)), 1);
    // A number written as text is not converted, and it does not throw either.
    EXPECT_EQ(plexSeconds(J("2500")), std::nullopt);
}

}  // namespace
}  // namespace tavro
