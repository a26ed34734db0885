// The Plex media source's requests and how it reads the answers, against the
// fake media server.
#include "player/core/sources/plex/plex_test_support.h"

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::failureOf;
using test::runTask;
using test::ServerRig;

// Builds the smallest entry the mapping keeps as a film. The rating key is the number as text, so
// movie(3) has key "3" and title "Film 3".
J movie(int i) {
    return J{{"type", "movie"}, {"ratingKey", std::to_string(i)}, {"title", "Film " + std::to_string(i)}};
}

QByteArray lastQuery(ServerRig& rig, const QByteArray& path) {
    const auto requests = rig.server.http().requests(path);
    return requests.isEmpty() ? QByteArray("<none>") : requests.back().query;
}

TEST(PlexSourceTest, BrowseQueries) {
    ServerRig rig;
    // The kind of the section decides the expected type number: the film library is browsed with
    // type=1, the show library with type=2.
    rig.server.sections = {J{{"key", "1"}, {"type", "movie"}, {"title", "Films"}}, J{{"key", "2"}, {"type", "show"}}};
    struct Row {
        const char* library;
        BrowseQuery query;
        std::optional<QString> cursor;
        QByteArray expected;
    };
    // A sort id the source doesn't know falls back to titleSort ascending instead of reaching the
    // server.
    BrowseQuery unknownSort;
    unknownSort.sortId = QStringLiteral("nonsense");
    unknownSort.pageSize = 20;
    // Leaves the direction and page size unset. The expected query still sorts addedAt downwards
    // and asks for 60 entries. Of the two filters only "unwatched" is sent; "other" is dropped
    // without a failure.
    BrowseQuery added;
    added.sortId = QStringLiteral("addedAt");
    added.filterIds = {QStringLiteral("unwatched"), QStringLiteral("other")};
    BrowseQuery titleDown;
    titleDown.sortId = QStringLiteral("titleSort");
    titleDown.descending = true;
    // The expected strings fix the order and encoding of the parameters too. A numeric cursor
    // becomes the container start, so "40" gives 40, while "junk" starts again at 0.
    const std::vector<Row> rows{
        {"1", unknownSort, std::nullopt, "includeGuids=1&type=1&sort=titleSort%3Aasc&X-Plex-Container-Start=0&X-Plex-Container-Size=20"},
        {"2", added, QStringLiteral("40"),
         "includeGuids=1&type=2&sort=addedAt%3Adesc&unwatched=1&X-Plex-Container-Start=40&X-Plex-Container-Size=60"},
        // A library the source never listed counts as films.
        {"9", titleDown, QStringLiteral("junk"),
         "includeGuids=1&type=1&sort=titleSort%3Adesc&X-Plex-Container-Start=0&X-Plex-Container-Size=60"},
    };
    for (const auto& row : rows) {
        std::optional<Cursor> cursor;
        if (row.cursor) cursor = Cursor{*row.cursor};
        const QString library = QString::fromUtf8(row.library);
        const LibraryRef ref{rig.source->id(), library};
        runTask(rig.source->browse(ref, row.query, cursor));
        EXPECT_EQ(lastQuery(rig, "/library/sections/" + QByteArray(row.library) + "/all"), row.expected) << row.library;
    }
    // Three browses share one section listing because the library kinds are remembered. Library
    // "9", which is not in that listing, does not cause another one.
    EXPECT_EQ(rig.server.http().count("/library/sections"), 1);
}

TEST(PlexSourceTest, PagingCountsDroppedEntries) {
    ServerRig rig;
    rig.server.sections = {J{{"key", "1"}, {"type", "movie"}}};
    // Entries 3, 13, 23, 33 and 43 are tracks, which the mapping drops, so 45 of the 50 entries
    // survive.
    for (int i = 0; i < 50; ++i) rig.server.sectionItems[QStringLiteral("1")].push_back(i % 10 == 3 ? J{{"type", "track"}} : movie(i));
    BrowseQuery query;
    query.pageSize = 20;
    struct Row {
        std::optional<QString> cursor;
        size_t items;
        std::optional<QString> next;
    };
    // The first two pages each lose two tracks (20 - 2 = 18) and the last loses one (10 - 1 = 9).
    // The cursors still move by 20, the raw count. Moving by 18 would read entries 18 and 19
    // twice. The last page ends at 40 + 10 = 50, the total, so it has no cursor.
    const std::vector<Row> rows{{std::nullopt, 18, QStringLiteral("20")},
                                {QStringLiteral("20"), 18, QStringLiteral("40")},
                                {QStringLiteral("40"), 9, std::nullopt}};
    for (const auto& row : rows) {
        std::optional<Cursor> cursor;
        if (row.cursor) cursor = Cursor{*row.cursor};
        const LibraryRef films{rig.source->id(), QStringLiteral("1")};
        const auto page = runTask(rig.source->browse(films, query, cursor));
        EXPECT_EQ(page.items.size(), row.items);
        EXPECT_EQ(page.nextCursor ? std::optional<QString>(page.nextCursor->value) : std::nullopt, row.next);
        EXPECT_EQ(page.total, 50);
    }
    // Without "totalSize" there is never a next page.
    EXPECT_FALSE(plexPage(rig.source->id(), J{{"size", 20}, {"Metadata", J::array({movie(1)})}}, 0).nextCursor);
    // "Metadata" of the wrong shape is an error, not an empty page.
    EXPECT_THROW(plexPage(rig.source->id(), J{{"Metadata", J::object()}}, 0), JsonFormatError);
}

TEST(PlexSourceTest, ShelvesAndLookups) {
    ServerRig rig;
    for (int i = 0; i < 30; ++i) rig.server.continueWatching.push_back(movie(i));
    // The shelf asks for 20 entries, so ten of the 30 never arrive.
    EXPECT_EQ(runTask(rig.source->continueWatching()).size(), 20u);
    EXPECT_EQ(lastQuery(rig, "/hubs/continueWatching/items"), QByteArray("includeGuids=1&X-Plex-Container-Start=0&X-Plex-Container-Size=20"));

    // The hub in the middle has no "Metadata" and adds nothing; the other two are joined into one
    // list of 2 + 1 = 3.
    rig.server.hubs = {J{{"Metadata", J::array({movie(1), movie(2)})}}, J{{"type", "empty"}}, J{{"Metadata", J::array({movie(3)})}}};
    EXPECT_EQ(runTask(rig.source->search(QStringLiteral("a b&c"))).size(), 3u);
    // The space and the ampersand have to be encoded. A bare "&" would end the search text after
    // "a b" and start another parameter.
    EXPECT_EQ(lastQuery(rig, "/hubs/search"), QByteArray("includeGuids=1&query=a%20b%26c&limit=20"));

    // An item the server does not know has no similar items.
    const ItemRef unknown{rig.source->id(), ItemKind::movie, QStringLiteral("404")};
    EXPECT_TRUE(runTask(rig.source->similar(unknown)).empty());
    // The same unknown item is a failure here, because a detail page has nothing to show without
    // it.
    EXPECT_EQ(failureOf(rig.source->item(unknown)).kind(), SourceErrorKind::notFound);

    // The marker starts at 0, which must count as a real start and not as a missing one.
    J show{{"type", "show"}, {"ratingKey", "s1"},
           {"Marker", J::array({J{{"type", "intro"}, {"startTimeOffset", 0}, {"endTimeOffset", 30000}}})}};
    rig.server.metadata[QStringLiteral("s1")] = show;
    rig.server.onDeck[QStringLiteral("s1")] = J{{"type", "episode"}, {"ratingKey", "e5"}, {"index", 5}};
    const ItemRef showRef{rig.source->id(), ItemKind::show, QStringLiteral("s1")};
    // The next episode comes as one object or as a list of one.
    for (const bool asList : {false, true}) {
        rig.server.onDeckAsList = asList;
        const auto next = runTask(rig.source->nextUp(showRef));
        ASSERT_TRUE(next) << asList;
        EXPECT_EQ(next->ref.id, QStringLiteral("e5"));
        EXPECT_EQ(lastQuery(rig, "/library/metadata/s1"), QByteArray("includeGuids=1&includeOnDeck=1"));
    }
    // With nothing on deck the answer is an empty optional, not an error.
    rig.server.onDeck.clear();
    EXPECT_FALSE(runTask(rig.source->nextUp(showRef)).has_value());
    EXPECT_EQ(runTask(rig.source->skipSegments(showRef)).size(), 1u);
    // Next-up and skip segments read the same metadata path and differ only in the extra they ask
    // for, so the newest query tells them apart.
    EXPECT_EQ(lastQuery(rig, "/library/metadata/s1"), QByteArray("includeGuids=1&includeMarkers=1"));
}

TEST(PlexSourceTest, ProgressWatchedAndArtwork) {
    ServerRig rig;
    const ItemRef ref{rig.source->id(), ItemKind::movie, QStringLiteral("7")};
    // The source takes seconds and sends milliseconds: 1800 becomes 1800000 and 3600 becomes
    // 3600000.
    runTask(rig.source->pushProgress(ref, 3600, 1800, false));
    EXPECT_EQ(lastQuery(rig, "/:/timeline"),
              QByteArray("ratingKey=7&key=%2Flibrary%2Fmetadata%2F7&state=stopped&time=1800000&duration=3600000"));
    EXPECT_EQ(rig.server.http().count("/:/scrobble"), 0);
    // Only the finished flag leads to a scrobble. The push before it, at half the running time,
    // left that count at 0.
    runTask(rig.source->pushProgress(ref, 3600, 3500, true));
    EXPECT_EQ(lastQuery(rig, "/:/scrobble"), QByteArray("identifier=com.plexapp.plugins.library&key=7"));
    runTask(rig.source->setWatched(ref, false));
    EXPECT_EQ(rig.server.http().count("/:/unscrobble"), 1);
    runTask(rig.source->removeFromContinueWatching(ref));
    EXPECT_EQ(rig.server.http().requests("/actions/removeFromContinueWatching").back().method, QByteArray("PUT"));

    const ArtworkRef art{QStringLiteral("/library/metadata/7/thumb/1")};
    const auto small = runTask(rig.source->artwork(art, 300));
    const auto large = runTask(rig.source->artwork(art, 600));
    ASSERT_TRUE(small && large);
    // The width is part of the cache key, so a 300 pixel image is never served where 600 was asked
    // for.
    EXPECT_NE(small->cacheKey, large->cacheKey);
    EXPECT_EQ(small->cacheKey, rig.source->id().value + QStringLiteral("|/library/metadata/7/thumb/1|300"));
    EXPECT_EQ(small->headers, (QMap<QString, QString>{{QStringLiteral("X-Plex-Token"), QStringLiteral("st")}}));
    EXPECT_EQ(small->headers, large->headers);
    // The token travels in the header and stays out of the URL. This looks for its two letters
    // anywhere in the URL, so an artwork path containing, say, "poster" would fail here.
    EXPECT_FALSE(small->url.contains(QStringLiteral("st")));
    EXPECT_TRUE(small->url.endsWith(
        QStringLiteral("/photo/:/transcode?url=%2Flibrary%2Fmetadata%2F7%2Fthumb%2F1&width=300&height=300&minSize=1&upscale=1")))
        << small->url.toStdString();
}

TEST(PlexSourceTest, ResolveNeedsAPartKeyOnThisServer) {
    ServerRig rig;
    // Builds a film with one part. A null key leaves the "key" field out altogether, which is a
    // different case from an empty one.
    const auto withPart = [](const char* key) {
        J part{{"id", 5}};
        if (key) part["key"] = key;
        return J{{"type", "movie"}, {"ratingKey", "5"}, {"Media", J::array({J{{"Part", J::array({part})}}})}};
    };
    auto* downloads = rig.source->as<Downloadable>();
    ASSERT_TRUE(downloads);
    const ItemRef ref{rig.source->id(), ItemKind::movie, QStringLiteral("5")};
    rig.server.metadata[QStringLiteral("5")] = withPart(nullptr);
    EXPECT_EQ(failureOf(downloads->resolve(ref, std::nullopt)).fault(), SourceFault::plexNoDirectFile);
    // The part key must be a path on this server. An absolute URL is refused even though it is
    // well formed, since the plan's headers carry this server's token and would go to the other
    // host.
    rig.server.metadata[QStringLiteral("5")] = withPart("https://elsewhere.example/library/parts/5/f.mkv");
    EXPECT_EQ(failureOf(downloads->resolve(ref, std::nullopt)).fault(), SourceFault::plexUnreadable);
    // Without any "Media" there is no file at all, which is reported apart from a part that merely
    // lacks its key.
    rig.server.metadata[QStringLiteral("5")] = J{{"type", "movie"}, {"ratingKey", "5"}};
    EXPECT_EQ(failureOf(downloads->resolve(ref, std::nullopt)).fault(), SourceFault::noFileToDownload);
}

}  // namespace
}  // namespace tavro
