/*
 * Exercises the stored sidebar layout from the box up to the providers that the interface reads.
 * The fixture puts an in-memory box under the persistent store, overrides the store provider with
 * it and takes the controller from the same container. Changes go in through the controller and
 * are checked at both ends: as JSON in the box and as destinations recomputed by the providers.
 * Some tests plant a malformed record in the box first, and the last one does without the fixture
 * to see the provider with no override.
 */
#include "player/core/layout/sidebar_layout_store.h"

#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

QStringList ids(const std::vector<NavDestination>& destinations) {
    QStringList out;
    for (const auto& d : destinations) out << d.id();
    return out;
}

class SidebarStore : public ::testing::Test {
protected:
    std::vector<NavDestination> destinations() {
        auto probe = test::startTask(container.future(sidebarDestinationsProvider));
        return probe->value();
    }
    void run(QCoro::Task<void> task) { ASSERT_FALSE(test::startTask(std::move(task))->failed()); }

    // Declaration order matters here: the store is built from the box, the container's override
    // from the store, and the controller is read from the container. Moving one up would use a
    // member that is not yet initialised.
    std::shared_ptr<Box> box = Box::inMemory(q("sidebar_layout"));
    std::shared_ptr<PersistentSidebarLayoutStore> store = std::make_shared<PersistentSidebarLayoutStore>(box);
    ProviderContainer container{
        {sidebarLayoutStoreProvider.overrideWithValue(std::static_pointer_cast<SidebarLayoutStore>(store))}};
    std::shared_ptr<SidebarLayoutController> controller = container.read(sidebarLayoutControllerProvider);
};

TEST_F(SidebarStore, FirstLaunchShowsTheDefaultsAndWritesNothing) {
    EXPECT_EQ(ids(destinations()), ids(SidebarLayout::reconcile(SidebarLayout::defaults())));
    // Showing the defaults must not save them; the box stays empty until the user changes
    // something.
    EXPECT_TRUE(box->isEmpty());
    EXPECT_FALSE(container.read(railPinnedProvider));
}

TEST_F(SidebarStore, ChangesWriteTheWholeLayoutAndRecompute) {
    const QString hidden = q("movies");
    auto sub = container.listen(sidebarDestinationsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(ids(destinations()).contains(hidden));
    run(controller->hide(hidden));
    const Json stored = *box->get<Json>(q("layout"));
    EXPECT_TRUE(stored.contains("order") && stored.contains("hidden") && stored.contains("filters"));
    EXPECT_FALSE(ids(destinations()).contains(hidden));

    FilterDestination filter;
    filter.id = q("f1");
    filter.label = q("Mine");
    run(controller->addFilter(filter));
    run(controller->resetToDefaults());
    const auto afterReset = store->get();
    ASSERT_TRUE(afterReset);
    EXPECT_TRUE(afterReset->hidden().isEmpty());
    EXPECT_EQ(afterReset->order(), SidebarLayout::defaults().order());
    ASSERT_NE(afterReset->filterOf(q("f1")), nullptr);  // saved filters stay
    // The order now equals the defaults, yet the filter added before the reset must still be
    // shown.
    const QStringList shown = ids(destinations());
    EXPECT_GT(shown.indexOf(q("f1")), shown.indexOf(q("collections")));  // after the built-ins
}

TEST_F(SidebarStore, AnUnreadableLayoutIsDeletedAndTheDefaultsShow) {
    // An array is valid JSON but not the object a layout record has to be, so get() gives none,
    // removes the record and logs the reason.
    box->put(q("layout"), Json::array({1, 2}));
    test::LogCapture log;
    EXPECT_FALSE(store->get().has_value());
    EXPECT_FALSE(box->containsKey(q("layout")));
    EXPECT_TRUE(log.joined().startsWith(q("[SidebarLayout] Discarding unreadable record: ")));
    EXPECT_EQ(ids(destinations()), ids(SidebarLayout::reconcile(SidebarLayout::defaults())));
}

TEST_F(SidebarStore, TheRailsPinnedStateIsStored) {
    // The string "yes" is no boolean and reads as not pinned, so toggle() goes from false to true
    // and replaces the record with a proper one.
    box->put(q("rail"), Json{{"pinned", "yes"}});
    EXPECT_FALSE(store->railPinned());
    container.notifier(railPinnedProvider)->toggle();
    EXPECT_TRUE(container.read(railPinnedProvider));
    EXPECT_EQ(*box->get<Json>(q("rail")), (Json{{"pinned", true}}));
    EXPECT_TRUE(store->railPinned());

    auto edit = container.notifier(sidebarEditModeProvider);
    EXPECT_TRUE(edit->toggle());
    EXPECT_FALSE(edit->exit());
}

TEST(SidebarStoreProvider, MustBeOverridden) {
    ProviderContainer container;
    try {
        container.read(sidebarLayoutStoreProvider);
        FAIL() << "read without an override";
    } catch (const std::logic_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(q("sidebarLayoutStoreProvider must be overridden.")));
    }
    InMemorySidebarLayoutStore memory;
    test::startTask(memory.saveRailPinned(true));
    EXPECT_TRUE(memory.railPinned());
}

}  // namespace
}  // namespace tavro
