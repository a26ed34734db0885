// The merged listings of All servers over the real registry, watchers and
// merged reader with scripted sources on fake time: a failing and a slow
// server drop out and are named by the banner, the banner's dismissal lasts
// until another set of servers fails, the kind chips of recently added, the
// server labels, and the menu of a merged continue-watching entry.
#include "player/presentation/screens/browse/all_servers_view_model.h"

#include "player/core/browse/all_servers.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Sorted, so that a test compares which items are shown and not the order the merge gave them.
QStringList idsOf(const PosterListModel& model) {
    QStringList ids;
    for (const auto& item : model.items()) ids << item.ref.id;
    ids.sort();
    return ids;
}

TEST(AllServers, LabelsAndWhatIsStillIncluded) {
    // Without a name there is no label at all, however many copies there are; 0 copies leave the
    // bare name and 2 add "+2".
    EXPECT_EQ(allServersServerLabel(std::nullopt, 3), std::nullopt);
    EXPECT_EQ(allServersServerLabel(QStringLiteral("Den"), 0), QStringLiteral("Den"));
    EXPECT_EQ(allServersServerLabel(QStringLiteral("Den"), 2), QStringLiteral("Den +2"));

    const SourceId a{QStringLiteral("a:owner:s1")}, b{QStringLiteral("b:owner:s1")};
    const std::vector<ItemSummary> items{test::summary(a, QStringLiteral("1")), test::summary(b, QStringLiteral("2")),
                                         test::summary(a, QStringLiteral("3"))};
    // Only a has a name in the map, so item 2 of b is dropped; kept[1] being 3 also shows that the
    // order holds.
    const auto kept = stillIncluded(ServerNames{{a, QStringLiteral("A")}}, items);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].ref.id, QStringLiteral("3"));
}

// Four scripted servers on one fake clock. The members depend on their order: world takes the
// clock's address and each source is added to world, so they are built in this sequence.
class AllServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ItemSummary episode = test::summary(films->id(), QStringLiteral("ep"), ItemKind::episode);
        ItemSummary show = test::summary(films->id(), QStringLiteral("sh"), ItemKind::show);
        films->recentlyAddedItems = {test::summary(films->id(), QStringLiteral("heat")), episode, show};
        den->recentlyAddedItems = {test::summary(den->id(), QStringLiteral("alien"))};
        broken->failAll(QStringLiteral("recentlyAdded"),
                        std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
        // 20 s is past the 8 s that open() advances the clock, so this server has not answered
        // when the first result settles.
        slow->delay(QStringLiteral("recentlyAdded"), 20s);
        world.start();
    }

    // Returns the model once it has left "loading". The fake clock moves 8 s so that the merge
    // gives up on the slow server, and spinUntil then waits for the result. The check is an EXPECT
    // because a gtest ASSERT can only stand in a function returning void.
    std::unique_ptr<AllServersListingViewModel> open(const QString& listing, const QString& kind = {}) {
        auto model = std::make_unique<AllServersListingViewModel>(world.container(), listing, kind);
        world.turn();
        clock.advance(8s);
        EXPECT_TRUE(test::spinUntil([&] { return model->state() != QStringLiteral("loading"); }));
        return model;
    }

    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<test::FakeMediaSource> films = world.addSource(QStringLiteral("films"));
    std::shared_ptr<test::FakeMediaSource> den = world.addSource(QStringLiteral("den"));
    std::shared_ptr<test::FakeMediaSource> broken = world.addSource(QStringLiteral("broken"));
    std::shared_ptr<test::FakeMediaSource> slow = world.addSource(QStringLiteral("slow"));
};

TEST_F(AllServersTest, AFailingAndASlowServerDropOutAndTheBannerNamesThem) {
    auto model = open(QStringLiteral("recentlyAdded"));
    ASSERT_EQ(model->state(), QStringLiteral("items"));
    EXPECT_EQ(idsOf(*model->posters()), (QStringList{"alien", "ep", "heat", "sh"}));
    // Both fake servers are called "Server s1".
    EXPECT_EQ(model->bannerText(), QStringLiteral("Server s1, Server s1 unavailable, showing other servers"));

    model->dismissBanner();
    EXPECT_EQ(model->bannerText(), QString());
    // A retry that fails the same servers keeps it hidden.
    model->retry();
    world.turn();
    clock.advance(8s);
    // open() made the first read of slow, so a count of 2 shows that the retry really asked again
    // before the banner is checked.
    ASSERT_TRUE(test::spinUntil([&] { return slow->started(QStringLiteral("recentlyAdded")) >= 2; }));
    world.turn();
    EXPECT_EQ(model->bannerText(), QString());
    EXPECT_EQ(model->state(), QStringLiteral("items"));  // the last result stayed during the reload
    // Another set of failing servers shows it again.
    slow->delay(QStringLiteral("recentlyAdded"), 0ms);
    model->retry();
    world.turn();
    // slow now answers, so broken alone fails. That set differs from the dismissed pair, and the
    // banner returns with one name.
    ASSERT_TRUE(test::spinUntil([&] { return !model->bannerText().isEmpty(); }));
    EXPECT_EQ(model->bannerText(), QStringLiteral("Server s1 unavailable, showing other servers"));
}

TEST_F(AllServersTest, KindChipsOfRecentlyAdded) {
    auto model = open(QStringLiteral("recentlyAdded"), QStringLiteral("movies"));
    EXPECT_EQ(idsOf(*model->posters()), (QStringList{"alien", "heat"}));
    model->setKind(QStringLiteral("shows"));
    EXPECT_EQ(idsOf(*model->posters()), (QStringList{"ep", "sh"}));
    // An unknown kind becomes "", so heat, ep, sh and alien all show.
    model->setKind(QStringLiteral("anything"));
    EXPECT_EQ(model->posters()->count(), 4);
    // Four servers in the view: each poster names its own.
    const auto caption = model->posters()->data(model->posters()->index(0), PosterListModel::CaptionRole).toString();
    EXPECT_FALSE(caption.isEmpty());
}

TEST_F(AllServersTest, TheMenuOfAMergedContinueWatchingEntry) {
    ItemSummary episode = test::summary(den->id(), QStringLiteral("e1"), ItemKind::episode);
    episode.showRef = ItemRef{den->id(), ItemKind::show, QStringLiteral("sh")};
    den->continueWatchingItems = {episode};
    films->continueWatchingItems = {test::summary(films->id(), QStringLiteral("m1"))};
    films->canRemove = [](const ItemSummary&) { return false; };
    auto model = open(QStringLiteral("continueWatching"));
    ASSERT_EQ(model->posters()->count(), 2);
    // The order of the merged entries is not part of this test, so e1 is looked up; with two
    // entries the other one is at 1 - e1.
    const int e1 = model->posters()->items()[0].ref.id == u"e1" ? 0 : 1;
    EXPECT_EQ(model->menuEntries(e1).size(), 2);
    EXPECT_EQ(model->menuEntries(1 - e1).size(), 1);

    QSignalSpy toasts(model.get(), &AllServersListingViewModel::toastRequested);
    den->failAll(QStringLiteral("removeFromContinueWatching"),
                 std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    model->choose(e1, QStringLiteral("remove"));
    ASSERT_TRUE(test::spinUntil([&] { return toasts.count() == 1; }));
    // The unreachable failure must reach the user with its own text and not as this general
    // message.
    EXPECT_NE(toasts[0][0].toString(), QStringLiteral("Could not remove this title."));
    ASSERT_EQ(den->removedRefs.size(), 1u);
    // The show is what gets removed, though the row is its episode e1; the fake records the call
    // even when it fails.
    EXPECT_EQ(den->removedRefs[0], *episode.showRef);

    den->succeed(QStringLiteral("removeFromContinueWatching"));
    // The failed attempt invalidated nothing, so the rows and the index e1 are unchanged.
    model->choose(e1, QStringLiteral("remove"));
    world.turn();
    clock.advance(8s);
    ASSERT_TRUE(test::spinUntil([&] { return model->posters()->count() == 1; }));

    QSignalSpy pushes(model.get(), &AllServersListingViewModel::pushRequested);
    model->choose(0, QStringLiteral("details"));
    model->activate(0);
    // Only m1 is left, at index 0: choose() pushes the item page first, then activate() pushes the
    // player.
    ASSERT_EQ(pushes.count(), 2);
    EXPECT_EQ(pushes[0][0].toString(), QStringLiteral("/s/films:owner:s1/movie/m1"));
    EXPECT_TRUE(pushes[1][0].toString().startsWith(QStringLiteral("/s/films:owner:s1/player/m1")));
}

}  // namespace
}  // namespace tavro
