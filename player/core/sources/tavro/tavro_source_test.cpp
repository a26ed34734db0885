// The own-server source end to end: a sign-in saved through the registry,
// the kit building client and source, and the source browsing the fake own
// server over 127.0.0.1.
#include "player/core/sources/tavro/source_via_p2p.h"
#include "player/core/sources/tavro/tavro_filters.h"
#include "player/core/sources/tavro/tavro_source_fixture.h"

namespace tavro {
namespace {

using test::OwnServerSource;
using test::runTask;
using J = Json;

// Follows one account from sign-in to episode level. Later steps reuse refs returned by earlier
// ones, so a wrong id in a listing also breaks the lookups below it.
TEST_F(OwnServerSource, ASignInIsSavedByInstanceIdAndBrowsesTheServer) {
    const SourceId id = saved();
    // The id is the letter m and the instance id, then the owner part with the instance id again:
    // home1 gives mhome1:owner:home1.
    EXPECT_EQ(id, SourceId{QStringLiteral("mhome1:owner:home1")});
    // Saving also selects the new source; no separate call does it.
    EXPECT_EQ(container->read(selectedSourceIdProvider), id);
    auto source = sourceOf(id);
    ASSERT_TRUE(source);

    const auto libraries = runTask(source->libraries());
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_EQ(libraries[0].ref.id, QStringLiteral("movies"));
    EXPECT_EQ(libraries[1].kind, LibraryKind::shows);

    // The films of one category by year, two a page, to the end.
    BrowseQuery query;
    query.sortId = QStringLiteral("YEAR");
    query.descending = false;
    query.filterIds = {QStringLiteral("category:MOVIE")};
    query.pageSize = 2;
    QStringList titles;
    // Empty for the first page. After that it holds what the previous page returned, and an empty
    // one ends the loop.
    std::optional<Cursor> cursor;
    int pages = 0;
    do {
        const Page<ItemSummary> page = runTask(source->browse(libraries[0].ref, query, cursor));
        for (const auto& item : page.items) titles << item.title;
        // The total counts all matches of the query, not the two items on this page, so it stays 4
        // on both rounds.
        EXPECT_EQ(page.total, 4);
        cursor = page.nextCursor;
        // The bound of ten stops the loop if the source keeps handing out cursors. The check for
        // exactly 2 pages below would then fail instead of the test hanging.
        ++pages;
    } while (cursor && pages < 10);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Brazil"), QStringLiteral("Fargo"), QStringLiteral("Arrival"),
                                   QStringLiteral("Dune")}));
    // Four titles at two a page: the second page is full, yet it carries no cursor, so no empty
    // third page is fetched.
    EXPECT_EQ(pages, 2);

    // A flat listing: the favourites, offset cursors.
    BrowseQuery favourites;
    favourites.filterIds = {QStringLiteral("watch:favorites")};
    favourites.pageSize = 2;
    const Page<ItemSummary> first = runTask(source->browse(libraries[0].ref, favourites));
    ASSERT_EQ(first.items.size(), 2u);
    ASSERT_TRUE(first.nextCursor);
    // The cursor after two items is built from 1, which is the zero-based position of the second
    // item and not the count 2.
    EXPECT_EQ(first.nextCursor->value, offsetCursor(1));
    const Page<ItemSummary> second = runTask(source->browse(libraries[0].ref, favourites, first.nextCursor));
    // A full page of a flat listing still offers a cursor, even when nothing follows. The end
    // shows as an empty page without a cursor, unlike the category listing above.
    EXPECT_TRUE(second.items.empty());
    EXPECT_FALSE(second.nextCursor);

    const ItemDetail film = runTask(source->item(ItemRef{id, ItemKind::movie, QStringLiteral("m3")}));
    EXPECT_EQ(film.summary.title, QStringLiteral("Coco"));
    EXPECT_EQ(film.versions.front().id, QStringLiteral("f-m3"));
    const Page<ItemSummary> seasons = runTask(source->children(ItemRef{id, ItemKind::show, QStringLiteral("s1")}));
    ASSERT_EQ(seasons.items.size(), 2u);
    // A season id joins the show id and the season by a dot, so s1.s2 can be looked up later
    // without the show's ref.
    EXPECT_EQ(seasons.items[1].ref.id, QStringLiteral("s1.s2"));
    const Page<ItemSummary> episodes = runTask(source->children(seasons.items[1].ref));
    EXPECT_EQ(episodes.items.size(), 2u);
    EXPECT_EQ(episodes.total, 2);
    const ItemDetail season = runTask(source->item(seasons.items[1].ref));
    EXPECT_EQ(season.summary.title, QStringLiteral("Season 2"));
    const ItemDetail episode = runTask(source->item(episodes.items[0].ref));
    // The episode points back to its season with the same ref that the show's listing gave, so the
    // two can be compared directly.
    EXPECT_EQ(episode.season, seasons.items[1].ref);

    // Not found: other libraries, unknown items, unreadable season ids (no request), videos.
    const int before = int(server.requests.size());
    // Takes the task by value because it is moved into runTask. A task that succeeds, or fails
    // with another kind, gives false; an exception of another type leaves the lambda and fails the
    // test.
    const auto notFound = [&](auto task) {
        try {
            runTask(std::move(task));
        } catch (const SourceException& e) {
            return e.kind() == SourceErrorKind::notFound;
        }
        return false;
    };
    EXPECT_TRUE(notFound(source->browse(LibraryRef{id, QStringLiteral("videos")}, query)));
    EXPECT_TRUE(notFound(source->item(ItemRef{id, ItemKind::season, QStringLiteral("s1.season")})));
    EXPECT_TRUE(notFound(source->item(ItemRef{id, ItemKind::video, QStringLiteral("v")})));
    // The three refusals above are decided from the refs alone, so the request count has not
    // moved.
    EXPECT_EQ(int(server.requests.size()), before);
    // Stands after the count check because a well-formed id may have to be asked of the server.
    EXPECT_TRUE(notFound(source->item(ItemRef{id, ItemKind::movie, QStringLiteral("nope")})));
    // A film has no children, which is an empty page and not an error.
    EXPECT_TRUE(runTask(source->children(ItemRef{id, ItemKind::movie, QStringLiteral("m1")})).items.empty());
    EXPECT_EQ(source->connection(), SourceConnectionStatus::remote);
}

// Checks which artwork refs turn into a request and what a job file's address carries. The two
// differ in the token: artwork requests have no headers, while the file needs one.
TEST_F(OwnServerSource, ArtworkAndJobFiles) {
    const SourceId id = saved();
    auto source = sourceOf(id);
    const QString poster = QStringLiteral("/generated/posters/0a1b-0000000f.webp");
    // An empty url means that the source must give no request for the ref. Full https addresses
    // pass unchanged, and a generated poster path gets the server's origin in front. User info,
    // another scheme, a missing host, capital hex digits or another directory are refused.
    const struct {
        const char* ref;
        std::optional<QString> url;
    } rows[] = {
        {"https://img.example/p.jpg", QStringLiteral("https://img.example/p.jpg")},
        {"https://user@img.example/p.jpg", std::nullopt},
        {"ftp://img.example/p.jpg", std::nullopt},
        {"https:///p.jpg", std::nullopt},
        {"/generated/posters/0A1B-0000000f.webp", std::nullopt},
        {"/elsewhere/0a1b-0000000f.webp", std::nullopt},
        {"/generated/posters/0a1b-0000000f.webp", server.origin() + poster},
    };
    for (const auto& row : rows) {
        const auto request = runTask(source->artwork(ArtworkRef{QString::fromLatin1(row.ref)}, 300));
        EXPECT_EQ(request ? std::optional<QString>(request->url) : std::nullopt, row.url) << row.ref;
        if (request) {
            EXPECT_TRUE(request->headers.isEmpty());
            // The key is built from the source id, the ref as given and the requested size, not
            // from the final URL. Two sources with the same poster path, or two sizes of one
            // poster, therefore get separate entries.
            EXPECT_EQ(request->cacheKey, id.value + u'|' + QString::fromLatin1(row.ref) + QStringLiteral("|300"));
        }
    }
    const DirectFile file = runTask(source->_file(QStringLiteral("job/1")));
    // The slash inside the id is escaped to %2F, so job/1 stays one path segment and does not add
    // a level to the route.
    EXPECT_EQ(file.url, server.origin() + QStringLiteral("/api/v1/download/job/job%2F1/file"));
    EXPECT_EQ(file.headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer access-1"));
    EXPECT_EQ(file.extension, QStringLiteral("mp4"));
    EXPECT_FALSE(container->read(sourceViaP2pProvider(id)));
}

// With a node address and no URL, every address the source gives out points at the local proxy,
// which gets the peer and the token when it is started.
TEST_F(OwnServerSource, APeerLinkedServerGoesThroughTheProxy) {
    TavroCredentials credentials = signIn();
    credentials.serverUrl.reset();
    credentials.nodeAddr = QStringLiteral(R"({"id":"node9"})");
    const SourceId id = runTask(saveTavroServer(*container, credentials));
    // The node id gets an n in front to serve as instance id, so node9 becomes nnode9, and the
    // account's m makes it mnnode9.
    EXPECT_EQ(id, SourceId{QStringLiteral("mnnode9:owner:nnode9")});  // no peer service here: the node id names it
    auto source = sourceOf(id);
    const auto request =
        runTask(source->artwork(ArtworkRef{QStringLiteral("/generated/posters/0a1b-0000000f.webp")}, 100));
    ASSERT_TRUE(request);
    // The proxy's base for the target comes first, then a short artwork route with the bare file
    // name; the /generated/posters/ part is dropped.
    EXPECT_EQ(request->url, QStringLiteral("http://127.0.0.1:9/t/mnnode9/artwork/0a1b-0000000f.webp"));
    // The artwork request above has already started the proxy, so front() has an entry. The token
    // is handed over here and does not appear in the URL.
    EXPECT_EQ(proxy->started.front(), QStringLiteral("mnnode9 {\"id\":\"node9\"} access-1"));
    EXPECT_EQ(runTask(source->_file(QStringLiteral("j1"))).url,
              QStringLiteral("http://127.0.0.1:9/t/mnnode9/download/j1/file"));
    // Polled because the flag need not be set yet when the calls above return.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(sourceViaP2pProvider(id)); }));
    source->dispose();
    // A QCoro task runs at once up to its first suspension, so the release is already counted when
    // dispose returns.
    EXPECT_EQ(proxy->releases, 1);
    // After dispose the source answers with no request instead of a proxy address that is no
    // longer held.
    EXPECT_EQ(runTask(source->artwork(ArtworkRef{QStringLiteral("/generated/posters/0a1b-0000000f.webp")}, 100)),
              std::nullopt);
}

// The first sign-in is named by URL and the second server reports an id, yet both must end in one
// record. The later part makes three saves fail and checks that the record count stays the same.
TEST_F(OwnServerSource, SavingTheSameServerAgainUpdatesOneAccount) {
    server.instanceId(std::nullopt);  // an older server: the URL names it
    TavroCredentials password = signIn();
    password.serverUrl = server.origin() + QStringLiteral("/");
    // The added slash must not matter: the expected id below is computed from the origin without
    // it.
    password.serverUrl = normalizeTavroUrl(*password.serverUrl);
    const SourceId first = runTask(saveTavroServer(*container, password));
    EXPECT_EQ(first.accountId(), u'm' + urlInstanceId(server.origin()));

    server.instanceId(QStringLiteral("home1"));  // updated server now reports its id
    TavroCredentials pairing;
    pairing.accessToken = QStringLiteral("access-2");
    pairing.deviceToken = QStringLiteral("device-2");
    pairing.serverUrl = server.origin();
    const SourceId second = runTask(saveTavroServer(*container, pairing));
    // The two credentials have just the server URL in common, so that is what leads the second
    // save to the existing account. A save that went by the reported id alone would have made
    // mhome1.
    EXPECT_EQ(second, first);
    const SourceSnapshot snapshot = runTask(container->future(sourceRecordsProvider));
    ASSERT_EQ(snapshot.records.size(), 1u);
    const auto stored = runTask(readTavroCredentials(container->read(sourceSecretsProvider), snapshot.records[0].account()));
    ASSERT_TRUE(stored);
    // The stored credentials are merged: values in the new sign-in replace the old ones, and a
    // field it leaves empty, such as the username, stays.
    EXPECT_EQ(stored->accessToken, QStringLiteral("access-2"));
    EXPECT_EQ(stored->deviceToken, QStringLiteral("device-2"));
    EXPECT_EQ(stored->username, QStringLiteral("bo"));  // kept from the first sign-in

    // Checks that fail write nothing.
    TavroCredentials other = signIn();
    other.serverUrl = QStringLiteral("http://127.0.0.1:1");
    other.instanceId = QStringLiteral("bad id!");
    try {
        runTask(saveTavroServer(*container, other));
        FAIL();
    } catch (const SourceException& e) {
        // The expected fault concerns the malformed id and not the connection, although the
        // address is a different one too.
        EXPECT_EQ(e.fault(), SourceFault::tavroBadServerId);
    }
    other.instanceId = QStringLiteral("home2");
    try {
        // The last argument is the account the caller expects. An instance id of home2 would lead
        // to mhome2, so the save is refused.
        runTask(saveTavroServer(*container, other, QStringLiteral("mhome1")));
        FAIL();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.fault(), SourceFault::tavroWrongServerCode);
    }
    TavroCredentials nowhere;
    // With no URL, node address or instance id there is nothing to derive an account from.
    nowhere.accessToken = QStringLiteral("t");
    try {
        runTask(saveTavroServer(*container, nowhere));
        FAIL();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.fault(), SourceFault::tavroNoServerId);
    }
    EXPECT_EQ(runTask(container->future(sourceRecordsProvider)).records.size(), 1u);
}

}  // namespace
}  // namespace tavro
