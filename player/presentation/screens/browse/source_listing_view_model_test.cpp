// The listing pages' view model over the real registry, cache and watchers
// with a scripted source: paged listings ask for the next page only near the
// end and never twice at once, a failed page keeps what is shown, recently
// added never pages, a pull refetches the listing's query, and a poster opens
// the item's page.
#include "player/presentation/screens/browse/source_listing_view_model.h"

#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using Listing = SourceListingViewModel::Listing;

class SourceListingViewModelTest : public ::testing::Test {
protected:
    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<test::FakeMediaSource> source = world.addSource(QStringLiteral("acc"));

    void SetUp() override {
        source->favoriteItems = test::many(source->id(), 5, QStringLiteral("f"));
        source->favoritesPageSize = 2;
        source->recentlyAddedItems = test::many(source->id(), 3, QStringLiteral("r"));
        world.start();
    }

    std::unique_ptr<SourceListingViewModel> open(Listing listing) {
        auto model = std::make_unique<SourceListingViewModel>(world.container(), source->id(), listing);
        EXPECT_TRUE(test::spinUntil([&] { return model->state() == QStringLiteral("items"); }));
        return model;
    }
};

TEST_F(SourceListingViewModelTest, FavouritesPageNearTheEndOnlyAndKeepTheirItemsWhenAPageFails) {
    auto model = open(Listing::favorites);
    EXPECT_EQ(model->posters()->count(), 2);
    EXPECT_EQ(model->queryKey(), SourceKeys::favorites(source->id()));

    model->scrolled(0, 800);  // exactly 800 left: not near enough
    world.turn();
    EXPECT_EQ(source->started(QStringLiteral("favorites")), 1);

    // Two scrolls while the page is on its way ask once.
    source->delay(QStringLiteral("favorites"), 100ms);
    model->scrolled(1, 800);
    model->scrolled(2, 800);
    ASSERT_TRUE(test::spinUntil([&] { return model->loadingMore(); }));
    clock.advance(100ms);
    ASSERT_TRUE(test::spinUntil([&] { return model->posters()->count() == 4; }));
    EXPECT_EQ(source->started(QStringLiteral("favorites")), 2);
    EXPECT_FALSE(model->loadingMore());

    // A failed page leaves the grid as it was; the next scroll tries again.
    source->delay(QStringLiteral("favorites"), 0ms);
    source->failAll(QStringLiteral("favorites"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    model->scrolled(790, 800);
    ASSERT_TRUE(test::spinUntil([&] { return source->started(QStringLiteral("favorites")) == 3 && !model->loadingMore(); }));
    EXPECT_EQ(model->state(), QStringLiteral("items"));
    EXPECT_EQ(model->posters()->count(), 4);
    source->succeed(QStringLiteral("favorites"));
    model->scrolled(790, 800);
    ASSERT_TRUE(test::spinUntil([&] { return model->posters()->count() == 5; }));
}

TEST_F(SourceListingViewModelTest, RecentlyAddedNeverPagesAndAPullRefetchesIt) {
    auto model = open(Listing::recentlyAdded);
    EXPECT_EQ(model->posters()->count(), 3);
    model->scrolled(0, 10);
    world.turn();
    EXPECT_EQ(source->started(QStringLiteral("recentlyAdded")), 1);

    source->recentlyAddedItems = test::many(source->id(), 4, QStringLiteral("r"));
    model->refresh();
    ASSERT_TRUE(test::spinUntil([&] { return model->posters()->count() == 4 && !model->refreshing(); }));
    EXPECT_EQ(source->started(QStringLiteral("recentlyAdded")), 2);
}

TEST_F(SourceListingViewModelTest, APosterOpensItsPageAndAFailedListingRetries) {
    source->failAll(QStringLiteral("collectionItems"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    source->collectionItemsById[QStringLiteral("c1")] = {test::summary(source->id(), QStringLiteral("laura"))};
    SourceListingViewModel model(world.container(), source->id(), Listing::collection, QStringLiteral("c1"));
    ASSERT_TRUE(test::spinUntil([&] { return model.state() == QStringLiteral("error"); }));
    EXPECT_FALSE(model.errorText().isEmpty());

    source->succeed(QStringLiteral("collectionItems"));
    model.retry();
    ASSERT_TRUE(test::spinUntil([&] { return model.state() == QStringLiteral("items"); }));
    QSignalSpy pushes(&model, &SourceListingViewModel::pushRequested);
    model.open(0);
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0][0].toString(), QStringLiteral("/s/acc:owner:s1/movie/laura"));
    EXPECT_EQ(model.backLocation(), QStringLiteral("/s/acc:owner:s1/collections"));
}

}  // namespace
}  // namespace tavro
