// The own-server source's optional facets against the fake own server on
// 127.0.0.1: what each sends, in which order, and what comes back.
#include "player/core/remote/remote_roster.h"
#include "player/core/sources/tavro/tavro_source_fixture.h"
#include "player/domain/media_filter.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

namespace tavro {
namespace {

using test::OwnServerSource;
using test::runTask;
using test::spinUntil;
using J = nlohmann::ordered_json;

class Facets : public OwnServerSource {
protected:
    void SetUp() override {
        OwnServerSource::SetUp();
        id = saved();
        source = sourceOf(id);
        ASSERT_TRUE(source);
    }
    ItemRef ref(ItemKind kind, const char* itemId) const { return ItemRef{id, kind, QString::fromLatin1(itemId)}; }
    // The operations sent since `from`, in order.
    QStringList sentSince(std::size_t from) const {
        QStringList out;
        for (std::size_t i = from; i < server.requests.size(); ++i) out << server.requests[i].operation;
        return out;
    }
    bool isFavorite(const char* itemId) {
        return server.library.itemById(J(itemId))->value("isFavorite", false);
    }
    template <typename T>
    std::exception_ptr failureOf(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    static std::optional<SourceErrorKind> kindOf(std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const SourceException& e) {
            return e.kind();
        } catch (...) {
        }
        return std::nullopt;
    }

    SourceId id;
    std::shared_ptr<TavroServerSource> source;
};

QStringList titles(const std::vector<ItemSummary>& items) {
    QStringList out;
    for (const auto& item : items) out << item.title;
    return out;
}

TEST_F(Facets, TheSourceOffersEveryFacetButTheFileOnes) {
    MediaSource& media = *source;
    EXPECT_TRUE(media.as<ContinueWatching>() && media.as<RecentlyAdded>() && media.as<Searchable>() &&
                media.as<WatchedState>() && media.as<Favorites>() && media.as<ProgressSync>() && media.as<NextUp>() &&
                media.as<Similar>() && media.as<Trending>() && media.as<Calendar>() && media.as<Collections>() &&
                media.as<FavoritesListing>() && media.as<UnwatchedListing>() && media.as<SavedFilters>() &&
                media.as<MediaInfo>() && media.as<RemoteTargets>());
    EXPECT_FALSE(media.as<SkipSegments>());
    EXPECT_FALSE(media.as<SceneSequence>());
    EXPECT_FALSE(media.as<MatchEditing>());
}

TEST_F(Facets, HomeRowsSearchCalendarAndCollections) {
    // Continue watching: a film and an episode with its show; only films and
    // shows can be removed, an episode through its show.
    const auto resume = runTask(source->continueWatching());
    ASSERT_EQ(resume.size(), 2u);
    EXPECT_EQ(resume[0].ref, ref(ItemKind::movie, "m2"));
    EXPECT_EQ(resume[1].showRef, ref(ItemKind::show, "s1"));
    EXPECT_TRUE(source->canRemoveFromContinueWatching(resume[1]));
    ItemSummary orphan = resume[1];
    orphan.showRef.reset();
    EXPECT_FALSE(source->canRemoveFromContinueWatching(orphan));
    const std::size_t before = server.requests.size();
    EXPECT_EQ(kindOf(failureOf(source->removeFromContinueWatching(resume[1].ref))), SourceErrorKind::unsupported);
    EXPECT_EQ(server.requests.size(), before);
    runTask(source->removeFromContinueWatching(*resume[1].showRef));
    EXPECT_EQ(server.requests.back().variables, (J{{"mediaItemId", "s1"}}));
    EXPECT_EQ(runTask(source->continueWatching()).size(), 1u);

    // Recently added: newest first, films and shows together.
    const auto recent = runTask(source->recentlyAdded());
    ASSERT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front().title, QStringLiteral("Fargo"));
    EXPECT_EQ(server.requests.back().variables, (J{{"first", 20}}));

    // Search: sections concatenated in order; every type asked for.
    EXPECT_EQ(titles(runTask(source->search(QStringLiteral("ar")))),
              (QStringList{QStringLiteral("Arrival"), QStringLiteral("Fargo"), QStringLiteral("Dark")}));
    EXPECT_EQ(server.requests.back().variables, (J{{"query", "ar"}, {"first", 40}}));
    server.answer(QStringLiteral("Search"), J{{"search", nullptr}});
    EXPECT_TRUE(runTask(source->search(QStringLiteral("x"))).empty());

    // Calendar: date texts sent, entries by air date with the undated first.
    const QDateTime start(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
    const auto calendar = runTask(source->calendar(start, start.addDays(6)));
    EXPECT_EQ(server.requests.back().variables, (J{{"start", "2024-05-01"}, {"end", "2024-05-07"}}));
    EXPECT_EQ(titles(calendar),
              (QStringList{QStringLiteral("Unscheduled"), QStringLiteral("Premiere"), QStringLiteral("Episode 1")}));

    // Collections: not paged; a cursor gives nothing without a request, and a
    // big collection shows its first 50.
    J& movies = server.library.fixture()["movies"];
    J big = J::array();
    for (int i = 0; i < 80; ++i) {
        J film = movies[0];
        film["id"] = "x" + std::to_string(i);
        movies.push_back(film);
        big.push_back(film["id"]);
    }
    server.library.fixture()["collections"].push_back({{"id", "c2"}, {"name", "Everything"}, {"itemCount", 80},
                                                       {"items", big}, {"__typename", "Collection"}});
    const auto collections = runTask(source->collections());
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0].name, QStringLiteral("Favourite films"));
    EXPECT_EQ(collections[0].sourceId, id);
    const auto first = runTask(source->collectionItems(QStringLiteral("c1"), std::nullopt));
    EXPECT_EQ(titles(first.items), (QStringList{QStringLiteral("Arrival"), QStringLiteral("Coco"), QStringLiteral("Dark")}));
    EXPECT_FALSE(first.nextCursor);
    EXPECT_EQ(runTask(source->collectionItems(QStringLiteral("c2"), std::nullopt)).items.size(), 50u);
    const std::size_t sent = server.requests.size();
    EXPECT_TRUE(runTask(source->collectionItems(QStringLiteral("c2"), Cursor{QStringLiteral("any")})).items.empty());
    EXPECT_EQ(server.requests.size(), sent);
}

TEST_F(Facets, ListingsNextUpSimilarAndMediaInformation) {
    // Favourites and unwatched mix films and shows, 20 a page, no filters sent.
    const Page<ItemSummary> favourites = runTask(source->favorites());
    EXPECT_EQ(titles(favourites.items), (QStringList{QStringLiteral("Brazil"), QStringLiteral("Coco")}));
    EXPECT_EQ(server.requests.back().variables, (J{{"first", 20}, {"after", nullptr}}));
    EXPECT_FALSE(runTask(source->unwatched(std::nullopt)).items.empty());
    EXPECT_EQ(server.requests.back().operation, QStringLiteral("UnwatchedListing"));

    // Next up: the show's next episode with the show's title.
    J& dark = server.library.fixture()["shows"][0];
    EXPECT_FALSE(runTask(source->nextUp(ref(ItemKind::show, "s1"))));
    dark["nextUp"] = {{"episode", dark["episodes"][1]}, {"__typename", "NextUp"}};
    const auto next = runTask(source->nextUp(ref(ItemKind::show, "s1")));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ref, ref(ItemKind::episode, "s1-e1x2"));
    EXPECT_EQ(next->showTitle, QStringLiteral("Dark"));

    // Similar: shows only; the show itself left out.
    dark["similar"] = J::array({{{"id", "s1"}, {"type", "TV_SHOW"}, {"title", "Dark"}},
                                {{"id", "s2"}, {"type", "TV_SHOW"}, {"title", "Mushishi"}},
                                {{"id", "p1"}, {"type", "PERSON"}, {"title", "Someone"}}});
    EXPECT_EQ(titles(runTask(source->similar(ref(ItemKind::show, "s1")))), (QStringList{QStringLiteral("Mushishi")}));
    const std::size_t before = server.requests.size();
    EXPECT_TRUE(runTask(source->similar(ref(ItemKind::movie, "m1"))).empty());
    EXPECT_EQ(server.requests.size(), before);
    EXPECT_EQ(kindOf(failureOf(source->nextUp(ref(ItemKind::show, "nope")))), SourceErrorKind::notFound);

    // Media information of a film's files.
    const auto files = runTask(source->mediaInfo(ref(ItemKind::movie, "m1")));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(server.requests.back().operation, QStringLiteral("MovieMediaInfo"));

    // Saved filters are the browse plans' own (no request).
    MediaFilter filter;
    const auto [library, query] = source->filterQuery(filter);
    EXPECT_EQ(library.sourceId, id);
}

TEST_F(Facets, FavouriteChangesOfOneItemRunOneAfterAnother) {
    // On, then off at once: detail and toggle of the first before the second's.
    std::size_t from = server.requests.size();
    auto on = test::startTask(source->setFavorite(ref(ItemKind::movie, "m4"), true));
    auto off = test::startTask(source->setFavorite(ref(ItemKind::movie, "m4"), false));
    ASSERT_TRUE(spinUntil([&] { return on->done && off->done; }));
    EXPECT_FALSE(on->failed());
    EXPECT_FALSE(off->failed());
    EXPECT_EQ(sentSince(from), (QStringList{QStringLiteral("MovieDetail"), QStringLiteral("ToggleFavorite"),
                                            QStringLiteral("MovieDetail"), QStringLiteral("ToggleFavorite")}));
    EXPECT_FALSE(isFavorite("m4"));

    // The state the server already has: nothing toggled.
    from = server.requests.size();
    runTask(source->setFavorite(ref(ItemKind::movie, "m2"), true));
    EXPECT_EQ(sentSince(from), (QStringList{QStringLiteral("MovieDetail")}));

    // The first change fails: the second still runs, against the state then.
    server.script(QStringLiteral("ToggleFavorite"), {test::FakeResponse::text("down", 500)});
    from = server.requests.size();
    auto failing = test::startTask(source->setFavorite(ref(ItemKind::movie, "m4"), true));
    auto again = test::startTask(source->setFavorite(ref(ItemKind::movie, "m4"), true));
    ASSERT_TRUE(spinUntil([&] { return failing->done && again->done; }));
    EXPECT_TRUE(failing->failed());
    EXPECT_FALSE(again->failed());
    EXPECT_EQ(sentSince(from).count(QStringLiteral("ToggleFavorite")), 2);
    EXPECT_TRUE(isFavorite("m4"));

    // A missing item is notFound, through its detail.
    EXPECT_EQ(kindOf(failureOf(source->setFavorite(ref(ItemKind::movie, "nope"), true))), SourceErrorKind::notFound);
}

TEST_F(Facets, WatchedMarksAndProgress) {
    // A show is marked season by season in order; a season without a number is skipped.
    J& seasons = server.library.fixture()["shows"][0]["seasons"];
    J specials = seasons[0];
    specials["seasonNumber"] = 0;
    seasons.insert(seasons.begin(), specials);
    J odd = seasons[0];
    odd["seasonNumber"] = "3";
    seasons.push_back(odd);
    std::size_t from = server.requests.size();
    runTask(source->setWatched(ref(ItemKind::show, "s1"), true));
    QStringList numbers;
    for (std::size_t i = from; i < server.requests.size(); ++i)
        if (server.requests[i].operation == u"MarkSeasonWatched")
            numbers << QString::number(server.requests[i].variables["seasonNumber"].get<int>());
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));

    // A failure stops the loop and reaches the caller; the marked seasons stay.
    const J marked = {{"data", {{"markSeasonUnwatched", {{"id", "s1"}, {"title", "Dark"}, {"__typename", "TvShow"}}}}}};
    server.script(QStringLiteral("MarkSeasonUnwatched"), {test::FakeResponse::json(marked), test::FakeResponse::text("down", 503)});
    from = server.requests.size();
    EXPECT_TRUE(failureOf(source->setWatched(ref(ItemKind::show, "s1"), false)));
    EXPECT_EQ(sentSince(from).count(QStringLiteral("MarkSeasonUnwatched")), 2);

    // One row per kind: the operation sent, or the failure without a request.
    const struct {
        ItemKind kind;
        const char* id;
        const char* operation;
        std::optional<SourceErrorKind> failure;
    } rows[] = {
        {ItemKind::movie, "m4", "MarkMovieWatched", std::nullopt},
        {ItemKind::season, "s1.s2", "MarkSeasonWatched", std::nullopt},
        {ItemKind::episode, "s1-e1x1", "MarkEpisodeWatched", std::nullopt},
        {ItemKind::season, "s1.season", nullptr, SourceErrorKind::notFound},
        {ItemKind::video, "v1", nullptr, SourceErrorKind::unsupported},
        {ItemKind::folder, "f1", nullptr, SourceErrorKind::unsupported},
    };
    for (const auto& row : rows) {
        from = server.requests.size();
        const auto error = failureOf(source->setWatched(ref(row.kind, row.id), true));
        EXPECT_EQ(kindOf(error), row.failure) << row.id;
        EXPECT_EQ(sentSince(from), row.operation ? QStringList{QString::fromLatin1(row.operation)} : QStringList())
            << row.id;
    }
    EXPECT_EQ(server.requests.back().variables, (J{{"episodeId", "s1-e1x1"}}));

    // Progress: an episode's report, then its watched mark when finished.
    from = server.requests.size();
    runTask(source->pushProgress(ref(ItemKind::episode, "s1-e2x1"), 2520, 2500, true));
    EXPECT_EQ(sentSince(from), (QStringList{QStringLiteral("UpdateEpisodeProgress"), QStringLiteral("MarkEpisodeWatched")}));
    EXPECT_EQ(server.requests[from].variables,
              (J{{"episodeId", "s1-e2x1"}, {"positionSeconds", 2500}, {"durationSeconds", 2520}}));
    from = server.requests.size();
    runTask(source->pushProgress(ref(ItemKind::movie, "m4"), 9300, 60, false));
    EXPECT_EQ(sentSince(from), (QStringList{QStringLiteral("UpdateMovieProgress")}));
}

TEST_F(Facets, TrendingIsForFilmsAndShowsAndQuietOnServersWithoutIt) {
    const std::size_t before = server.requests.size();
    try {
        runTask(source->trending(ItemKind::season));
        FAIL() << "a season has no trending";
    } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("movie or show only")));
    }
    EXPECT_EQ(server.requests.size(), before);

    const auto shows = runTask(source->trending(ItemKind::show));
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[1].rank, 2);
    EXPECT_EQ(server.requests.back().variables, (J{{"type", "TV_SHOW"}, {"first", 20}}));

    // Rows without a rank are skipped.
    server.answer(QStringLiteral("TrendingInLibrary"),
                  J{{"trendingInLibrary", J::array({{{"id", "m1"}, {"type", "MOVIE"}, {"title", "A"}},
                                                     {{"id", "m2"}, {"type", "MOVIE"}, {"title", "B"}, {"trendingRank", 4}}})}});
    const auto films = runTask(source->trending(ItemKind::movie));
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(films[0].rank, 4);

    server.error(QStringLiteral("TrendingInLibrary"), QStringLiteral("Cannot query field \"trendingInLibrary\" on type \"RootQueryType\"."));
    EXPECT_TRUE(runTask(source->trending(ItemKind::movie)).empty());
    server.error(QStringLiteral("TrendingInLibrary"), QStringLiteral("database is down"));
    EXPECT_TRUE(failureOf(source->trending(ItemKind::movie)));
}

TEST_F(Facets, RegisteredDevicesRevocationAndNodeRegistration) {
    const auto devices = runTask(source->devices());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].deviceName, QStringLiteral("Living room"));
    EXPECT_EQ(devices[0].lastSeenAt, QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(devices[1].lastSeenAt);
    EXPECT_TRUE(devices[1].isRevoked);

    EXPECT_TRUE(runTask(source->revokeDevice(QStringLiteral("d1"))));
    EXPECT_FALSE(runTask(source->revokeDevice(QStringLiteral("unknown"))));

    // A row without its creation time fails the whole list.
    server.library.fixture()["devices"][0]["createdAt"] = "yesterday";
    EXPECT_TRUE(failureOf(source->devices()));

    std::size_t before = server.requests.size();
    EXPECT_FALSE(runTask(source->registerNode(QString())));
    EXPECT_EQ(server.requests.size(), before);
    EXPECT_TRUE(runTask(source->registerNode(QStringLiteral("node-self"))));
    EXPECT_EQ(server.requests.back().variables, (J{{"nodeId", "node-self"}}));
    server.answer(QStringLiteral("RegisterDeviceNode"),
                  J{{"registerDeviceNode", {{"id", "d9"}, {"nodeId", "someone-else"}}}});
    EXPECT_FALSE(runTask(source->registerNode(QStringLiteral("node-self"))));
    server.error(QStringLiteral("RegisterDeviceNode"), QStringLiteral("refused"));
    test::LogCapture log;
    EXPECT_FALSE(runTask(source->registerNode(QStringLiteral("node-self"))));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[TavroSource] node registration failed: ")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("refused")));
}

TEST_F(Facets, TheRosterListsNodesFetchesRarelyAndFallsBackWithoutOnline) {
    FakeClock clock;
    auto roster = std::make_shared<RemoteRoster>(source->client(), clock);
    const auto nodes = [](const std::vector<RemoteDeviceEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) out << e.nodeId;
        return out;
    };
    // The revoked device and one with an empty node id never appear.
    server.library.fixture()["devices"].push_back({{"id", "d3"}, {"deviceName", "Tablet"}, {"platform", "android"},
                                                   {"nodeId", ""}, {"isRevoked", false}, {"online", true},
                                                   {"createdAt", "2024-01-01T10:00:00Z"}});
    EXPECT_EQ(nodes(runTask(roster->entries())), (QStringList{QStringLiteral("node-living")}));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 1);

    // Known node: no request; a node differing in case is refused, and the
    // unknown-node refetch happens at most once a minute.
    EXPECT_TRUE(runTask(roster->allows(QStringLiteral("node-living"))));
    EXPECT_FALSE(runTask(roster->allows(QStringLiteral("NODE-LIVING"))));
    EXPECT_FALSE(runTask(roster->allows(QStringLiteral("node-new"))));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 2);
    server.library.fixture()["devices"].push_back({{"id", "d4"}, {"deviceName", "New"}, {"platform", "linux"},
                                                   {"nodeId", "node-new"}, {"isRevoked", false},
                                                   {"createdAt", "2024-01-01T10:00:00Z"}});
    EXPECT_FALSE(runTask(roster->allows(QStringLiteral("node-new"))));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 2);
    clock.advance(std::chrono::seconds(61));
    EXPECT_TRUE(runTask(roster->allows(QStringLiteral("node-new"))));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 3);

    // Online devices; a server without the field falls back, saying so once.
    EXPECT_EQ(nodes(runTask(roster->onlineEntries())), (QStringList{QStringLiteral("node-living")}));
    server.oldServer();
    test::LogCapture log;
    EXPECT_EQ(nodes(runTask(roster->onlineEntries())),
              (QStringList{QStringLiteral("node-living"), QStringLiteral("node-new")}));
    EXPECT_EQ(nodes(runTask(roster->onlineEntries())).size(), 2);
    EXPECT_EQ(log.lines().filter(QStringLiteral("[RemoteRoster] server has no online field")).size(), 1);
    EXPECT_EQ(server.count(QStringLiteral("OnlineDevices")), 2);

    // A failed refresh keeps what the roster had.
    clock.advance(std::chrono::minutes(16));
    server.error(QStringLiteral("Devices"), QStringLiteral("down"));
    EXPECT_EQ(nodes(runTask(roster->entries())).size(), 2);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[RemoteRoster] refresh failed: ")));
}

// A device that registered after the list was read: a lookup that lacks it
// reads the list again, but not while the copy is under ten seconds old.
TEST_F(Facets, ALookupFindsADeviceRegisteredAfterTheListWasRead) {
    FakeClock clock;
    auto roster = std::make_shared<RemoteRoster>(source->client(), clock);
    const auto lists = [&](const char* node) {
        for (const auto& e : runTask(roster->entriesListing(QString::fromLatin1(node))))
            if (e.nodeId.compare(QString::fromLatin1(node), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    EXPECT_TRUE(lists("node-living"));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 1);
    server.library.fixture()["devices"].push_back({{"id", "d4"}, {"deviceName", "New"}, {"platform", "linux"},
                                                   {"nodeId", "node-new"}, {"isRevoked", false},
                                                   {"createdAt", "2024-01-01T10:00:00Z"}});
    EXPECT_FALSE(lists("node-new"));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 1);
    clock.advance(std::chrono::seconds(10));
    EXPECT_TRUE(lists("NODE-NEW"));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 2);
    clock.advance(std::chrono::seconds(30));
    EXPECT_TRUE(lists("node-new"));
    EXPECT_TRUE(lists("node-living"));
    EXPECT_EQ(server.count(QStringLiteral("Devices")), 2) << "a listed node asks nothing";
}

}  // namespace
}  // namespace tavro
