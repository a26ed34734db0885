/*
 * Drives the registry through a real provider container whose store, secret storage, cache,
 * cleanup hooks and clock are test doubles or in-memory versions. Operations are started as tasks
 * and move forward only as the fake clock is stepped, so a test can queue several at once and then
 * let them run. Results are checked in three places: the published snapshot, the store beneath it,
 * and the list of cleanup calls. The doubles belong to the fixture and outlive a container, so a
 * test can fill the store first and then build a new registry on top of it.
 */
#include "player/core/sources/source_registry.h"

#include "player/core/sources/sources_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/json/json.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tavro {
namespace {

using test::testRecord;

// The persistent store with a delay before every write, so that operations
// issued together really overlap in time.
class SlowStore : public PersistentSourceStore {
public:
    // The box is handed on to the base store, while the timer factory is kept as a reference and
    // so must outlive the store.
    SlowStore(std::shared_ptr<Box> box, TimerFactory& timers) : PersistentSourceStore(std::move(box)), timers_(timers) {}
    QCoro::Task<void> putAccount(SourceAccountRecord record) override {
        // Counted when the call starts, before the delay. Only putAccount and setAllServers are
        // counted, so an unchanged total says nothing about other store calls such as setActive.
        ++writes;
        co_await timers_.sleep(10ms);
        co_await PersistentSourceStore::putAccount(record);
    }
    // Takes 5 ms against the 10 ms of putAccount. If operations ran side by side, a choice issued
    // just after an account write would reach the store first, and the burst test would notice.
    QCoro::Task<void> setAllServers(AllServersChoices choices) override {
        ++writes;
        co_await timers_.sleep(5ms);
        co_await PersistentSourceStore::setAllServers(choices);
    }
    int writes = 0;

private:
    TimerFactory& timers_;
};

// Logs each cleanup hook as a short text in one shared list, so a test can compare which hooks
// ran, for which account and in what order, with a single equality check.
class RecordingCleanup : public AccountCleanup {
public:
    explicit RecordingCleanup(TimerFactory& timers) : timers_(timers) {}
    QCoro::Task<void> forgetPeerFiles(QString id) override {
        calls << QStringLiteral("peers ") + id;
        co_return;
    }
    QCoro::Task<void> dropFilesIndex(QString id) override {
        calls << QStringLiteral("index ") + id;
        co_return;
    }
    QCoro::Task<void> closeRemovedFilesAccount(QString id) override {
        calls << QStringLiteral("smb ") + id;
        co_return;
    }
    QCoro::Task<void> deleteCollectionSyncFor(QStringList ids, bool legacy) override {
        // The ids are joined into one entry, so a call covering several sources still counts as
        // one call. The suffix records the flag: one id with the flag set gives "sync ab:owner:s1
        // legacy".
        calls << QStringLiteral("sync ") + ids.join(u',') + (legacy ? QStringLiteral(" legacy") : QString());
        co_return;
    }
    QCoro::Task<std::shared_ptr<AccountDownloads>> downloadService() override {
        calls << QStringLiteral("downloads?");
        // One hour is far beyond the registry's downloadLookupTimeout of 5 seconds, so the caller
        // has to give up by itself. The entry is logged before the wait, which shows that the
        // lookup was at least tried.
        co_await timers_.sleep(1h);  // never ready in time
        co_return std::shared_ptr<AccountDownloads>();
    }
    QStringList calls;

private:
    TimerFactory& timers_;
};

// Holds the doubles and one container. Tests reach the registry through registry() and look at its
// state through published(), which calls value() and so needs a finished load.
class SourceRegistry : public ::testing::Test {
protected:
    SourceRegistry() { rebuild(false); }

    // Replaces the container but keeps store, secrets, cache, cleanup and clock. The new registry
    // therefore loads whatever earlier steps left in the store, here optionally as the web build.
    void rebuild(bool web) {
        container.reset();
        std::vector<Override> overrides{
            sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
            sourceSecretsProvider.overrideWithValue(secrets),
            accountCleanupProvider.overrideWithValue(std::static_pointer_cast<AccountCleanup>(cleanup)),
            timerFactoryProvider.overrideWithValue(&clock),
            sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(cache)),
            isWebProvider.overrideWithValue(web),
        };
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        // The listener does nothing; it is there to hold a subscription on the registry for as
        // long as the container is in use.
        sub = std::make_unique<ProviderSubscription<AsyncValue<SourceSnapshot>>>(
            container->listen(sourceRecordsProvider, [](const auto&, const auto&) {}));
        // Lets the first load run before the test body looks at the snapshot.
        clock.advance(1ms);
    }
    std::shared_ptr<SourceRecordsNotifier> registry() { return container->notifier(sourceRecordsProvider); }
    SourceSnapshot published() { return container->read(sourceRecordsProvider).value(); }
    template <typename T>
    void finish(const std::shared_ptr<test::TaskProbe<T>>& probe) {
        // Steps at most 1000 times 10 ms, which is 10 seconds of fake time. That covers the
        // delayed writes and the 5 second download lookup, but not the one hour sleep. A task that
        // is already done does not move the clock.
        for (int i = 0; i < 1000 && !probe->done; ++i) clock.advance(10ms);
        // Checks only that the task ended; a failed task counts as done too, so call value() or
        // failed() where the outcome matters. A fatal assertion leaves this helper only, and the
        // test body carries on after it.
        ASSERT_TRUE(probe->done);
    }

    // The clock comes first because store and cleanup are built with a reference to it, and
    // members are destroyed in reverse order, so it also outlives them.
    FakeClock clock;
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("source_accounts"));
    std::shared_ptr<SlowStore> store = std::make_shared<SlowStore>(box, clock);
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<SourceSecrets> secrets = std::make_shared<SourceSecrets>(NativeAuthStorage(platform));
    std::shared_ptr<RecordingCleanup> cleanup = std::make_shared<RecordingCleanup>(clock);
    std::shared_ptr<InMemorySourceCache> cache = std::make_shared<InMemorySourceCache>();
    std::unique_ptr<ProviderContainer> container;
    // Declared after the container so that on teardown the subscription goes first.
    std::unique_ptr<ProviderSubscription<AsyncValue<SourceSnapshot>>> sub;
};

// Turns a snapshot into text covering records, active source and "All servers" choices, so two
// snapshots can be compared in one step and a mismatch prints readable. A missing active source is
// shown as "-".
std::string describe(const SourceSnapshot& s) {
    Json json = Json::array();
    for (const auto& r : s.records) json.push_back(r.toJson());
    Json choices = Json::object();
    for (const auto& [id, on] : s.allServers) choices[id.value.toStdString()] = on;
    return dumpJson(json) + (s.active ? s.active->value.toStdString() : "-") + dumpJson(choices);
}

// All nine operations are issued before the clock moves, so the first is still in its 10 ms delay
// while the rest queue up. The expected end state can only come from running them in call order.
TEST_F(SourceRegistry, ABurstOfEditsRunsInCallOrderAndEndsWithTheStoreEqualToTheSnapshot) {
    const SourceAccountRecord::LockMap locked{{QStringLiteral("s1"), SourceLock::locked}};
    auto r = registry();
    std::vector<std::shared_ptr<test::TaskProbe<void>>> ops;
    ops.push_back(test::startTask(r->putAccount(testRecord(QStringLiteral("a"), SourceKind::plex, 5, {QStringLiteral("s1")}, locked))));
    // Issued before the first write finished: must still see it as existing.
    ops.push_back(test::startTask(r->putAccount(testRecord(QStringLiteral("a"), SourceKind::plex, 5, {QStringLiteral("s1"), QStringLiteral("s2")}))));
    // The second argument is replaceOnly. Account b was never stored, so this one fails, and the
    // six operations behind it must still run.
    ops.push_back(test::startTask(r->putAccount(testRecord(QStringLiteral("b"), SourceKind::jellyfin, 1), true)));
    ops.push_back(test::startTask(r->setIncludedInAllServers(SourceId{QStringLiteral("a:owner:s1")}, false)));
    // Server s2 enters account a only with the second put, so this lock relies on that put having
    // been completed first.
    ops.push_back(test::startTask(r->setServerLock(QStringLiteral("a"), QStringLiteral("s2"), SourceLock::hidden)));
    ops.push_back(test::startTask(r->markNeedsReauth(QStringLiteral("a"))));
    ops.push_back(test::startTask(r->setActive(SourceId{QStringLiteral("a:owner:s2")})));
    ops.push_back(test::startTask(r->setIncludedInAllServers(SourceId{QStringLiteral("a:owner:s2")}, true)));
    // Second choice for s1, after false above and after s2 was added. The list goes from s1 false,
    // to s1 false and s2 true, to s1 true and s2 true: the entry is changed in place and not moved
    // to the end.
    ops.push_back(test::startTask(r->setIncludedInAllServers(SourceId{QStringLiteral("a:owner:s1")}, true)));
    for (auto& op : ops) finish(op);

    EXPECT_THROW(ops[2]->value(), std::logic_error);  // b did not exist: nothing written
    const auto& snapshot = published();
    // Compares with a direct read of the store, so a snapshot that was patched in memory but not
    // written would show up here.
    EXPECT_EQ(describe(snapshot), describe(store->loadNow()));
    ASSERT_EQ(snapshot.records.size(), 1u);
    const auto& a = snapshot.records[0];
    EXPECT_EQ(a.lockOf(QStringLiteral("s1")), SourceLock::locked);  // kept by the re-save
    EXPECT_EQ(a.lockOf(QStringLiteral("s2")), SourceLock::hidden);
    EXPECT_TRUE(a.account().needsReauth);
    EXPECT_EQ(snapshot.active, SourceId{QStringLiteral("a:owner:s2")});
    ASSERT_EQ(snapshot.allServers.size(), 2u);
    EXPECT_EQ(snapshot.allServers[0], std::make_pair(SourceId{QStringLiteral("a:owner:s1")}, true));  // kept its place
}

// Three saves of one account: s1 locked and s2 hidden, then s1 and s3 without locks, then s1
// hidden. The stored lock fills in where the new record has none, and gives way where it has one.
TEST_F(SourceRegistry, ReSavingKeepsLocksOfServersThatStillExistAndTheNewRecordsLocksWin) {
    auto r = registry();
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("a"), SourceKind::plex, 1, {QStringLiteral("s1"), QStringLiteral("s2")},
                                                    {{QStringLiteral("s1"), SourceLock::locked}, {QStringLiteral("s2"), SourceLock::hidden}}))));
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("a"), SourceKind::plex, 1, {QStringLiteral("s1"), QStringLiteral("s3")}))));
    auto locks = published().records[0].serverLocks();
    // The lock of s2 is gone together with its server, and s3 starts without one. Comparing the
    // whole map catches leftovers that lockOf on a single server would miss.
    EXPECT_EQ(locks, (SourceAccountRecord::LockMap{{QStringLiteral("s1"), SourceLock::locked}}));
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("a"), SourceKind::plex, 1, {QStringLiteral("s1"), QStringLiteral("s3")},
                                                    {{QStringLiteral("s1"), SourceLock::hidden}}))));
    EXPECT_EQ(published().records[0].lockOf(QStringLiteral("s1")), SourceLock::hidden);
}

TEST_F(SourceRegistry, AFailedOperationDoesNotBlockTheChainAndNoOpsWriteNothing) {
    auto r = registry();
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("a")))));
    auto failing = test::startTask(r->updateRecord(QStringLiteral("a"), [](SourceAccountRecord) -> QCoro::Task<std::optional<SourceAccountRecord>> {
        throw std::runtime_error("transform failed");
        // Not reached, but the co_return makes the lambda a coroutine. The exception thus ends up
        // in the returned task instead of leaving the call that creates it.
        co_return std::nullopt;
    }));
    // Issued without first waiting for the failing task. Only this one is stepped to its end, and
    // since the chain runs in order the failing one must be over by then too.
    auto mark = test::startTask(r->markNeedsReauth(QStringLiteral("a")));
    finish(mark);
    EXPECT_TRUE(failing->failed());
    EXPECT_TRUE(published().records[0].account().needsReauth);

    // Baseline for the calls below: a mark that is already set, two calls on an unknown account
    // and a transform that answers nothing must leave this count as it is.
    const int writes = store->writes;
    finish(test::startTask(r->markNeedsReauth(QStringLiteral("a"))));
    finish(test::startTask(r->markNeedsReauth(QStringLiteral("missing"))));
    finish(test::startTask(r->setServerLock(QStringLiteral("missing"), QStringLiteral("s1"), SourceLock::locked)));
    auto none = test::startTask(r->updateRecord(QStringLiteral("a"), [](SourceAccountRecord) -> QCoro::Task<std::optional<SourceAccountRecord>> {
        co_return std::nullopt;
    }));
    finish(none);
    EXPECT_EQ(none->value(), std::nullopt);
    EXPECT_EQ(store->writes, writes);

    // The transform gets the current list as const and returns the complete new one, so it copies,
    // appends and hands back the result. One server plus s9 gives the 2 expected below.
    finish(test::startTask(r->updateServers(QStringLiteral("a"), [](const std::vector<SourceServer>& servers) {
        auto next = servers;
        next.push_back(test::testServer(QStringLiteral("a"), QStringLiteral("s9")));
        return next;
    })));
    EXPECT_EQ(published().records[0].servers().size(), 2u);
}

// Walks one server through none, locked, hidden, locked and none, watching when the peer-files
// hook is called.
TEST_F(SourceRegistry, HidingAServerOfAFilesAccountWithdrawsItFromPeersEachTime) {
    auto r = registry();
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("f"), SourceKind::files))));
    finish(test::startTask(r->setServerLock(QStringLiteral("f"), QStringLiteral("s1"), SourceLock::locked)));
    // Going from none to locked must not touch the peers; only the hidden state matters to them.
    EXPECT_TRUE(cleanup->calls.isEmpty());
    finish(test::startTask(r->setServerLock(QStringLiteral("f"), QStringLiteral("s1"), SourceLock::hidden)));
    finish(test::startTask(r->setServerLock(QStringLiteral("f"), QStringLiteral("s1"), SourceLock::locked)));
    // Two entries for two changes, to hidden and from hidden back to locked. Leaving the hidden
    // state therefore notifies the peers as well.
    EXPECT_EQ(cleanup->calls, (QStringList{QStringLiteral("peers f"), QStringLiteral("peers f")}));
    finish(test::startTask(r->setServerLock(QStringLiteral("f"), QStringLiteral("s1"), SourceLock::none)));
    // A lock of none is kept as a missing entry rather than a stored value, so the map ends up
    // empty.
    EXPECT_TRUE(published().records[0].serverLocks().isEmpty());
}

TEST_F(SourceRegistry, RemovingAnAccountCascadesAndSurvivesASilentDownloadService) {
    auto r = registry();
    // The ids "ab" and "abc" are chosen because one is a prefix of the other. A cleanup that
    // matched on the bare prefix, without the separator, would also hit the account that has to
    // stay.
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("ab"), SourceKind::tavro, 1))));
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("abc"), SourceKind::jellyfin, 2))));
    finish(test::startTask(r->setIncludedInAllServers(SourceId{QStringLiteral("ab:owner:s1")}, true)));
    finish(test::startTask(r->setIncludedInAllServers(SourceId{QStringLiteral("abc:owner:s1")}, false)));
    finish(test::startTask(secrets->writeAccountToken(published().records[0].account(), QStringLiteral("t"))));

    const QueryKey mine = SourceKeys::libraries(SourceId{QStringLiteral("ab:owner:s1")});
    const QueryKey theirs = SourceKeys::libraries(SourceId{QStringLiteral("abc:owner:s1")});
    finish(test::startTask(cache->write(mine, Json::array(), QDateTime())));
    finish(test::startTask(cache->write(theirs, Json::array(), QDateTime())));
    test::LogCapture logs;
    auto removal = test::startTask(r->removeAccount(QStringLiteral("ab")));
    clock.advance(1s);
    EXPECT_FALSE(removal->done);  // waiting for the download service
    // With the second before it this makes 6 seconds, past the 5 second lookup timeout, while the
    // service itself would need an hour.
    clock.advance(5s);
    ASSERT_TRUE(removal->done);
    // value() throws if the task failed, so this line checks that the timeout was swallowed and
    // the removal counts as a success.
    removal->value();
    EXPECT_TRUE(logs.joined().contains(QStringLiteral("[sources] Download manager unavailable: ")));

    const auto& snapshot = published();
    ASSERT_EQ(snapshot.records.size(), 1u);
    EXPECT_EQ(snapshot.allServers.size(), 1u);
    EXPECT_EQ(snapshot.allServers[0].first.value, QStringLiteral("abc:owner:s1"));
    EXPECT_FALSE(platform->values().contains(QStringLiteral("source/ab/account_token")));
    // The only own-server account and no legacy id: the single-server era's entries go too.
    EXPECT_FALSE(cache->read(mine));
    EXPECT_TRUE(cache->read(theirs));
    // An own-server account brings no "index" or "peers" entry, unlike the files account in the
    // next test. The download lookup comes last, so its wait does not hold up the other cleanup.
    EXPECT_EQ(cleanup->calls, (QStringList{QStringLiteral("smb ab"),
                                           QStringLiteral("sync ab:owner:s1 legacy"), QStringLiteral("downloads?")}));
}

TEST_F(SourceRegistry, RemoveLockedAccountsRemovesOnlyLockedOnes) {
    auto r = registry();
    auto none = test::startTask(r->removeLockedAccounts());
    finish(none);
    EXPECT_TRUE(none->value().isEmpty());
    EXPECT_TRUE(cleanup->calls.isEmpty());  // no look for the download service

    // Hidden counts as locked for this operation, so this account has to go, while j has no lock
    // and stays.
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("f"), SourceKind::files, 1, {QStringLiteral("s1")},
                                                    {{QStringLiteral("s1"), SourceLock::hidden}}))));
    finish(test::startTask(r->putAccount(testRecord(QStringLiteral("j"), SourceKind::jellyfin, 2))));
    // Drops whatever the setup may have recorded, so the list below holds the calls of the removal
    // alone.
    cleanup->calls.clear();
    test::LogCapture logs;
    auto removed = test::startTask(r->removeLockedAccounts());
    finish(removed);
    EXPECT_EQ(removed->value(), QStringList{QStringLiteral("f")});
    // A files account has its index dropped and its peers told before the connection is closed,
    // and no "sync" entry appears. The lookup times out after 5 seconds, within the 10 that finish
    // allows.
    EXPECT_EQ(cleanup->calls, (QStringList{QStringLiteral("index f"), QStringLiteral("peers f"),
                                           QStringLiteral("smb f"), QStringLiteral("downloads?")}));
    ASSERT_EQ(published().records.size(), 1u);
    EXPECT_EQ(published().records[0].account().id, QStringLiteral("j"));
}

TEST_F(SourceRegistry, TheWebBuildKeepsOnlyOwnServerAccounts) {
    // Written straight to the store, because the registry under test must find these accounts on
    // load rather than receive them through its own putAccount.
    finish(test::startTask(store->putAccount(testRecord(QStringLiteral("t"), SourceKind::tavro, 1))));
    finish(test::startTask(store->putAccount(testRecord(QStringLiteral("j"), SourceKind::jellyfin, 2))));
    finish(test::startTask(store->setActive(SourceId{QStringLiteral("j:owner:s1")})));
    rebuild(true);
    EXPECT_EQ(published().records.size(), 1u);
    // The stored active source belongs to the jellyfin account, which the web build leaves out, so
    // the selection has to go with it and not point at a source that is absent.
    EXPECT_EQ(published().active, std::nullopt);

    test::LogCapture logs;
    finish(test::startTask(registry()->putAccount(testRecord(QStringLiteral("p"), SourceKind::plex, 3))));
    EXPECT_EQ(logs.lines(), QStringList{QStringLiteral("[Sources] SourceKind.plex accounts cannot run on web.")});
    // Looks into the box itself: the refused account must not be stored, which an absent record in
    // the filtered snapshot would not prove.
    EXPECT_FALSE(box->containsKey(QStringLiteral("account:p")));
}

}  // namespace
}  // namespace tavro
