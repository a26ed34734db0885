/*
 * Drives watchers by hand through two levers: nextTurn() runs the start step, which shows what is
 * cached and begins a fetch, and advancing the fake clock by five seconds ends that fetch. What a
 * watcher sends and publishes is collected in the fixture's lists and compared after each lever.
 * Seeds, the cache and the encoder have to be set before watch(), which copies them into the
 * watcher. The last two tests run the same cycle through a provider container, where building and
 * disposing the provider create and close the watcher.
 */
#include "player/core/queries/invalidator.h"
#include "player/core/queries/source_watcher.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::startTask;

// The answers are texts, cached as {"text": ...}.
Json encodeText(const QString& text) {
    return Json{{"text", text.toStdString()}};
}
QString decodeText(const Json& data) {
    // The throw stands for an entry of the wrong shape: the watcher treats an exception from its
    // decoder as an unreadable entry and drops it.
    if (auto text = jsonText(data, "text")) return *text;
    throw std::runtime_error("not a text answer");
}

// Runs the events already pending, among them the resumption of a watcher's start step. Fake time
// stands still, so a fetch begun here stays in flight.
void nextTurn() {
    QCoreApplication::processEvents();
}

// The media source's side of one query: each fetch takes `delay` of fake time
// and gives the next scripted answer, or fails when the script says so.
class ScriptedQuery {
public:
    explicit ScriptedQuery(FakeClock& clock) : clock_(clock) {}

    ScriptedQuery& answer(QString text) {
        script_.push_back(std::move(text));
        return *this;
    }
    ScriptedQuery& fail() {
        script_.push_back(std::nullopt);
        return *this;
    }
    int calls() const { return calls_; }
    std::chrono::milliseconds delay = 5s;

    QCoro::Task<QString> fetch() {
        ++calls_;
        // The outcome is taken from the script before the delay, so outcomes follow the order of
        // the calls, not the order in which they end. An empty script counts as a failure.
        std::optional<QString> outcome;
        if (!script_.empty()) {
            outcome = script_.front();
            script_.pop_front();
        }
        co_await clock_.sleep(delay);
        if (!outcome) throw std::runtime_error("server down");
        co_return *outcome;
    }

private:
    FakeClock& clock_;
    std::deque<std::optional<QString>> script_;
    int calls_ = 0;
};

// A cache whose writes fail.
class ReadOnlyCache : public InMemorySourceCache {
public:
    // The co_return after the throw is what makes this a coroutine, so the error travels in the
    // task and surfaces where the write is awaited.
    QCoro::Task<void> write(QueryKey, Json, QDateTime) override {
        throw std::runtime_error("disk full");
        co_return;
    }
};

class SourceWatcherTest : public ::testing::Test {
protected:
    using Watcher = SourceWatcher<QString>;

    // Subscribing after create() misses nothing, because the start step waits for a later turn. A
    // second call in one test replaces the subscription, which cancels the first watcher's
    // listener; that watcher's freshness would still be appended to the same list.
    std::shared_ptr<Watcher> watch(Watcher::CanRefetch canRefetch = {}) {
        auto watcher = Watcher::create({
            .key = key,
            .decode = decodeText,
            .encode = encode,
            .fetch = [query = query] { return query->fetch(); },
            .canRefetch = std::move(canRefetch),
            .onFreshness = [this](const Freshness& f) { freshness.push_back(f); },
            .cache = cache,
            .fetchLog = fetchLog,
            .clock = &clock,
        });
        subscription = watcher->stream().listen({
            .onData = [this](const QString& text) { received << text; },
            .onError = [this](std::exception_ptr e) { errors << describeException(e); },
        });
        return watcher;
    }
    void seedCache(const QString& text, const QDateTime& at) { startTask(cache->write(key, encodeText(text), at)); }
    void seedLog(const QDateTime& at) { startTask(fetchLog->record(key, at)); }
    std::optional<QString> cachedText() const {
        auto entry = cache->read(key);
        return entry ? std::optional(decodeText(entry->data)) : std::nullopt;
    }
    static Freshness fresh(std::optional<QDateTime> at, bool refreshing, bool failed, bool stale, bool hasData) {
        return Freshness{std::move(at), refreshing, failed, stale, hasData};
    }

    // Declared before the scripted query, which keeps a reference to it and so has to be destroyed
    // first.
    FakeClock clock;
    QueryKey key = SourceKeys::libraries(SourceId{QStringLiteral("a:p:s")});
    std::shared_ptr<ScriptedQuery> query = std::make_shared<ScriptedQuery>(clock);
    std::shared_ptr<SourceCache> cache = std::make_shared<InMemorySourceCache>();
    std::shared_ptr<FetchLog> fetchLog = std::make_shared<InMemoryFetchLog>();
    Watcher::Encode encode = encodeText;
    QStringList received;
    QStringList errors;
    std::vector<Freshness> freshness;
    // Declared last and so destroyed first: the listener captures the fixture and is cancelled
    // before the lists it writes to are gone.
    WatcherStream<QString>::Subscription subscription;
};

TEST_F(SourceWatcherTest, ShowsTheCachedAnswerFirstThenTheFreshOneAndStoresIt) {
    const QDateTime before = clock.now().addSecs(-60);
    seedCache(QStringLiteral("old"), before);
    seedLog(before);
    query->answer(QStringLiteral("new"));
    auto watcher = watch();
    EXPECT_TRUE(received.isEmpty());  // nothing before the start step's turn

    nextTurn();
    EXPECT_EQ(received, QStringList{"old"});
    // The start step marks the data as present before it begins the fetch, so the first freshness
    // published already says refreshing. An age of 60 seconds lies within the stale window.
    EXPECT_EQ(freshness, std::vector{fresh(before, true, false, false, true)});

    clock.advance(5s);
    const QDateTime fetchedAt = clock.now();
    EXPECT_EQ(received, (QStringList{"old", "new"}));
    EXPECT_EQ(freshness.back(), fresh(fetchedAt, false, false, false, true));
    EXPECT_EQ(cachedText(), QStringLiteral("new"));
    EXPECT_EQ(cache->read(key)->at, fetchedAt);
    // The cache entry and the log carry the same time, read once when the answer arrived.
    EXPECT_EQ(fetchLog->lastFetchedAt(key), fetchedAt);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SourceWatcherTest, AnInvalidatedQueryWaitsForTheFetchAndFallsBackToTheCacheOnFailure) {
    const QDateTime before = clock.now().addSecs(-600);
    seedCache(QStringLiteral("old"), before);  // no fetch-log time: invalidated
    query->fail();
    auto watcher = watch();
    nextTurn();
    EXPECT_TRUE(received.isEmpty());
    // The watcher asks for refreshing here, but that flag is withheld while there is no data to
    // refresh. A missing time counts as stale.
    EXPECT_EQ(freshness, std::vector{fresh(std::nullopt, false, false, true, false)});

    clock.advance(5s);
    EXPECT_EQ(received, QStringList{"old"});
    // The published time is the cached entry's own, as the log has none. It is now 600 + 5 = 605
    // seconds old, beyond the window, hence stale as well as failed.
    EXPECT_EQ(freshness.back(), fresh(before, false, true, true, true));
    EXPECT_TRUE(errors.isEmpty());
    // Showing the fallback records no fetch, so the query remains invalidated and a later watcher
    // would again wait for its fetch.
    EXPECT_FALSE(fetchLog->lastFetchedAt(key));
}

TEST_F(SourceWatcherTest, WithoutAnythingCachedAFailureReachesTheStream) {
    query->fail();
    auto watcher = watch();
    nextTurn();
    clock.advance(5s);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(errors, QStringList{"server down"});
    // The failed flag stays false because it, too, needs data on screen; the error itself went to
    // the stream.
    EXPECT_EQ(freshness.back(), fresh(std::nullopt, false, false, true, false));
}

TEST_F(SourceWatcherTest, AFailedRefetchKeepsTheShownAnswerAndReportsIt) {
    query->answer(QStringLiteral("v1")).fail();
    auto watcher = watch();
    nextTurn();
    clock.advance(5s);
    const QDateTime firstFetch = clock.now();
    auto refetch = startTask(watcher->refetch());
    // With the watcher ready and no fetch in flight, refetch() starts one within the call, so the
    // refreshing state is visible before time moves.
    EXPECT_EQ(freshness.back(), fresh(firstFetch, true, false, false, true));
    clock.advance(5s);
    ASSERT_TRUE(refetch->done);
    EXPECT_EQ(received, QStringList{"v1"});
    EXPECT_TRUE(errors.isEmpty());
    // The time comes from the fetch log and is still that of the first fetch, now 5 seconds old,
    // so the answer is marked failed but not stale.
    EXPECT_EQ(freshness.back(), fresh(firstFetch, false, true, false, true));
    EXPECT_EQ(cachedText(), QStringLiteral("v1"));
}

TEST_F(SourceWatcherTest, AnUnreadableCachedEntryIsLoggedDroppedAndNotShown) {
    startTask(cache->write(key, Json::array({1, 2}), clock.now()));
    // The log time makes the start step read the cache at once. Without it the bad entry would be
    // found later, when the failed fetch looks for a fallback.
    seedLog(clock.now());
    query->fail();
    test::LogCapture log;
    auto watcher = watch();
    nextTurn();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(cache->read(key));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SourceWatcher] dropping unreadable ") + key.canonical() +
                                       QStringLiteral(": not a text answer")});
    clock.advance(5s);
    // The entry was dropped on the earlier turn, so the failure finds no fallback and reaches the
    // listener.
    EXPECT_EQ(errors, QStringList{"server down"});
}

TEST_F(SourceWatcherTest, RefetchesDuringOneFetchCauseExactlyOneMoreFetch) {
    query->answer(QStringLiteral("v1")).answer(QStringLiteral("v2")).answer(QStringLiteral("v3"));
    auto watcher = watch();
    // Ready completes before the start step asks for a fetch, so this call resumes with none in
    // flight and shares the first one. Had it been queued instead, it would still be waiting when
    // that fetch ends at 5 seconds.
    auto early = startTask(watcher->refetch());  // waits for ready, then joins the first fetch
    nextTurn();
    std::vector<std::shared_ptr<test::TaskProbe<void>>> during;
    // These find a fetch in flight, so the first creates the queued step and the other two wait on
    // the same one.
    for (int i = 0; i < 3; ++i) during.push_back(startTask(watcher->refetch()));
    EXPECT_EQ(query->calls(), 1);

    clock.advance(5s);
    EXPECT_TRUE(early->done);
    // The end of the first fetch starts the queued one straight away, but the three callers wait
    // for that second fetch, since the first began before they asked.
    EXPECT_EQ(query->calls(), 2);
    for (const auto& probe : during) EXPECT_FALSE(probe->done);
    clock.advance(5s);
    for (const auto& probe : during) EXPECT_TRUE(probe->done);
    EXPECT_EQ(query->calls(), 2);
    // The scripted v3 stays unused: a fetch per caller would have consumed it.
    EXPECT_EQ(received, (QStringList{"v1", "v2"}));
}

TEST_F(SourceWatcherTest, ADecliningWatcherFetchesNothingAndItsKeyIsClearedByInvalidation) {
    query->answer(QStringLiteral("v1"));
    auto registry = std::make_shared<WatcherRegistry>();
    // The refusal is asked for in refetchAutomatically(), not in the start step, so the first
    // fetch still runs and fills the log.
    auto watcher = watch([] { return false; });
    registry->registerWatcher(key, watcher);
    nextTurn();
    clock.advance(5s);
    ASSERT_TRUE(fetchLog->lastFetchedAt(key));

    auto declined = startTask(watcher->refetchAutomatically());
    ASSERT_TRUE(declined->done);
    EXPECT_FALSE(declined->value());
    Invalidator invalidator(registry, fetchLog);
    auto done = startTask(invalidator.invalidate({key.target()}));
    ASSERT_TRUE(done->done);
    EXPECT_EQ(query->calls(), 1);
    // As the watcher declined, no fetch has written a new time after the clearing. The next
    // watcher of the key will hold back the cached answer until its fetch ends.
    EXPECT_FALSE(fetchLog->lastFetchedAt(key));
}

TEST_F(SourceWatcherTest, InvalidationSendsAnAnswerAgainOnlyWhenItChanged) {
    // One outcome per fetch: the first load, a refetch with an equal answer, and one with a
    // changed answer.
    query->answer(QStringLiteral("v1")).answer(QStringLiteral("v1")).answer(QStringLiteral("v2"));
    auto registry = std::make_shared<WatcherRegistry>();
    auto watcher = watch();
    registry->registerWatcher(key, watcher);
    Invalidator invalidator(registry, fetchLog);
    nextTurn();
    clock.advance(5s);
    const auto libraries = SourceKeys::family(SourceId{QStringLiteral("a:p:s")}, QStringLiteral("libraries"));

    auto same = startTask(invalidator.invalidate({libraries}));
    // The time is already gone while the refetch is running; a failure now would leave the query
    // invalidated.
    EXPECT_FALSE(fetchLog->lastFetchedAt(key));
    clock.advance(5s);
    ASSERT_TRUE(same->done);
    EXPECT_EQ(received, QStringList{"v1"});
    // An unchanged answer is withheld from listeners but still stored and recorded, otherwise the
    // query would stay invalidated.
    EXPECT_EQ(fetchLog->lastFetchedAt(key), clock.now());

    auto changed = startTask(invalidator.invalidate({libraries}));
    clock.advance(5s);
    ASSERT_TRUE(changed->done);
    EXPECT_EQ(received, (QStringList{"v1", "v2"}));
    EXPECT_EQ(query->calls(), 3);
}

TEST_F(SourceWatcherTest, AnAnswerThatEndsAfterCloseSendsPublishesAndStoresNothing) {
    query->answer(QStringLiteral("late"));
    auto watcher = watch();
    nextTurn();
    const auto published = freshness.size();
    // This call waits for either its queued step or the close signal, whichever comes first.
    auto waiting = startTask(watcher->refetch());  // queued behind the running fetch
    bool streamDone = false;
    auto doneSub = watcher->stream().listen({.onDone = [&] { streamDone = true; }});
    watcher->close();
    EXPECT_TRUE(waiting->done);  // a closed watcher never blocks a refetch
    EXPECT_TRUE(streamDone);
    // The running fetch is not cancelled. It ends here, the fetch step sees the watcher closed and
    // returns, and the queued step is completed without a fetch, which keeps the count at 1.
    clock.advance(5s);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(freshness.size(), published);
    EXPECT_FALSE(cache->read(key));
    EXPECT_FALSE(fetchLog->lastFetchedAt(key));
    EXPECT_EQ(query->calls(), 1);
    // With no refusal given this goes on to refetch(), which returns at its first check for a
    // closed watcher.
    auto afterClose = startTask(watcher->refetchAutomatically());
    ASSERT_TRUE(afterClose->done);
    EXPECT_EQ(query->calls(), 1);
}

TEST_F(SourceWatcherTest, EncodingAndStoringFailuresAreLoggedAndTheAnswerStaysShown) {
    cache = std::make_shared<ReadOnlyCache>();
    const QDateTime before = clock.now().addSecs(-10);
    seedLog(before);
    query->answer(QStringLiteral("v1")).answer(QStringLiteral("v1"));
    // One answer meets this encoder three times: before the comparison (logged as an encoding
    // failure), while sending (swallowed, leaving nothing to compare with) and before the write
    // (logged as a storing failure). Hence two log lines.
    encode = [](const QString&) -> Json { throw std::runtime_error("no codec"); };
    test::LogCapture log;
    auto watcher = watch();
    nextTurn();
    clock.advance(5s);
    EXPECT_EQ(received, QStringList{"v1"});
    // Recording comes after the write in the same try block, so a failed store leaves the log
    // untouched.
    EXPECT_EQ(fetchLog->lastFetchedAt(key), before);  // the older time stays
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("[SourceWatcher] could not encode ") + key.canonical() + ": no codec",
                           QStringLiteral("[SourceWatcher] could not store ") + key.canonical() + ": no codec"}));
    // Without an encoded form the answer cannot be compared, so it is sent again.
    auto refetch = startTask(watcher->refetch());
    clock.advance(5s);
    EXPECT_EQ(received, (QStringList{"v1", "v1"}));

    // The first watcher keeps its own copy of the failing encoder; this one affects the next
    // watch(). Encoding now works, so the cache's write is reached and is what fails.
    encode = encodeText;
    query->answer(QStringLiteral("v2"));
    auto stored = watch();
    nextTurn();
    clock.advance(5s);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[SourceWatcher] could not store ") + key.canonical() +
                                              ": disk full"));
}

TEST_F(SourceWatcherTest, StaleOnlyWhenOlderThanTheWindow) {
    struct Case {
        int ageSeconds;
        bool stale;
    };
    // The age has to exceed the window: 300 seconds gives 300000 ms, equal to the limit and not
    // stale, while 301 gives 301000 ms and is. Time does not move between seeding and publishing,
    // so the ages are exact.
    for (const auto& c : {Case{300, false}, Case{301, true}}) {
        freshness.clear();
        // A new log for each case keeps the time of the case before out of it.
        fetchLog = std::make_shared<InMemoryFetchLog>();
        seedLog(clock.now().addSecs(-c.ageSeconds));
        auto watcher = watch();
        nextTurn();
        ASSERT_EQ(freshness.size(), 1u);
        EXPECT_EQ(freshness.front().isStale, c.stale) << c.ageSeconds;
        watcher->close();
    }
}

// A screen's provider as screens write it: one watcher per query.
const Provider<std::shared_ptr<ScriptedQuery>> scriptedQueryProvider{
    "scriptedQueryProvider", [](Ref) -> std::shared_ptr<ScriptedQuery> { throw std::logic_error("overridden"); }};

QueryKey keyOf(const QString& library) {
    return SourceKeys::collectionItems(SourceId{QStringLiteral("a:p:s")}, library);
}

const ProviderFamily<StreamProvider<QString>, QString> answerProvider{
    "answerProvider",
    [](Ref ref, StreamEmitter<QString> emit, QString id) {
        auto query = ref.watch(scriptedQueryProvider);
        auto watcher = createSourceWatcher<QString>(
            ref, decodeText, encodeText, [query] { return query->fetch(); }, keyOf(id));
        // Still inside the build, hence before the watcher's start step: the provider is
        // subscribed in time for a cached answer.
        emitSourceWatcher(ref, emit, watcher);
    },
    {.autoDispose = true}};

TEST(SourceWatcherProvider, OwnsOneRegisteredWatcherAndClearsItsFreshnessWhenGone) {
    FakeClock clock;
    auto query = std::make_shared<ScriptedQuery>(clock);
    // The three outcomes go to the first build, the invalidation and the rebuilt watcher, in that
    // order.
    query->answer(QStringLiteral("v1")).answer(QStringLiteral("v2")).fail();
    // The watcher takes its clock from this provider, so its fetch times and the scripted delays
    // run on the same fake time.
    ProviderContainer container({clockProvider.overrideWithValue(&clock),
                                 scriptedQueryProvider.overrideWithValue(query)});
    const auto key = keyOf(QStringLiteral("x"));
    auto registry = container.read(watcherRegistryProvider);
    auto freshnessOf = [&]() { return container.read(freshnessRegistryProvider).value(key); };

    auto sub = container.listen(answerProvider(QStringLiteral("x")), [](const auto&, const auto&) {});
    EXPECT_TRUE(sub.read().isLoading());
    auto first = registry->lookup(key);
    ASSERT_NE(first, nullptr);
    nextTurn();
    clock.advance(5s);
    EXPECT_EQ(sub.read().value(), QStringLiteral("v1"));
    EXPECT_EQ(freshnessOf(), (Freshness{clock.now(), false, false, false, true}));

    // Invalidation through the system's invalidator reaches the provider.
    auto invalidated = startTask(container.read(invalidatorProvider)->invalidate({key.target()}));
    clock.advance(5s);
    ASSERT_TRUE(invalidated->done);
    EXPECT_EQ(sub.read().value(), QStringLiteral("v2"));

    // Rebuilt at once for the same key: a new watcher, and the freshness stays.
    container.invalidate(answerProvider(QStringLiteral("x")));
    EXPECT_TRUE(sub.read().hasValue());
    auto second = registry->lookup(key);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The clearing scheduled when the first watcher was disposed runs on this turn. It finds the
    // second one registered under the key and leaves the freshness alone.
    nextTurn();
    EXPECT_TRUE(container.read(freshnessRegistryProvider).contains(key));
    clock.advance(5s);  // the rebuilt watcher's fetch fails: nothing cached is lost
    EXPECT_EQ(sub.read().value(), QStringLiteral("v2"));
    // The flag needs data, which the new watcher got from the cache: the v2 fetch had stored its
    // answer and recorded its time.
    EXPECT_TRUE(freshnessOf().refreshFailed);

    sub.close();  // nobody watches: disposed
    EXPECT_EQ(registry->lookup(key), nullptr);
    // Unregistering happens during disposal, clearing one turn later, so the freshness outlives
    // the watcher until then.
    EXPECT_TRUE(container.read(freshnessRegistryProvider).contains(key));
    nextTurn();
    EXPECT_FALSE(container.read(freshnessRegistryProvider).contains(key));
}

TEST(SourceWatcherProvider, AFailureWithNothingToShowBecomesTheProvidersError) {
    FakeClock clock;
    auto query = std::make_shared<ScriptedQuery>(clock);
    query->fail();
    ProviderContainer container({clockProvider.overrideWithValue(&clock),
                                 scriptedQueryProvider.overrideWithValue(query)});
    // Holding the subscription keeps the auto-disposed provider, and with it the watcher, alive
    // until the fetch has failed.
    auto sub = container.listen(answerProvider(QStringLiteral("y")), [](const auto&, const auto&) {});
    nextTurn();
    clock.advance(5s);
    EXPECT_EQ(sub.read().errorText(), QStringLiteral("server down"));
}

}  // namespace
}  // namespace tavro
