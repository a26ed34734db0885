// Searching a source on fake time: the debounce, trimming, idle on empty
// text, stale answers dropped, retry, a source without search.
#include "player/core/browse/source_search.h"

#include "tests/fakes/fake_sources_world.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// The scripted results are two films with a show between them. The listener opened in SetUp stands
// for the screen: it keeps the provider, and with it the notifier under test, alive between calls.
class SourceSearchTest : public ::testing::Test {
protected:
    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<test::FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
    ProviderSubscription<SearchState> subscription;

    void SetUp() override {
        source->searchItems = {test::summary(source->id(), QStringLiteral("m1")),
                               test::summary(source->id(), QStringLiteral("s1"), ItemKind::show),
                               test::summary(source->id(), QStringLiteral("m2"))};
        world.start();
        subscription = world.container().listen(sourceSearchProvider(source->id()), [](const auto&, const auto&) {});
    }
    std::shared_ptr<SourceSearchNotifier> search() { return world.container().notifier(sourceSearchProvider(source->id())); }
    SearchState state() { return subscription.read(); }
    // Advancing the clock makes timers due; the turn afterwards lets the tasks they started run.
    void wait(std::chrono::milliseconds by) {
        clock.advance(by);
        world.turn();
    }
};

TEST_F(SourceSearchTest, TypingRunsOneTrimmedSearch400MsAfterTheLastKeystroke) {
    search()->query(QStringLiteral(" h"));
    wait(200ms);
    search()->query(QStringLiteral(" he "));
    // This is 599 ms after the first keystroke, so its timer would have fired already if the
    // second keystroke had not replaced it.
    wait(399ms);
    EXPECT_TRUE(source->searchQueries.empty());
    EXPECT_FALSE(state().has_value()) << "idle until the search starts";
    wait(1ms);
    ASSERT_EQ(source->searchQueries, (std::vector<QString>{QStringLiteral("he")}));
    ASSERT_TRUE(state() && state()->isData());
    EXPECT_EQ(state()->value().size(), 3u);
    EXPECT_EQ(search()->answeredText(), QStringLiteral("he"));

    // Clearing the field (spaces count as empty) is idle at once.
    search()->query(QStringLiteral("   "));
    EXPECT_FALSE(state().has_value());
    // Well past 400 ms: the cleared field left no timer behind, so the count stays at one.
    wait(1s);
    EXPECT_EQ(source->searchQueries.size(), 1u);
}

TEST_F(SourceSearchTest, AnAnswerOfAnOlderRunIsNeverShown) {
    source->delay(QStringLiteral("search"), 1s);
    search()->query(QStringLiteral("first"));
    wait(400ms);
    ASSERT_TRUE(state() && state()->isLoading());
    // The change outdates the first run at once, though the second run only starts 400 ms later.
    search()->query(QStringLiteral("second"));  // the user typed on
    source->searchItems = {test::summary(source->id(), QStringLiteral("late"))};
    wait(600ms);  // the first run answers now: dropped
    EXPECT_TRUE(!state() || state()->isLoading());
    wait(1s);
    ASSERT_TRUE(state() && state()->isData());
    EXPECT_EQ(test::idsOf(state()->value()), (std::vector<QString>{QStringLiteral("late")}));
    // Both runs could carry the same items, so the answered text is what tells them apart.
    EXPECT_EQ(search()->answeredText(), QStringLiteral("second"));
}

TEST_F(SourceSearchTest, InputDuringARunDropsItsAnswer) {
    // What happens to a run in flight (answering after 1 s) when the field changes at 500 ms.
    const struct {
        const char* name;
        const char* input;  // typed while the run is in flight
        bool idleAtOnce;
        std::size_t searches;  // runs started in all
    } rows[] = {
        {"cleared", "", true, 1},
        {"blank", "   ", true, 1},
        {"same text after trimming", " first ", false, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty query log and an idle state, so the counts do not add up
        // across rows.
        source->searchQueries.clear();
        search()->query(QString());
        source->delay(QStringLiteral("search"), 1s);
        search()->query(QStringLiteral("first"));
        wait(400ms);
        ASSERT_TRUE(state() && state()->isLoading());
        wait(100ms);
        search()->query(QString::fromLatin1(row.input));
        // Text that is not empty leaves the state alone until its run starts, so in the last row
        // the old run's loading is still shown.
        EXPECT_EQ(!state().has_value(), row.idleAtOnce);
        // The first run started at 400 ms and answers after 1 s, so its answer is due at 1400 ms;
        // this wait goes from 500 ms to exactly there.
        wait(900ms);  // the first run has answered by now
        EXPECT_TRUE(!state() || state()->isLoading()) << "the overtaken answer was shown";
        wait(2s);
        // Retyping the same text still counts as a change: the old answer is dropped and a second
        // search is made for it.
        EXPECT_EQ(source->searchQueries.size(), row.searches);
        if (row.searches == 2) {
            EXPECT_TRUE(state() && state()->isData());
        }
    }
    // Retry after clearing runs nothing.
    search()->query(QString());
    // Retry goes by the current text, which the empty query just cleared, not by the last text
    // that was searched.
    search()->retry();
    wait(2s);
    EXPECT_FALSE(state().has_value());
}

TEST_F(SourceSearchTest, AnAnswerAfterTheScreenLeftIsDropped) {
    source->delay(QStringLiteral("search"), 1s);
    // This strong pointer keeps the notifier alive after disposal, so its weak pointer still locks
    // when the answer comes and the mounted check is what drops it.
    auto notifier = search();
    notifier->query(QStringLiteral("gone"));
    wait(400ms);
    ASSERT_TRUE(state() && state()->isLoading());
    subscription = {};  // the screen goes away: the provider is disposed
    world.turn();
    wait(2s);
    // With the subscription gone there is no state to read, so the notifier is asked directly: no
    // answer was recorded.
    EXPECT_TRUE(notifier->answeredText().isEmpty());

    // A pending debounce dies with its notifier.
    subscription = world.container().listen(sourceSearchProvider(source->id()), [](const auto&, const auto&) {});
    search()->query(QStringLiteral("later"));
    subscription = {};
    world.turn();
    wait(1s);
    // The one search is the earlier "gone"; "later" never reached the source.
    EXPECT_EQ(source->searchQueries.size(), 1u);
}

TEST_F(SourceSearchTest, AFailureIsShownAndRetryRunsTheTextAgain) {
    // The failure lasts until succeed is called, so the retry below would fail as well without
    // that step.
    source->failAll(QStringLiteral("search"), std::make_exception_ptr(SourceException(SourceErrorKind::server)));
    search()->query(QStringLiteral("x"));
    wait(400ms);
    ASSERT_TRUE(state() && state()->hasError());
    source->succeed(QStringLiteral("search"));
    search()->retry();
    // A turn without moving the clock is enough, because a retry skips the debounce.
    world.turn();
    ASSERT_TRUE(state() && state()->isData());
    EXPECT_EQ(source->searchQueries.size(), 2u);
}

TEST_F(SourceSearchTest, ASourceWithoutSearchStaysIdleAndKindsFilterTheResults) {
    source->withhold<Searchable>();
    search()->query(QStringLiteral("x"));
    // The debounce does fire in this time, but the run ends before it sets loading, so the state
    // never leaves idle.
    wait(1s);
    EXPECT_TRUE(source->searchQueries.empty());
    EXPECT_FALSE(state().has_value());

    // The filter is a free function over a list, so it is checked on the scripted items directly.
    // Order is kept, m1 before m2, and a kind that is not present gives an empty list.
    const auto results = source->searchItems;
    EXPECT_EQ(test::idsOf(applySearchKind(SearchKindFilter::all, results)).size(), 3u);
    EXPECT_EQ(test::idsOf(applySearchKind(SearchKindFilter::movies, results)),
              (std::vector<QString>{QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(test::idsOf(applySearchKind(SearchKindFilter::shows, results)), (std::vector<QString>{QStringLiteral("s1")}));
    EXPECT_TRUE(applySearchKind(SearchKindFilter::episodes, results).empty());
}

}  // namespace
}  // namespace tavro
