// The media source's requests and how it reads the answers, against the
// fake server.
#include "player/core/sources/jellyfin/jellyfin_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeResponse;
using test::JellyfinRig;
using test::runTask;
using J = nlohmann::ordered_json;

// Giving a series id turns the entry into an episode of that series, which is what
// continueWatching() compares when it removes duplicates.
J movie(const std::string& id, const std::string& series = {}) {
    J item{{"Id", id}, {"Type", series.empty() ? "Movie" : "Episode"}, {"Name", "Title " + id}};
    if (!series.empty()) item["SeriesId"] = series;
    return item;
}

QByteArray lastQuery(JellyfinRig& rig, const QByteArray& path) {
    const auto requests = rig.server.http().requests(path);
    return requests.isEmpty() ? QByteArray("<none>") : requests.back().query;
}

// Compares complete query strings, so the order of the parameters is checked along with their
// values. Moving an emplace_back in browse() makes this fail.
TEST(JellyfinSourceTest, BrowseQueries) {
    JellyfinRig rig;
    rig.server.views = {J{{"Id", "lm"}, {"Name", "Films"}, {"CollectionType", "movies"}},
                        J{{"Id", "ls"}, {"Name", "Series"}, {"CollectionType", "tvshows"}},
                        J{{"Id", "lv"}, {"Name", "Home"}}, J{{"Id", "lx"}, {"CollectionType", "music"}}};
    const auto libraries = runTask(rig.source->libraries());
    // Four views are served but three libraries come back: the nameless music view is dropped,
    // while "lv", which has no collection type, is kept.
    ASSERT_EQ(libraries.size(), 3u);
    EXPECT_EQ(lastQuery(rig, "/UserViews"), QByteArray("userId=user1"));

    // The part shared by all rows. The commas inside a value appear as "%2C" because the recorded
    // query is encoded.
    const QByteArray tail = "&Fields=ChildCount%2CSortName%2CDateCreated%2CProviderIds&EnableImageTypes=Primary%2CBackdrop%2CThumb";
    struct Row {
        const char* library;
        BrowseQuery query;
        std::optional<QString> cursor;
        QByteArray expected;
    };
    BrowseQuery byRating;
    byRating.sortId = QStringLiteral("CommunityRating");
    // The direction is set explicitly here, so the row checks that it is used in place of the
    // option's default.
    byRating.descending = false;
    byRating.pageSize = 50;
    // Leaves the direction unset to exercise the default of "DateCreated", which is Descending. Of
    // its two filters only IsUnplayed may reach the server.
    BrowseQuery filtered;
    filtered.sortId = QStringLiteral("DateCreated");
    filtered.filterIds = {QStringLiteral("IsFavorite"), QStringLiteral("IsUnplayed")};
    // Nothing here is accepted: the sort falls back to the name, and with its only filter dropped
    // the "Filters" parameter must be absent.
    BrowseQuery othersOnly;
    othersOnly.sortId = QStringLiteral("Nonsense");
    othersOnly.filterIds = {QStringLiteral("IsFavorite")};
    // The cursor column covers the three cases of startOf: none gives 0, "120" gives 120 and
    // "junk" gives 0. "Limit=60" in the rows without a size of their own is the default of
    // BrowseQuery.
    const std::vector<Row> rows{
        {"lm", BrowseQuery{}, std::nullopt,
         "userId=user1&ParentId=lm&IncludeItemTypes=Movie&Recursive=true&StartIndex=0&Limit=60&SortBy=SortName&SortOrder=Ascending" + tail},
        {"ls", byRating, QStringLiteral("120"),
         "userId=user1&ParentId=ls&IncludeItemTypes=Series&Recursive=true&StartIndex=120&Limit=50"
         "&SortBy=CommunityRating%2CSortName&SortOrder=Ascending" + tail},
        {"lv", filtered, QStringLiteral("junk"),
         "userId=user1&ParentId=lv&IncludeItemTypes=Video%2CMovie%2CEpisode%2CMusicVideo&Recursive=true&StartIndex=0"
         "&Limit=60&SortBy=DateCreated%2CSortName&SortOrder=Descending&Filters=IsUnplayed" + tail},
        // An unknown library counts as videos; an unknown sort is by name.
        {"gone", othersOnly, std::nullopt,
         "userId=user1&ParentId=gone&IncludeItemTypes=Video%2CMovie%2CEpisode%2CMusicVideo&Recursive=true&StartIndex=0"
         "&Limit=60&SortBy=SortName&SortOrder=Ascending" + tail},
    };
    for (const auto& row : rows) {
        std::optional<Cursor> cursor;
        if (row.cursor) cursor = Cursor{*row.cursor};
        runTask(rig.source->browse(LibraryRef{rig.source->id(), QString::fromUtf8(row.library)}, row.query, cursor));
        EXPECT_EQ(lastQuery(rig, "/Items"), row.expected) << row.library;
    }
    // The library kinds came from the one listing above.
    EXPECT_EQ(rig.server.http().count("/UserViews"), 1);
}

TEST(JellyfinSourceTest, ChildrenOfEachKind) {
    JellyfinRig rig;
    for (int i = 0; i < 3; ++i) rig.server.addItem(QStringLiteral("show"), J{{"Id", "season" + std::to_string(i)}, {"Type", "Season"}});
    const auto seasons = runTask(rig.source->children(ItemRef{rig.source->id(), ItemKind::show, QStringLiteral("show")}));
    EXPECT_EQ(seasons.items.size(), 3u);
    EXPECT_EQ(seasons.total, 3);
    EXPECT_EQ(seasons.nextCursor, std::nullopt);
    EXPECT_EQ(lastQuery(rig, "/Shows/show/Seasons"), QByteArray("userId=user1&Fields=ChildCount%2CProviderIds"));
    // Forgets the earlier requests, so the empty check below proves that the second page of a show
    // and the children of a movie are answered without the server.
    rig.server.http().clearRequests();
    const auto rest = runTask(rig.source->children(ItemRef{rig.source->id(), ItemKind::show, QStringLiteral("show")},
                                                   Cursor{QStringLiteral("1")}));
    EXPECT_TRUE(rest.items.empty());
    EXPECT_TRUE(runTask(rig.source->children(ItemRef{rig.source->id(), ItemKind::movie, QStringLiteral("m")})).items.empty());
    EXPECT_TRUE(rig.server.http().requests().isEmpty());

    // A season is paged, so the cursor "200" must reach the server as the start index, unlike the
    // cursor of a show.
    runTask(rig.source->children(ItemRef{rig.source->id(), ItemKind::season, QStringLiteral("se")}, Cursor{QStringLiteral("200")}));
    EXPECT_EQ(lastQuery(rig, "/Items"), QByteArray("userId=user1&ParentId=se&IncludeItemTypes=Episode&Fields=Overview%2CProviderIds"
                                                   "&SortBy=IndexNumber&StartIndex=200&Limit=200"));
    runTask(rig.source->children(ItemRef{rig.source->id(), ItemKind::folder, QStringLiteral("f")}));
    EXPECT_EQ(lastQuery(rig, "/Items"), QByteArray("userId=user1&ParentId=f&SortBy=SortName&Fields=ChildCount%2CProviderIds"
                                                   "&StartIndex=0&Limit=200"));
}

// Runs in order against one rig: the home row is read first, then each mark is sent for "m1" and
// checked by the last request to its path.
TEST(JellyfinSourceTest, HomeRowsAndMarks) {
    JellyfinRig rig;
    // Both lists contain an episode of s1. The started e2 must win over e3, while e9 of s2 stays,
    // which gives e2, m1, e9.
    rig.server.resume = {movie("e2", "s1"), movie("m1")};
    rig.server.nextUp = {movie("e3", "s1"), movie("e9", "s2")};
    const auto rows = runTask(rig.source->continueWatching());
    std::vector<QString> ids;
    for (const auto& item : rows) ids.push_back(item.ref.id);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("e2"), QStringLiteral("m1"), QStringLiteral("e9")}));
    EXPECT_EQ(lastQuery(rig, "/Shows/NextUp"),
              QByteArray("userId=user1&Limit=20&enableResumable=false&enableRewatching=false&Fields=ProviderIds"
                         "&EnableImageTypes=Primary%2CBackdrop%2CThumb"));
    EXPECT_EQ(lastQuery(rig, "/UserItems/Resume"),
              QByteArray("userId=user1&MediaTypes=Video&Limit=20&Fields=ProviderIds&EnableImageTypes=Primary%2CBackdrop%2CThumb"));
    // One failing request fails the row.
    rig.server.http().on("GET", "/Shows/NextUp", FakeResponse::text("", 500));
    EXPECT_THROW(runTask(rig.source->continueWatching()), SourceException);

    const ItemRef ref{rig.source->id(), ItemKind::movie, QStringLiteral("m1")};
    // Position 95 s and finished, so two requests are expected: the stop report with 95 ×
    // 10,000,000 ticks and then the played mark.
    runTask(rig.source->pushProgress(ref, 100, 95, true));
    const auto stopped = rig.server.http().requests("/Sessions/Playing/Stopped");
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0].json(), (J{{"ItemId", "m1"}, {"PositionTicks", 950000000}}));
    // The stop report is the one request here that carries no user id.
    EXPECT_TRUE(stopped[0].query.isEmpty());
    EXPECT_EQ(rig.server.http().requests("/UserPlayedItems/m1").back().method, QByteArray("POST"));

    runTask(rig.source->setWatched(ref, false));
    // Same path as the mark set by pushProgress() above, so only the method of the latest request
    // tells the two apart.
    EXPECT_EQ(rig.server.http().requests("/UserPlayedItems/m1").back().method, QByteArray("DELETE"));
    runTask(rig.source->setFavorite(ref, true));
    EXPECT_EQ(rig.server.http().requests("/UserFavoriteItems/m1").back().method, QByteArray("POST"));
    runTask(rig.source->removeFromContinueWatching(ref));
    EXPECT_EQ(rig.server.http().requests("/UserItems/m1/UserData").back().json(), (J{{"PlaybackPositionTicks", 0}}));

    // One intro from 0 to 300,000,000 ticks, which is 30 s.
    rig.server.segments[QStringLiteral("m1")] = J{{"Items", J::array({J{{"Type", "Intro"}, {"StartTicks", 0}, {"EndTicks", 300000000}}})}};
    EXPECT_EQ(runTask(rig.source->skipSegments(ref)).size(), 1u);
    // An id without segments must read as an empty list and not throw.
    EXPECT_TRUE(runTask(rig.source->skipSegments(ItemRef{rig.source->id(), ItemKind::movie, QStringLiteral("none")})).empty());

    // The reference already has a query, so the width and quality have to be joined with "&" and
    // not with a second "?".
    const auto art = runTask(rig.source->artwork(ArtworkRef{QStringLiteral("/Items/m1/Images/Primary?tag=ab")}, 300));
    ASSERT_TRUE(art);
    // Only the end is compared, because the start of the address depends on the fake server.
    EXPECT_TRUE(art->url.endsWith(QStringLiteral("/Items/m1/Images/Primary?tag=ab&fillWidth=300&quality=90")));
    EXPECT_TRUE(art->cacheKey.endsWith(QStringLiteral("|300")));
    EXPECT_TRUE(art->headers.value(QStringLiteral("Authorization")).contains(QStringLiteral("Token=\"tok-a\"")));
}

TEST(JellyfinSourceTest, ItemsRefusalsAndConnectionChecks) {
    JellyfinRig rig;
    // The inner catch checks the kind of the failure and then throws it again, since EXPECT_THROW
    // itself sees only the type.
    EXPECT_THROW(
        {
            try {
                runTask(rig.source->item(ItemRef{rig.source->id(), ItemKind::movie, QStringLiteral("missing")}));
            } catch (const SourceException& e) {
                EXPECT_EQ(e.kind(), SourceErrorKind::notFound);
                throw;
            }
        },
        SourceException);
    // The server does answer for this item, but its type has no detail mapping, so item() must
    // fail all the same.
    rig.server.addItem(QString(), J{{"Id", "box"}, {"Type", "BoxSet"}});
    EXPECT_THROW(runTask(rig.source->item(ItemRef{rig.source->id(), ItemKind::movie, QStringLiteral("box")})), SourceException);

    rig.server.addItem(QString(), J{{"Id", "m"}, {"Type", "Movie"}, {"MediaSources", J::array({J{{"Id", "v"}}})}});
    const auto info = runTask(rig.source->playbackInfo(QStringLiteral("m"), jellyfinDeviceProfile(std::nullopt), QStringLiteral("v")));
    EXPECT_EQ(info.playSessionId, QStringLiteral("play-session-1"));
    EXPECT_TRUE(info.sources.at(QStringLiteral("v")).directPlay);
    const auto sent = rig.server.http().requests("/Items/m/PlaybackInfo").back();
    EXPECT_EQ(sent.query, QByteArray("userId=user1"));
    EXPECT_EQ(sent.json()["MediaSourceId"], "v");
    // From here the same request is answered with an error code, which must become an exception
    // with its own fault and not an empty result.
    rig.server.playbackErrorCode = QStringLiteral("NotAllowed");
    try {
        runTask(rig.source->playbackInfo(QStringLiteral("m"), jellyfinDeviceProfile(std::nullopt), QStringLiteral("v")));
        // Reached only if nothing was thrown, which would otherwise let the test pass without
        // checking the fault.
        ADD_FAILURE();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.fault(), SourceFault::jellyfinNotAllowed);
    }

    EXPECT_EQ(runTask(rig.source->checkConnection(true)), ConnectionCheckResult::completed);
    // With the server gone the check still returns completed; the failure shows only in the
    // connection status on the next lines.
    rig.server.http().stop();
    EXPECT_EQ(runTask(rig.source->checkConnection(false)), ConnectionCheckResult::completed);
    EXPECT_EQ(rig.source->connection(), SourceConnectionStatus::unreachable);
    rig.source->dispose();
    EXPECT_THROW(runTask(rig.source->libraries()), SourceException);
}

}  // namespace
}  // namespace tavro
