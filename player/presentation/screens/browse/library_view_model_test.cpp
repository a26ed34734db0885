// The library screen's view model over the real registry, SQLite cache and
// watchers with a scripted source on fake time: the remembered sort (process
// memory, settings, a restart, a slow read), paging as the view scrolls, the
// states and where taps lead.
#include "player/presentation/screens/browse/library_view_model.h"

#include "player/core/browse/library_sort_memory.h"
#include "player/core/browse/source_queries.h"
#include "player/core/settings/settings_service.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeMediaSource;

// A settings store whose reads take a second.
class SlowSortSettings : public SettingsService {
public:
    // The store goes to the real service, so keys and text format stay the real ones. The timers
    // are only borrowed and must outlive this object.
    SlowSortSettings(NativeAuthStorage storage, TimerFactory& timers)
        : SettingsService(std::move(storage)), timers_(timers) {}
    // One second on the given timers is well past the 300 ms of sortReadLimit, so the view model
    // gives up first. The stored value is read only after the wait, which makes the answer late
    // rather than missing.
    QCoro::Task<std::optional<QString>> getLibrarySort(QString key) override {
        co_await timers_.sleep(1s);
        co_return co_await SettingsService::getLibrarySort(key);
    }

private:
    TimerFactory& timers_;
};

// Gives each test a source "acc" with one films library. The tests call world.start() themselves,
// so they can still change the source or override a provider before anything runs.
class LibraryViewModelTest : public ::testing::Test {
protected:
    // Must stay above `world`, which keeps being driven by this clock: members are built top down
    // and destroyed bottom up.
    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
    LibraryRef films{source->id(), QStringLiteral("films")};

    void SetUp() override {
        Library library;
        library.ref = films;
        library.title = QStringLiteral("Films");
        library.kind = LibraryKind::movies;
        // The two options differ in their default direction, added descending and title ascending.
        // A test can therefore tell a direction taken from the option from one that was chosen or
        // restored.
        library.sortOptions = {SortOption{QStringLiteral("added"), SortName::dateAdded, true, std::nullopt},
                               SortOption{QStringLiteral("title"), SortName::title, false, std::nullopt}};
        library.filterOptions = {FilterOption{QStringLiteral("unwatched"), FilterName::unwatched, std::nullopt}};
        source->libraryList = {library};
        // With 60 items to a page, 500 items leave further pages for the paging test.
        source->libraryItems[films.id] = test::many(source->id(), 500);
        // The delay keeps a fetch open until the clock moves, so a test can look at the model
        // between the request and its answer.
        source->delay(QStringLiteral("browse"), 100ms);
    }

    // The clock is not moved here, so on return a browse may have been asked for but is not
    // answered yet. Call answer() to get past "loading".
    std::unique_ptr<SourceLibraryViewModel> open() {
        auto model = std::make_unique<SourceLibraryViewModel>(world.container(), films);
        world.turn();
        return model;
    }
    // Lets scripted fetches answer.
    void answer() {
        // Exactly the scripted browse delay; the turn afterwards lets the model take in the
        // result.
        clock.advance(100ms);
        world.turn();
    }
    // Reads the storage directly under "library_sort_<source id>/films", past the settings service
    // and the process memory, so it shows what a restart would find.
    std::optional<QString> stored() {
        return test::runTask(NativeAuthStorage(world.secureStorage()).read(QStringLiteral("library_sort_") +
                                                                           source->id().value + QStringLiteral("/films")));
    }
};

TEST_F(LibraryViewModelTest, TheSortIsRememberedInTheProcessAndThroughARestart) {
    world.start();
    {
        auto model = open();
        answer();
        ASSERT_EQ(model->state(), QStringLiteral("items"));
        EXPECT_EQ(model->title(), QStringLiteral("Films"));
        EXPECT_TRUE(model->descending()) << "the first option's own direction";

        model->chooseSort(QStringLiteral("title"));
        world.turn();
        // Choosing a sort sets no direction of its own, so title's default, ascending, applies.
        EXPECT_FALSE(model->descending());
        model->toggleDirection();
        world.turn();
        // The toggle turns the effective direction around: title's default false becomes an
        // explicit true, which is stored as "desc" below.
        EXPECT_TRUE(model->descending());
        answer();
        EXPECT_EQ(source->browseCalls.back().query.sortId, QStringLiteral("title"));
        EXPECT_EQ(stored(), QStringLiteral("title|desc"));

        // A sort chip drops the explicit direction again.
        model->chooseSort(QStringLiteral("added"));
        world.turn();
        // Nothing after the bar means no explicit direction, so the option's default decides when
        // the text is read back.
        EXPECT_EQ(stored(), QStringLiteral("added|"));
        model->chooseSort(QStringLiteral("title"));
        model->toggleDirection();
        // Leaves title, descending and the filter as the last query. The blocks below rely on this
        // state: the memory keeps all three, the settings only the first two.
        model->toggleFilter(QStringLiteral("unwatched"));
        world.turn();
    }
    world.turn();

    // The same process: the remembered query (filters too) at once.
    source->browseCalls.clear();
    {
        // The earlier model was destroyed with its block, so whatever this one knows at once comes
        // from the process memory.
        auto model = open();
        EXPECT_FALSE(model->loadingSort());
        EXPECT_EQ(model->effectiveQuery().filterIds, (std::set<QString>{QStringLiteral("unwatched")}));
        answer();
        // The loop below would pass on an empty list, so a fetch must have happened first.
        ASSERT_FALSE(source->browseCalls.empty());
        for (const auto& call : source->browseCalls) EXPECT_EQ(call.query.sortId, QStringLiteral("title"));
    }
    world.turn();

    // After a restart only the sort id and direction come back, and nothing
    // is fetched with the default sort first.
    world.restart();
    source->browseCalls.clear();
    auto model = open();
    answer();
    ASSERT_EQ(model->state(), QStringLiteral("items"));
    ASSERT_FALSE(source->browseCalls.empty());
    // Checks each fetch and not just the last, because an early one with the default sort would
    // otherwise go unnoticed.
    for (const auto& call : source->browseCalls) {
        EXPECT_EQ(call.query.sortId, QStringLiteral("title"));
        // Title is ascending by default, so true can only come from the stored "title|desc".
        EXPECT_EQ(call.query.descending, true);
        // The stored text has no place for filters, so they end with the process.
        EXPECT_TRUE(call.query.filterIds.empty());
    }
}

TEST_F(LibraryViewModelTest, StoredSortTextsDecode) {
    struct Case {
        std::optional<QString> text;
        std::optional<QString> sortId;
        std::optional<bool> descending;
        bool restores;
    };
    // The text is split at its last bar, so an id may contain bars: "a|b|sideways" gives the id
    // "a|b". An unknown direction counts as none, while a missing bar or an empty id restores
    // nothing.
    const Case cases[] = {
        {QStringLiteral("title|desc"), QStringLiteral("title"), true, true},
        {QStringLiteral("title|asc"), QStringLiteral("title"), false, true},
        {QStringLiteral("title|"), QStringLiteral("title"), std::nullopt, true},
        {QStringLiteral("a|b|sideways"), QStringLiteral("a|b"), std::nullopt, true},
        {QStringLiteral("|desc"), std::nullopt, std::nullopt, false},
        {QStringLiteral("title"), std::nullopt, std::nullopt, false},
        {std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeLibrarySortText(c.text);
        ASSERT_EQ(decoded.has_value(), c.restores) << c.text.value_or(QStringLiteral("<none>")).toStdString();
        // Only cases with a text get past this line, which is what allows `*c.text` below.
        if (!decoded) continue;
        EXPECT_EQ(decoded->sortId, c.sortId);
        EXPECT_EQ(decoded->descending, c.descending);
        // Encoding gives the same text back except for the unknown direction, which was dropped on
        // decoding: "a|b|sideways" returns as "a|b|".
        EXPECT_EQ(encodeLibrarySortText(*decoded), *c.text == u"a|b|sideways" ? QStringLiteral("a|b|") : *c.text);
    }
}

TEST_F(LibraryViewModelTest, ASlowSortReadIsAbandonedAfter300MsWithoutAnEarlierFetch) {
    // The slow store works on the world's own secure storage, so it would find the sort written
    // below if it were given the time.
    world.start({coreSettingsServiceProvider.overrideWithValue(std::static_pointer_cast<SettingsService>(
        std::make_shared<SlowSortSettings>(NativeAuthStorage(world.secureStorage()), clock)))});
    // Written before the model opens, and different from the default sort, so a fetch using the
    // late value would show in the query.
    test::runTask(NativeAuthStorage(world.secureStorage())
                      .write(QStringLiteral("library_sort_") + source->id().value + QStringLiteral("/films"),
                             QStringLiteral("title|asc")));
    auto model = open();
    EXPECT_TRUE(model->loadingSort());
    EXPECT_EQ(model->state(), QStringLiteral("loading"));
    // One millisecond short of the limit; the next step of 1 ms reaches exactly 300.
    clock.advance(299ms);
    world.turn();
    EXPECT_TRUE(source->browseCalls.empty()) << "nothing is fetched while the sort is read";
    clock.advance(1ms);
    world.turn();
    EXPECT_FALSE(model->loadingSort());
    ASSERT_EQ(source->browseCalls.size(), 1u);
    // An empty query has no sort id, although "title|asc" is in the storage: the read would have
    // needed another 700 ms.
    EXPECT_EQ(source->browseCalls.front().query, BrowseQuery{}) << "the default sort once the read is given up";
}

TEST_F(LibraryViewModelTest, ScrollingNearTheEndAsksForOnePageAtATime) {
    world.start();
    auto model = open();
    answer();
    ASSERT_EQ(model->posters()->count(), 60);
    EXPECT_EQ(source->started(QStringLiteral("browse")), 1);

    // 5000 - 1000 leaves 4000 to the end, more than the 800 of loadMoreDistance, so no page is
    // asked for.
    model->scrolled(1000, 5000);  // far from the end
    world.turn();
    EXPECT_EQ(source->started(QStringLiteral("browse")), 1);

    // 700 and then 600 are left, both under 800. The second call comes while the first page
    // request is open and must not start another, hence two browses in total.
    model->scrolled(4300, 5000);
    model->scrolled(4400, 5000);  // while the page loads
    world.turn();
    EXPECT_TRUE(model->loadingMore());
    EXPECT_EQ(source->started(QStringLiteral("browse")), 2);
    answer();
    EXPECT_FALSE(model->loadingMore());
    EXPECT_EQ(model->posters()->count(), 120);
    // The second page starts where the first 60 items ended.
    EXPECT_EQ(source->browseCalls.back().cursor->value, QStringLiteral("60"));
}

TEST_F(LibraryViewModelTest, StatesAndWhereTapsLead) {
    source->libraryItems[films.id] = {};
    // Picks the outcome by library id, so one source can serve all three states: "locked" and
    // "down" fail, any other library gets an empty page.
    source->browseHook = [](const test::BrowseCall& call) -> Page<ItemSummary> {
        if (call.library == u"locked") throw SourceException(SourceErrorKind::unauthorized);
        if (call.library == u"down") throw SourceException(SourceErrorKind::unreachable);
        return FakeMediaSource::pageOf({}, call.cursor, call.query.pageSize);
    };
    world.start();
    auto model = open();
    EXPECT_EQ(model->state(), QStringLiteral("loading"));
    answer();
    EXPECT_EQ(model->state(), QStringLiteral("empty"));
    EXPECT_FALSE(model->showsLibrary());

    // A refused sign-in offers signing in again.
    SourceLibraryViewModel locked(world.container(), LibraryRef{source->id(), QStringLiteral("locked")});
    world.turn();
    answer();
    EXPECT_EQ(locked.state(), QStringLiteral("error"));
    EXPECT_TRUE(locked.errorUnauthorized());
    QSignalSpy pushed(&locked, &SourceLibraryViewModel::pushRequested);
    locked.signInAgain();
    EXPECT_EQ(pushed.takeFirst().at(0).toString(), QStringLiteral("/sources/add/files?account=acc"));

    // Any other failure offers a retry, which recovers.
    SourceLibraryViewModel down(world.container(), LibraryRef{source->id(), QStringLiteral("down")});
    world.turn();
    answer();
    EXPECT_EQ(down.state(), QStringLiteral("error"));
    EXPECT_FALSE(down.errorUnauthorized());
    EXPECT_FALSE(down.errorText().isEmpty());
    ItemSummary film = test::summary(source->id(), QStringLiteral("heat"));
    film.title = QStringLiteral("Heat & Dust");
    film.defaultVersionId = QStringLiteral("f1");
    // Without the hook the source answers from libraryItems again, so the retry finds the two
    // items set below.
    source->browseHook = nullptr;
    source->libraryItems[QStringLiteral("down")] = {film, test::summary(source->id(), QStringLiteral("s1"), ItemKind::show)};
    down.retry();
    world.turn();
    answer();
    ASSERT_EQ(down.state(), QStringLiteral("items"));

    QSignalSpy taps(&down, &SourceLibraryViewModel::pushRequested);
    const QString home = QStringLiteral("/s/acc:owner:s1");
    down.play(0);
    // The title travels in the query string: spaces become "+", and the ampersand becomes "%26" so
    // that it doesn't end the parameter. The fileId is the item's defaultVersionId.
    EXPECT_EQ(taps.takeFirst().at(0).toString(), home + QStringLiteral("/player/heat?kind=movie&fileId=f1&title=Heat+%26+Dust"));
    down.open(0);
    EXPECT_EQ(taps.takeFirst().at(0).toString(), home + QStringLiteral("/movie/heat"));
    down.play(1);  // a show opens instead of playing
    EXPECT_EQ(taps.takeFirst().at(0).toString(), home + QStringLiteral("/show/s1"));
    down.openSearch();
    EXPECT_EQ(taps.takeFirst().at(0).toString(), home + QStringLiteral("/search"));
}

TEST_F(LibraryViewModelTest, SaveAsFilterStartsFromTheViewsKindAndSort) {
    Library shows;
    shows.ref = LibraryRef{source->id(), QStringLiteral("tv")};
    shows.title = QStringLiteral("Shows");
    shows.kind = LibraryKind::shows;
    // Unlike the "added" and "title" of the films library, this id is spelled like a sort field of
    // the filter, so it can be carried over as it is.
    shows.sortOptions = {SortOption{QStringLiteral("TITLE"), SortName::title, false, std::nullopt}};
    Library videos;
    videos.ref = LibraryRef{source->id(), QStringLiteral("clips")};
    videos.kind = LibraryKind::videos;
    source->libraryList = {source->libraryList.front(), shows, videos};
    source->capabilitySet = {SourceCapability::savedFilters};
    world.start();
    auto model = open();
    answer();
    // Joins kind and sort of the new filter into one text, such as "movies ADDED_AT:DESC", so a
    // single comparison covers both.
    auto sortOf = [](const SourceLibraryViewModel& m) {
        const Json filter = Json::parse(m.saveFilterJson().toStdString());
        return QString::fromStdString(filter["kind"].get<std::string>() + " " + filter["sort"].get<std::string>());
    };
    ASSERT_TRUE(model->saveFilterOffered());
    // No sort id of the filter's own names: added, newest first as the
    // library's first sort says.
    EXPECT_EQ(sortOf(*model), QStringLiteral("movies ADDED_AT:DESC"));

    SourceLibraryViewModel tv(world.container(), shows.ref);
    world.turn();
    answer();
    // A sort that names a filter field, with no direction of its own, keeps
    // the option's default (ascending here).
    EXPECT_EQ(sortOf(tv), QStringLiteral("shows TITLE:ASC"));
    tv.toggleDirection();
    EXPECT_EQ(sortOf(tv), QStringLiteral("shows TITLE:DESC"));

    // Never for videos, a saved filter's own page, or a source without saved
    // filters.
    SourceLibraryViewModel clips(world.container(), videos.ref);
    world.turn();
    answer();
    EXPECT_FALSE(clips.saveFilterOffered());
    // The same films library that offered the menu above; only the query of its own makes the
    // difference.
    SourceLibraryViewModel filterPage(world.container(), films, BrowseQuery{}, QStringLiteral("Mine"));
    world.turn();
    answer();
    EXPECT_FALSE(filterPage.saveFilterOffered());
    // Taken away after the other models are done, so that the films library is opened once more
    // with only the capability changed.
    source->capabilitySet = {};
    SourceLibraryViewModel plain(world.container(), films);
    world.turn();
    answer();
    EXPECT_FALSE(plain.saveFilterOffered());
}

}  // namespace
}  // namespace tavro
