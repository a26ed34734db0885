/*
 * Runs the invalidator, the watcher registry and the freshness registry against scripted doubles.
 * The watchers write their starts, ends and refusals to one shared journal, stamped with fake
 * time, so order and overlap can be checked by comparing a single string list. An invalidator test
 * registers watchers and records fetch times, starts an invalidation, moves the clock by hand
 * where the watchers sleep, and then looks at the journal, the remaining fetch-log entries or the
 * captured log lines. The last two tests drive the registries directly and need no invalidator.
 */
#include "player/core/queries/freshness_registry.h"
#include "player/core/queries/invalidator.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::startTask;

// The default id gives keys of different families the same parameters, so such keys differ by
// family alone.
QueryKey key(const QString& family, const QString& id = QStringLiteral("1")) {
    return QueryKey(family, Json{{"id", id.toStdString()}});
}

// A watcher whose automatic refetch takes `duration` of fake time, then
// accepts, declines or fails; every start and end is written to the journal
// with the fake time.
class ScriptedWatcher : public CacheWatcher {
public:
    // A decline returns false without using any fake time. A failure first takes its full duration
    // and only then throws.
    enum class Outcome { accept, decline, fail };

    // The clock and the journal are kept by reference, so both must outlive the watcher.
    ScriptedWatcher(QueryKey key, FakeClock& clock, QStringList& journal, Outcome outcome = Outcome::accept,
                    std::chrono::milliseconds duration = 10s)
        : key_(std::move(key)), clock_(clock), journal_(journal), outcome_(outcome), duration_(duration) {}

    const QueryKey& key() const override { return key_; }
    QCoro::Task<void> refetch() override { co_await refetchAutomatically(); }
    QCoro::Task<bool> refetchAutomatically() override {
        if (outcome_ == Outcome::decline) {
            note(QStringLiteral("declined"));
            co_return false;
        }
        // The start is written before the first suspension, so a watcher's start carries the time
        // at which its turn came.
        note(QStringLiteral("start"));
        co_await clock_.sleep(duration_);
        // The end is noted before the throw, so a failing watcher leaves the same start and end
        // pair as an accepting one. The difference shows only in the log lines.
        note(QStringLiteral("end"));
        if (outcome_ == Outcome::fail) throw std::runtime_error("boom");
        co_return true;
    }

private:
    void note(const QString& what) {
        // The two texts fill %1 and %2 and the number then fills %3. Milliseconds are divided down
        // to seconds, so 10000 appears as "@10".
        journal_ << QStringLiteral("%1 %2 @%3").arg(key_.family(), what).arg(clock_.monotonicMs() / 1000);
    }
    QueryKey key_;
    FakeClock& clock_;
    QStringList& journal_;
    Outcome outcome_;
    std::chrono::milliseconds duration_;
};

// A fetch log whose clearing operations can be made to fail.
class BrittleFetchLog : public InMemoryFetchLog {
public:
    // Each flag makes its operation throw before the base class is reached, so the entries stay as
    // they were. The overrides are coroutines: the exception is held in the returned task and
    // comes out where that task is awaited, not at the call.
    bool failFamily = false;
    bool failAll = false;
    bool failKey = false;
    QCoro::Task<void> clearFamily(QString family) override {
        if (failFamily) throw std::runtime_error("family store broken");
        co_await InMemoryFetchLog::clearFamily(std::move(family));
    }
    QCoro::Task<void> clearAll() override {
        if (failAll) throw std::runtime_error("store broken");
        co_await InMemoryFetchLog::clearAll();
    }
    QCoro::Task<void> clear(QueryKey key) override {
        if (failKey) throw std::runtime_error("key store broken");
        co_await InMemoryFetchLog::clear(std::move(key));
    }
};

class InvalidatorTest : public ::testing::Test {
protected:
    using Outcome = ScriptedWatcher::Outcome;

    // Besides registering the watcher, this records a fetch time for the key. Without that entry,
    // a later check that the key is gone would pass even if nothing had been cleared. Tests that
    // drop the returned pointer rely on the registry to keep the watcher alive.
    std::shared_ptr<ScriptedWatcher> add(const QueryKey& k, Outcome outcome = Outcome::accept,
                                         std::chrono::milliseconds duration = 10s) {
        auto watcher = std::make_shared<ScriptedWatcher>(k, clock, journal, outcome, duration);
        registry->registerWatcher(k, watcher);
        startTask(fetchLog->record(k, clock.now()));
        return watcher;
    }
    bool logged(const QueryKey& k) const { return fetchLog->lastFetchedAt(k).has_value(); }

    // The declaration order matters. The clock and the journal come first because the watchers
    // refer to them, and the invalidator comes last because it is built from the registry and the
    // fetch log.
    FakeClock clock;
    QStringList journal;
    std::shared_ptr<WatcherRegistry> registry = std::make_shared<WatcherRegistry>();
    std::shared_ptr<BrittleFetchLog> fetchLog = std::make_shared<BrittleFetchLog>();
    Invalidator invalidator{registry, fetchLog};
};

// Mixes a key target with a watcher, a family with a declining, a failing and an accepting
// watcher, and a key target without a watcher.
TEST_F(InvalidatorTest, TargetsRunOneAfterAnotherAndFailuresAreLogged) {
    const auto single = key(QStringLiteral("a:p:s/item"));
    add(single);
    const auto declining = key(QStringLiteral("a:p:s/browse"), QStringLiteral("x"));
    const auto failing = key(QStringLiteral("a:p:s/browse"), QStringLiteral("y"));
    const auto after = key(QStringLiteral("a:p:s/browse"), QStringLiteral("z"));
    add(declining, Outcome::decline);
    add(failing, Outcome::fail);
    add(after);
    const auto unwatched = key(QStringLiteral("a:p:s/libraries"));
    startTask(fetchLog->record(unwatched, clock.now()));
    const auto otherFamily = key(QStringLiteral("a:p:s/browsed"));
    add(otherFamily);

    test::LogCapture log;
    auto done = startTask(invalidator.invalidate(
        {single.target(), FamilyTarget{QStringLiteral("a:p:s/browse")}, unwatched.target()}));
    // After 10 s only the item has ended. The declining watcher takes no time, and the two
    // remaining family watchers take 10 s each, which makes 30 s in all. The 20 s step therefore
    // covers two sleeps, the second of which begins only when the first ends.
    clock.advance(10s);
    EXPECT_FALSE(done->done);
    clock.advance(20s);
    ASSERT_TRUE(done->done);
    done->value();

    // Strictly in turn: the item, then the family's watchers in registration order.
    EXPECT_EQ(journal, (QStringList{"a:p:s/item start @0", "a:p:s/item end @10", "a:p:s/browse declined @10",
                                    "a:p:s/browse start @10", "a:p:s/browse end @20", "a:p:s/browse start @20",
                                    "a:p:s/browse end @30"}));
    // The scripted watcher writes nothing to the fetch log, so the entry found here is still the
    // one made by add(): a key target whose watcher accepts is not cleared.
    EXPECT_TRUE(logged(single));        // refetched: the watcher records the new time itself
    EXPECT_FALSE(logged(declining));    // the family was cleared
    EXPECT_FALSE(logged(after));
    EXPECT_FALSE(logged(unwatched));    // no watcher: the key is cleared
    EXPECT_TRUE(logged(otherFamily));   // a family that merely starts with the same letters
    // Only the failure is logged; the refusal leaves no line. The journal shows that the watcher
    // after the failing one still had its turn.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Invalidator.invalidate: failed to refetch ") +
                                       failing.canonical() + QStringLiteral(": boom")});
}

TEST_F(InvalidatorTest, DecliningWatcherOfAKeyTargetHasItsKeyCleared) {
    const auto k = key(QStringLiteral("a:p:s/item"));
    add(k, Outcome::decline);
    auto done = startTask(invalidator.invalidate({k.target()}));
    // Done without moving the clock, because a declining watcher never sleeps.
    ASSERT_TRUE(done->done);
    EXPECT_FALSE(logged(k));
    EXPECT_EQ(journal, QStringList{"a:p:s/item declined @0"});
}

TEST_F(InvalidatorTest, StoreFailuresAreLoggedAndTheNextStepFollows) {
    const auto inFamily = key(QStringLiteral("a:p:s/item"));
    // With a duration of zero the watcher finishes without the clock being moved.
    add(inFamily, Outcome::accept, 0s);
    const auto unwatched = key(QStringLiteral("a:p:s/libraries"));
    fetchLog->failFamily = true;
    fetchLog->failKey = true;

    test::LogCapture log;
    // The same key target stands on both sides of the family, so the test shows that a failed
    // target does not stop the next one and that repeats are not merged: its failure is logged
    // twice.
    auto done = startTask(invalidator.invalidate(
        {unwatched.target(), FamilyTarget{QStringLiteral("a:p:s/item")}, unwatched.target()}));
    ASSERT_TRUE(done->done);
    done->value();
    const QString keyFailure = QStringLiteral("Invalidator.invalidate: failed to invalidate KeyTarget(") +
                               unwatched.canonical() + QStringLiteral("): key store broken");
    EXPECT_EQ(log.lines(),
              (QStringList{keyFailure,
                           QStringLiteral("Invalidator.invalidate: failed to clear the a:p:s/item family: family store broken"),
                           keyFailure}));
    // The family's watcher was refetched even though clearing the family had failed.
    EXPECT_EQ(journal, (QStringList{"a:p:s/item start @0", "a:p:s/item end @0"}));
}

// The source is the part of the family before the slash. Both "a:p:s" watchers share a sequence
// and take 10 + 10 s, while "b:p:s" takes 5 s and "loose", which has no slash, takes 1 s on its
// own. Run side by side they end at 20 s; in a single row they would need 26 s.
TEST_F(InvalidatorTest, InvalidateAllRunsOneSequencePerSourceAtTheSameTime) {
    const auto a1 = key(QStringLiteral("a:p:s/item"));
    const auto b = key(QStringLiteral("b:p:s/item"));
    const auto a2 = key(QStringLiteral("a:p:s/children"));
    const auto noSource = key(QStringLiteral("loose"));
    add(a1);
    add(b, Outcome::accept, 5s);
    add(a2);
    add(noSource, Outcome::fail, 1s);
    // Clearing the log fails here as well, which must not keep the refetches from starting.
    fetchLog->failAll = true;

    test::LogCapture log;
    auto done = startTask(invalidator.invalidateAll());
    clock.advance(10s);
    EXPECT_FALSE(done->done);
    clock.advance(10s);
    ASSERT_TRUE(done->done);
    done->value();

    // The second "a:p:s" watcher was registered before "loose" but starts only at 10 s, since it
    // waits for its own source's first watcher.
    EXPECT_EQ(journal, (QStringList{"a:p:s/item start @0", "b:p:s/item start @0", "loose start @0", "loose end @1",
                                    "b:p:s/item end @5", "a:p:s/item end @10", "a:p:s/children start @10",
                                    "a:p:s/children end @20"}));
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("Invalidator.invalidateAll: failed to clear the fetch log: store broken"),
                           QStringLiteral("Invalidator.invalidateAll: failed to refetch ") + noSource.canonical() +
                               QStringLiteral(": boom")}));
}

TEST_F(InvalidatorTest, InvalidateAllClearsTheLogAndTheKeysOfDecliningWatchers) {
    const auto accepting = key(QStringLiteral("a:p:s/item"));
    const auto declining = key(QStringLiteral("a:p:s/children"));
    add(accepting, Outcome::accept, 0s);
    add(declining, Outcome::decline);
    const auto unwatched = key(QStringLiteral("b:p:s/item"));
    startTask(fetchLog->record(unwatched, clock.now()));
    auto done = startTask(invalidator.invalidateAll());
    ASSERT_TRUE(done->done);
    EXPECT_FALSE(logged(unwatched));
    EXPECT_FALSE(logged(declining));
    // Three entries: start and end of the accepting watcher, and the single line of the declining
    // one.
    EXPECT_EQ(journal.size(), 3);
}

// Registering a key again replaces its watcher but keeps its place, so the replacement comes
// before the other watcher although it was registered last.
TEST(WatcherRegistry, UnregistersOnlyTheVeryWatcherAndKeepsFirstPositions) {
    FakeClock clock;
    QStringList journal;
    WatcherRegistry registry;
    const auto first = key(QStringLiteral("a:p:s/item"));
    const auto second = key(QStringLiteral("a:p:s/items"));
    auto old = std::make_shared<ScriptedWatcher>(first, clock, journal);
    auto other = std::make_shared<ScriptedWatcher>(second, clock, journal);
    auto replacement = std::make_shared<ScriptedWatcher>(first, clock, journal);
    registry.registerWatcher(first, old);
    registry.registerWatcher(second, other);
    registry.registerWatcher(first, replacement);

    std::vector<WatcherRegistry::WatcherPtr> inOrder{replacement, other};
    EXPECT_EQ(registry.watchers(), inOrder);
    // The family is matched as a whole: "a:p:s/items" is not part of "a:p:s/item".
    EXPECT_EQ(registry.family(QStringLiteral("a:p:s/item")), std::vector<WatcherRegistry::WatcherPtr>{replacement});

    registry.unregister(first, old.get());  // the disposed predecessor must not remove its successor
    EXPECT_EQ(registry.lookup(first), replacement);
    registry.unregister(first, replacement.get());
    EXPECT_EQ(registry.lookup(first), nullptr);
    EXPECT_EQ(registry.watchers(), std::vector<WatcherRegistry::WatcherPtr>{other});
}

// Listeners are told only about real changes: the repeated publish leaves the count at 1, and the
// two clears together raise it only to 2.
TEST(FreshnessRegistry, ReplacesTheMapOnlyOnChangeAndNothingOnceDisposed) {
    auto container = std::make_unique<ProviderContainer>();
    int changes = 0;
    auto sub = container->listen(freshnessRegistryProvider, [&](const auto&, const auto&) { ++changes; });
    auto registry = container->notifier(freshnessRegistryProvider);
    const auto k = key(QStringLiteral("a:p:s/item"));
    const Freshness fresh{QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), false, false, false, true};

    registry->publish(k, fresh);
    registry->publish(k, fresh);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(container->read(freshnessRegistryProvider).value(k), fresh);
    registry->clear(k);
    registry->clear(k);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(container->read(freshnessRegistryProvider).isEmpty());

    sub.close();
    container.reset();
    registry->publish(k, fresh);  // disposed: ignored, no throw
    registry->clear(k);
}

}  // namespace
}  // namespace tavro
