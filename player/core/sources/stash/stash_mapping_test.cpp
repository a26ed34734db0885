// Addresses under a base, scenes as records, and the variables of the scene
// queries, on small fixtures.
#include "player/core/sources/stash/stash_client.h"
#include "player/core/sources/stash/stash_mapping.h"
#include "player/core/sources/stash/stash_source.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
// Any id would do; the tests only check that it comes back inside the item's ref.
const SourceId sid = SourceId::of(QStringLiteral("acc"), QStringLiteral("owner"), QStringLiteral("main"));

TEST(StashUnderTest, PlacesPathsUnderTheBase) {
    // The first two rows show that a slash at the end of the base makes no difference and that a
    // path already starting with the base path does not get it twice. "/stashed/x" shares the
    // letters of "/stash" but not the whole segment, so it is placed below the base. The fourth
    // row drops the base's query and fragment, keeps its user part and adds the missing slash.
    const std::vector<std::tuple<const char*, const char*, const char*>> rows{
        {"http://h:9999/stash/", "/graphql", "http://h:9999/stash/graphql"},
        {"http://h:9999/stash", "/stash/scene/1/stream", "http://h:9999/stash/scene/1/stream"},
        {"http://h:9999/stash", "/stashed/x", "http://h:9999/stash/stashed/x"},
        {"https://u:p@h/?q=1#f", "scene/1/caption?lang=en&type=srt", "https://u:p@h/scene/1/caption?lang=en&type=srt"},
        {"http://h:9999", "/scene/1/screenshot?t=5", "http://h:9999/scene/1/screenshot?t=5"},
    };
    for (const auto& [base, path, expected] : rows)
        EXPECT_EQ(stashUnder(QUrl(QString::fromUtf8(base)), QString::fromUtf8(path)).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(expected))
            << base << " + " << path;
    // Pins the document to the character, line breaks included.
    EXPECT_STREQ(kStashStatusDocument, "query SystemStatus {\n  systemStatus { status }\n}");
}

TEST(StashMappingTest, SummaryFields) {
    // Each value forces a rule: the blank title falls through to the basename, the missing studio
    // leaves the subtitle to the date, and 312.6 and 59.5 have to round up to 313 and 60. The
    // screenshot carries an origin and a key, both of which must be gone from the poster.
    const J scene{{"id", "12"},
                  {"title", "  "},
                  {"date", "2019-06-01"},
                  {"play_count", 0},
                  {"resume_time", 312.6},
                  {"created_at", "2024-03-01T10:00:00Z"},
                  {"files", J::array({J{{"id", "f1"}, {"basename", "clip.mp4"}, {"duration", 59.5}}})},
                  {"paths", {{"screenshot", "http://h:9999/scene/12/screenshot?t=1&apikey=SECRET"}}}};
    const ItemSummary s = stashSummary(sid, scene);
    EXPECT_EQ(s.ref, (ItemRef{sid, ItemKind::video, QStringLiteral("12")}));
    EXPECT_EQ(s.title, QStringLiteral("clip.mp4"));
    EXPECT_EQ(s.subtitle, QStringLiteral("2019-06-01"));
    EXPECT_EQ(s.year, 2019);
    EXPECT_FALSE(s.userState.watched);
    EXPECT_EQ(s.userState.progressSeconds, 313);
    EXPECT_EQ(s.durationSeconds, 60);
    EXPECT_EQ(s.defaultVersionId, QStringLiteral("f1"));
    EXPECT_EQ(s.poster, ArtworkRef{QStringLiteral("/scene/12/screenshot?t=1")});
    EXPECT_EQ(s.addedAt, QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));

    struct Row {
        J scene;
        QString title;
        std::optional<QString> subtitle;
        std::optional<int> year;
    };
    // None of these rows has a file, so an empty title ends at "Scene 3". The second row trims its
    // title and prefers the studio to the date. The last two keep a date that yields no year as
    // the subtitle: one has three characters, the other no digits.
    const std::vector<Row> rows{
        {J{{"id", "3"}}, QStringLiteral("Scene 3"), std::nullopt, std::nullopt},
        {J{{"id", "3"}, {"title", " Beach "}, {"date", "2019-06-01"}, {"studio", {{"name", "Studio"}}}}, QStringLiteral("Beach"),
         QStringLiteral("Studio"), 2019},
        {J{{"id", "3"}, {"date", "201"}}, QStringLiteral("Scene 3"), QStringLiteral("201"), std::nullopt},
        {J{{"id", "3"}, {"date", "abcd-01"}}, QStringLiteral("Scene 3"), QStringLiteral("abcd-01"), std::nullopt},
    };
    for (const auto& row : rows) {
        const ItemSummary r = stashSummary(sid, row.scene);
        EXPECT_EQ(r.title, row.title) << row.scene.dump();
        EXPECT_EQ(r.subtitle, row.subtitle) << row.scene.dump();
        EXPECT_EQ(r.year, row.year) << row.scene.dump();
        // Without files there is no version to point to.
        EXPECT_EQ(r.defaultVersionId, std::nullopt);
    }
    // One case for each strict reader: a numeric id, a play count sent as text, and a studio that
    // is no object.
    EXPECT_THROW(stashSummary(sid, J{{"id", 3}}), JsonFormatError);
    EXPECT_THROW(stashSummary(sid, J{{"id", "3"}, {"play_count", "1"}}), JsonFormatError);
    EXPECT_THROW(stashSummary(sid, J{{"id", "3"}, {"studio", "x"}}), JsonFormatError);
}

TEST(StashMappingTest, RelativePaths) {
    // With the key as the only parameter, the question mark goes too. The next case keeps t=9 and
    // the base path "/s".
    EXPECT_EQ(stashRelativePath(QStringLiteral("http://h:9999/scene/1/screenshot?apikey=K")), QStringLiteral("/scene/1/screenshot"));
    EXPECT_EQ(stashRelativePath(QStringLiteral("https://h/s/scene/1/screenshot?t=9&apikey=K")),
              QStringLiteral("/s/scene/1/screenshot?t=9"));
    // A null QString is an engaged optional, so this covers the empty-text branch, and the next
    // line the branch without a value.
    EXPECT_EQ(stashRelativePath(QString()), std::nullopt);
    EXPECT_EQ(stashRelativePath(std::nullopt), std::nullopt);
}

TEST(StashMappingTest, DetailVersionsAndCaptions) {
    // The lists mix good and incomplete entries. The second performer has no name, the second
    // caption no type and the fourth no language, and the second file has nothing but its id. The
    // third caption carries characters that would split a query string if they were not encoded.
    const J scene{{"id", "5"},
                  {"details", "About"},
                  {"rating100", 85},
                  {"studio", {{"name", "S"}}},
                  {"performers", J::array({J{{"name", "Ann"}}, J{{"x", 1}}})},
                  {"tags", J::array({J{{"name", "beach"}}})},
                  {"captions", J::array({J{{"language_code", "en"}, {"caption_type", "srt"}}, J{{"language_code", "de"}},
                                         J{{"language_code", "x&y=1"}, {"caption_type", "vtt#"}}, J{{"caption_type", "srt"}}})},
                  {"files", J::array({J{{"id", "f1"}, {"format", "mp4"}, {"video_codec", "h264"}, {"height", 1080},
                                        {"bit_rate", 4999500}, {"duration", 10.4}},
                                      J{{"id", "f2"}}})}};
    const ItemDetail d = stashDetail(sid, scene);
    EXPECT_EQ(d.overview, QStringLiteral("About"));
    EXPECT_EQ(d.rating, 8.5);
    EXPECT_EQ(d.studio, QStringLiteral("S"));
    EXPECT_EQ(d.people, std::vector<QString>{QStringLiteral("Ann")});
    EXPECT_EQ(d.tags, std::vector<QString>{QStringLiteral("beach")});
    ASSERT_EQ(d.versions.size(), 2u);
    const MediaVersion& v = d.versions[0];
    // 4999500 / 1000 = 4999.5, which rounds away from zero. The duration of 10.4 rounds down to
    // 10.
    EXPECT_EQ(v.bitrateKbps, 5000);
    EXPECT_EQ(v.durationSeconds, 10);
    EXPECT_EQ(v.streamPath, QStringLiteral("/scene/5/stream"));
    EXPECT_EQ(d.versions[1].bitrateKbps, std::nullopt);
    // Three of the four captions remain: the one without a language is dropped, since its path
    // could not be formed.
    ASSERT_EQ(v.streams.size(), 3u);
    EXPECT_EQ(v.streams[0].id, QStringLiteral("en.srt"));
    EXPECT_EQ(v.streams[0].title, QStringLiteral("EN"));
    EXPECT_EQ(v.streams[0].externalPath, QStringLiteral("/scene/5/caption?lang=en&type=srt"));
    EXPECT_EQ(v.streams[1].id, QStringLiteral("de.null"));
    // Values from the server cannot add parameters of their own.
    EXPECT_EQ(v.streams[2].externalPath, QStringLiteral("/scene/5/caption?lang=x%26y%3D1&type=vtt%23"));
    // A scene without files is still a valid detail, just with nothing to play.
    EXPECT_TRUE(stashDetail(sid, J{{"id", "9"}}).versions.empty());
}

TEST(StashSourceTest, FindScenesVariables) {
    PlaybackSequence library;
    // The seed is appended to this sort, so with the 77 passed below it is sent as "random_77".
    library.sortId = QStringLiteral("random");
    PlaybackSequence unplayed;
    // An unknown sort id falls back to "created_at" instead of reaching the server.
    unplayed.sortId = QStringLiteral("nonsense");
    unplayed.descending = false;
    unplayed.filterIds = {QStringLiteral("unplayed")};
    PlaybackSequence search;
    search.origin = SequenceOrigin::search;
    search.query = QStringLiteral("beach");
    PlaybackSequence resume;
    resume.origin = SequenceOrigin::continueWatching;
    // All rows ask for page 2 of 60. A search sends its text but no sort or direction, and
    // continue watching brings its own sort and a filter for resume times above 0.
    const std::vector<std::pair<PlaybackSequence, J>> rows{
        {library, J{{"filter", {{"page", 2}, {"per_page", 60}, {"sort", "random_77"}, {"direction", "ASC"}}}}},
        {unplayed, J{{"filter", {{"page", 2}, {"per_page", 60}, {"sort", "created_at"}, {"direction", "ASC"}}},
                     {"scene_filter", {{"play_count", {{"value", 0}, {"modifier", "EQUALS"}}}}}}},
        {search, J{{"filter", {{"q", "beach"}, {"per_page", 60}, {"page", 2}}}}},
        {resume, J{{"filter", {{"page", 2}, {"per_page", 60}, {"sort", "last_played_at"}, {"direction", "DESC"}}},
                   {"scene_filter", {{"resume_time", {{"value", 0}, {"modifier", "GREATER_THAN"}}}}}}},
    };
    // Equality of ordered_json depends on key order, so the order in which the variables are built
    // counts here too; the search row has "per_page" before "page".
    for (const auto& [sequence, expected] : rows) EXPECT_EQ(stashFindScenesVariables(sequence, 2, 60, 77), expected);

    // Page 3 of 50: a next page only while page × size is below the count.
    const auto pageOf = [](int count) {
        return stashPage(sid, J{{"findScenes", {{"count", count}, {"scenes", J::array({J{{"id", "1"}}})}}}}, 3, 50);
    };
    // 3 × 50 = 150: a count of 151 leaves one scene for page 4, and a count of 150 leaves none.
    EXPECT_EQ(pageOf(151).nextCursor, Cursor{QStringLiteral("4")});
    EXPECT_EQ(pageOf(150).nextCursor, std::nullopt);
    // A reply without "findScenes" reads as an empty page and does not throw.
    EXPECT_EQ(stashPage(sid, J::object(), 1, 50).items.size(), 0u);
}

}  // namespace
}  // namespace tavro
