// The listing pages of a source drawn over scripted sources, one table of
// states per page: favourites, unwatched and recently added (content,
// loading, error, empty, and old data under the stale banner), the
// collections grid and one collection's items; End on each paged listing.
// The pictures are kept under <build>/screenshots/listing_*.png.
#include "player/core/queries/freshness_registry.h"
#include "player/core/queries/query_key.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_find.h"
#include "tests/support/screen_texts.h"
#include "tests/support/view_screenshot.h"

#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// The id is the title in lower case, so "Heat" gets the id "heat" and its poster is found as
// "source-poster-heat".
ItemSummary listedItem(const SourceId& id, const QString& title, ItemKind kind = ItemKind::movie) {
    ItemSummary item = test::summary(id, title.toLower(), kind);
    item.title = title;
    item.year = 1995;
    return item;
}

// One state of a page: how its source is scripted, what must show, and
// (for old data) the freshness its key reports once the page is up.
struct PageCase {
    // Names the case in failure traces and its picture, which is saved as "listing_<shot>".
    const char* shot;
    QString qml;
    std::function<void(test::FakeMediaSource&)> script;
    // Name of the object whose appearance means the page has reached the state under test; nothing
    // is checked before it shows.
    QString key;  // "$SOURCE" stands for the source's id
    QStringList texts;
    // Left empty by most cases, which then require that no freshness banner shows.
    std::function<QueryKey(const SourceId&)> staleKey = {};
};

// Holds what outlives a single page: the QML engine and the artwork cache. The worlds and their
// sources are made inside the tests.
class ListingScreensUi : public ::testing::Test {
protected:
    // Style, types and texts have to be in place before a view is created, since the pages are
    // loaded from QML text that uses them.
    void SetUp() override {
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        // Sends artwork to a cache in a temporary directory, so pictures kept from other runs
        // cannot affect the result.
        ArtworkImage::setCacheOverride(&cache);
    }
    // The override points to a member of this fixture, so it has to be cleared before the fixture
    // is destroyed.
    void TearDown() override { ArtworkImage::setCacheOverride(nullptr); }

    // Each case on a source of its own, so no cached answer leaks between them.
    void run(const std::vector<PageCase>& cases) {
        FakeClock clock;
        test::FakeSourcesWorld world(&clock);
        std::vector<std::shared_ptr<test::FakeMediaSource>> sources;
        // Sources are added and scripted before the world starts, so a page never meets a source
        // that is only half set up. Case i gets "acc<i>", and `sources` keeps the same order for
        // the second loop.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto source = world.addSource(QStringLiteral("acc%1").arg(i));
            cases[i].script(*source);
            sources.push_back(source);
        }
        world.start();
        // Connects the engine to this world's container, from which the view models made in QML
        // take their providers. It must come before the first view.
        ProviderScope::attach(engine, world.container());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const PageCase& c = cases[i];
            // Adds the case's name to each failure. A failed ASSERT leaves run() at once, so the
            // cases after it are not drawn.
            SCOPED_TRACE(c.shot);
            const QString qml = QStringLiteral("import QtQuick\nimport Tavro.Core\n") +
                                QString(c.qml).replace(QStringLiteral("$SOURCE"), sources[i]->id().value);
            test::ViewShot shot(engine, qml.toUtf8(), QSize(1100, 760));
            ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
            const QString key = QString(c.key).replace(QStringLiteral("$SOURCE"), sources[i]->id().value);
            // On a timeout the texts on the screen are printed, which tells which state the page
            // was in instead.
            ASSERT_TRUE(shot.settle([&] { return shot.shown(key) != nullptr; }, 10'000))
                << test::screenTexts(shot).join(u'|').toStdString();
            // Published only after the content shows, so the banner is tested over data that is
            // already drawn.
            if (c.staleKey) {
                // The data shown was fetched ten minutes ago and nothing refreshes it.
                Freshness old;
                // 600 seconds back from the fake clock is what the banner words as "10 minutes
                // ago". With the real time the text could not be relied on.
                old.fetchedAt = clock.now().addSecs(-600);
                old.hasData = true;
                old.isStale = true;
                // The key must be the one the page itself watches, which is why each stale case
                // builds it from the source's id.
                world.container().notifier(freshnessRegistryProvider)->publish(c.staleKey(sources[i]->id()), old);
                ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("freshness-banner")) != nullptr; }));
            } else {
                EXPECT_EQ(shot.shown(QStringLiteral("freshness-banner")), nullptr);
            }
            test::expectTextsShown(shot, c.texts);
            EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("listing_") + QString::fromLatin1(c.shot))));
        }
    }

    QQmlEngine engine;
    QTemporaryDir cacheDir;
    ImageCache cache{ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path()};
};

// Fills in only the listing; "$SOURCE" stays in the text until run() replaces it for each case.
QString listingPage(const char* route) {
    return QStringLiteral("SourceListingScreen { sourceId: \"$SOURCE\"; listing: \"%1\" }").arg(QString::fromLatin1(route));
}

// Packed as an exception_ptr so that a script can hand it to failAll(), which makes the named call
// fail with it.
std::exception_ptr unreachable() {
    return std::make_exception_ptr(SourceException(SourceErrorKind::unreachable));
}

TEST_F(ListingScreensUi, FavouritesUnwatchedAndRecentlyAddedInEveryState) {
    const auto films = [](test::FakeMediaSource& s) {
        for (const char* t : {"Heat", "Alien", "Arrival", "Brazil", "Ran"}) s.favoriteItems.push_back(listedItem(s.id(), QString::fromLatin1(t)));
    };
    // A listing the source doesn't support is not shown the same way everywhere: unwatched ends in
    // an error with a retry, recently added in the empty page. The one-hour delay holds the answer
    // back, so the page is caught while it loads.
    run({
        {"favorites", listingPage("favorites"), films, "source-poster-heat", {"Favorites", "Heat", "Brazil"}},
        {"favorites_stale", listingPage("favorites"), films, "source-poster-heat",
         {"Showing your library from 10 minutes ago.", "Refresh"}, [](const SourceId& id) { return SourceKeys::favorites(id); }},
        {"favorites_empty", listingPage("favorites"), [](test::FakeMediaSource&) {}, "browse-empty",
         {"No favorites yet", "Mark movies and shows as favorites to see them here"}},
        {"unwatched_error", listingPage("unwatched"),
         [](test::FakeMediaSource& s) { s.failAll(QStringLiteral("unwatched"), unreachable()); }, "source-error-retry",
         {"Unwatched", "Failed to load unwatched", "Try again"}},
        {"unwatched_unsupported", listingPage("unwatched"),
         [](test::FakeMediaSource& s) { s.withhold<UnwatchedListing>(); }, "source-error-retry", {"Try again"}},
        {"recently_added_loading", listingPage("recentlyAdded"),
         [](test::FakeMediaSource& s) { s.delay(QStringLiteral("recentlyAdded"), 1h); }, "source-listing-loading",
         {"Recently Added"}},
        {"recently_added_unsupported", listingPage("recentlyAdded"),
         [](test::FakeMediaSource& s) { s.withhold<RecentlyAdded>(); }, "browse-empty", {"Nothing new"}},
    });
}

TEST_F(ListingScreensUi, CollectionsAndOneCollectionInEveryState) {
    // The grid's "12 items" and "3 items" come from the counts in these records, not from the
    // items: "noir" says 12 but lists two.
    const auto collections = [](test::FakeMediaSource& s) {
        SourceCollection noir{s.id(), QStringLiteral("noir"), QStringLiteral("Film noir"), std::nullopt, false, 12, {}};
        SourceCollection picks{s.id(), QStringLiteral("picks"), QStringLiteral("Weekend picks"), std::nullopt, true, 3, {}};
        s.collectionList = {noir, picks};
        s.collectionItemsById[QStringLiteral("noir")] = {listedItem(s.id(), QStringLiteral("Laura")),
                                                         listedItem(s.id(), QStringLiteral("Gilda"))};
    };
    const QString grid = QStringLiteral("CollectionsScreen { sourceId: \"$SOURCE\" }");
    // Always opens "noir", also on sources that were not given it. An unscripted source therefore
    // shows the empty page and not an error.
    const QString detail =
        QStringLiteral("CollectionDetailScreen { sourceId: \"$SOURCE\"; collectionId: \"noir\" }");
    // "$SOURCE" appears in a key here as well, because a collection's tile carries the source's id
    // in its name. The loading case expects no texts, so its key alone proves the state. For the
    // detail page only "collectionItems" is made to fail.
    run({
        {"collections", grid, collections, "collection-$SOURCE-noir",
         {"Collections", "Film noir", "Weekend picks", "12 items", "3 items"}},
        {"collections_unsupported", grid, [](test::FakeMediaSource& s) { s.withhold<Collections>(); },
         "collections-empty", {"No collections yet", "Create collections in Tavro to organize your media"}},
        {"collections_error", grid,
         [](test::FakeMediaSource& s) { s.failAll(QStringLiteral("collections"), unreachable()); }, "source-error-retry",
         {"Failed to load collections", "Try again"}},
        {"collections_loading", grid,
         [](test::FakeMediaSource& s) { s.delay(QStringLiteral("collections"), 1h); }, "collections-loading", {}},
        {"collection", detail, collections, "source-poster-laura", {"Collection", "Laura", "Gilda"}},
        {"collection_stale", detail, collections, "source-poster-laura",
         {"Showing your library from 10 minutes ago."},
         [](const SourceId& id) { return SourceKeys::collectionItems(id, QStringLiteral("noir")); }},
        {"collection_empty", detail, [](test::FakeMediaSource&) {}, "browse-empty",
         {"Collection is empty", "Add items to this collection in Tavro"}},
        {"collection_error", detail,
         [](test::FakeMediaSource& s) { s.failAll(QStringLiteral("collectionItems"), unreachable()); },
         "source-error-retry", {"Failed to load collection"}},
    });
}

// End and Ctrl+End on a paged listing reach its last item past the pages not
// read yet, Home goes back to the first: the unwatched, favourites and
// collection grids say that more pages come.
TEST_F(ListingScreensUi, EndReachesTheLastItemOfEveryPagedListing) {
    // Each listing gets 700 items, enough that the last one lies beyond the pages read at first.
    // The three differ only in page and script, and the steps below are the same for all.
    const struct {
        const char* shot;
        QString qml;
        std::function<void(test::FakeMediaSource&)> script;
    } cases[] = {
        {"unwatched", listingPage("unwatched"),
         [](test::FakeMediaSource& s) { s.unwatchedItems = test::many(s.id(), 700); }},
        {"favorites", listingPage("favorites"),
         [](test::FakeMediaSource& s) { s.favoriteItems = test::many(s.id(), 700); }},
        {"collection", QStringLiteral("CollectionDetailScreen { sourceId: \"$SOURCE\"; collectionId: \"all\" }"),
         [](test::FakeMediaSource& s) {
             s.collectionList = {SourceCollection{s.id(), QStringLiteral("all"), QStringLiteral("Everything"),
                                                  std::nullopt, false, 700, {}}};
             s.collectionItemsById[QStringLiteral("all")] = test::many(s.id(), 700);
         }},
    };
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    std::vector<std::shared_ptr<test::FakeMediaSource>> sources;
    for (const auto& c : cases) {
        // The shot name doubles as the account name, which keeps the three sources apart in the
        // one world.
        auto source = world.addSource(QString::fromLatin1(c.shot));
        c.script(*source);
        sources.push_back(source);
    }
    world.start();
    ProviderScope::attach(engine, world.container());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shot);
        const QString qml = QStringLiteral("import QtQuick\nimport Tavro.Core\n") +
                            QString(cases[i].qml).replace(QStringLiteral("$SOURCE"), sources[i]->id().value);
        test::ViewShot shot(engine, qml.toUtf8(), QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        const QString first = QStringLiteral("source-poster-m0");
        // The ids count from zero, so the last of 700 items is m699.
        const QString last = QStringLiteral("source-poster-m699");
        ASSERT_TRUE(shot.settle([&] { return shot.shown(first) != nullptr; }, 10'000))
            << test::screenTexts(shot).join(u'|').toStdString();
        // The keys go to whatever has the focus, so a poster of the grid must hold it before End
        // is pressed.
        shot.shown(first)->forceActiveFocus();

        QTest::keyClick(shot.window(), Qt::Key_End);
        // Both conditions matter: the focus has to be on the last item, and that item has to be
        // visible. The long limit leaves time for the remaining pages to be read.
        ASSERT_TRUE(shot.settle([&] { return test::focusedNameStartingWith(shot.window(), QStringLiteral("source-poster-")) == last && shot.shown(last); }, 10'000))
            << "End stopped at " << test::focusedNameStartingWith(shot.window(), QStringLiteral("source-poster-")).toStdString();
        // Taken before Home moves the view, so the picture shows the end of the listing.
        shot.grab(QStringLiteral("listing_end_") + QString::fromLatin1(cases[i].shot));
        QTest::keyClick(shot.window(), Qt::Key_Home, Qt::ControlModifier);
        ASSERT_TRUE(shot.settle([&] { return test::focusedNameStartingWith(shot.window(), QStringLiteral("source-poster-")) == first; }));
        // A second trip to the end, after Home, checks that Ctrl+End leads to the same item as End
        // alone.
        QTest::keyClick(shot.window(), Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(shot.settle([&] { return test::focusedNameStartingWith(shot.window(), QStringLiteral("source-poster-")) == last && shot.shown(last); }));
    }
}

}  // namespace
}  // namespace tavro
