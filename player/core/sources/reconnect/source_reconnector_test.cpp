/*
 * Tests the reconnector on a fake clock, so that delays of minutes pass at once and the times of
 * checks can be compared exactly. A scripted source stands in for a server: setting its status
 * drives the reconnector through the normal listener, and it records the checks it receives. The
 * first fixture calls the reconnector directly and records invalidations; the second builds it
 * through its provider to cover the source list, the invalidator and the refresh bus. Work queued
 * on Qt's event queue is not run by the fake clock and needs runPosted.
 */
#include "player/core/sources/reconnect/source_reconnector.h"

#include "player/core/queries/invalidator.h"
#include "player/core/queries/source_rules.h"
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using Status = SourceConnectionStatus;
using test::startTask;

// A source whose connection checks are scripted: each check takes `checkTime`
// on the fake clock, then optionally moves the status, then answers (or
// throws).
class ScriptedSource : public MediaSource {
public:
    // The id is built from account, profile and server, for example j:owner:s1. Two sources made
    // with the same arguments share an id, which the tests of replaced objects rely on.
    ScriptedSource(FakeClock& clock, SourceKind kind, const QString& accountId, const QString& serverId = "s1")
        : m_clock(clock),
          m_source{ProviderAccount{accountId, kind}, SourceProfile{QStringLiteral("owner")}, SourceServer{serverId}} {}

    // One received check: when it started, on the monotonic fake time, and whether it was asked to
    // re-discover connections.
    struct Check {
        qint64 atMs;
        bool refetch;
    };

    // With zero, a check ends without any advance of the clock.
    std::chrono::milliseconds checkTime{0};
    std::optional<Status> statusAfterCheck;
    ConnectionCheckResult answer = ConnectionCheckResult::completed;
    std::optional<std::string> failWith;
    std::vector<Check> checks;

    void setStatus(Status s) { m_status.setValue(s); }

    const Source& source() const override { return m_source; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return m_status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool refetch) override {
        // Recorded before the sleep, so a check that is still running or was abandoned by the
        // timeout counts too.
        checks.push_back({m_clock.monotonicMs(), refetch});
        co_await m_clock.sleep(checkTime);
        // The status moves before the answer or the exception, so the reconnector sees the new
        // status when it handles the result.
        if (statusAfterCheck) m_status.setValue(*statusAfterCheck);
        if (failWith) throw std::runtime_error(*failWith);
        co_return answer;
    }
    QCoro::Task<std::vector<Library>> libraries() override { co_return {}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<ItemDetail> item(ItemRef) override { co_return {}; }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}

private:
    FakeClock& m_clock;
    Source m_source;
    SourceStatusNotifier m_status;
};

std::vector<qint64> checkTimes(const ScriptedSource& source) {
    std::vector<qint64> out;
    for (const auto& c : source.checks) out.push_back(c.atMs);
    return out;
}

std::vector<bool> checkRefetches(const ScriptedSource& source) {
    std::vector<bool> out;
    for (const auto& c : source.checks) out.push_back(c.refetch);
    return out;
}

// Delivers queued calls, such as deferred invalidations and bus events, without running an event
// loop.
void runPosted() { QCoreApplication::sendPostedEvents(); }

class Reconnector : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedSource> source(SourceKind kind = SourceKind::jellyfin, const QString& account = "j") {
        return std::make_shared<ScriptedSource>(clock, kind, account);
    }
    void attach(const std::shared_ptr<ScriptedSource>& s) { reconnector.attach(s->id(), s); }
    // An attached Jellyfin source whose checks take `checkTime`, moved to `status`.
    std::shared_ptr<ScriptedSource> attached(Status status, std::chrono::milliseconds checkTime) {
        auto s = source();
        s->checkTime = checkTime;
        // Attached before the status is set, so the change arrives through the listener. A status
        // set before attach is handled by attach itself, which defers the invalidation.
        attach(s);
        s->setStatus(status);
        return s;
    }
    // Drops off the network and comes back.
    static void reconnect(ScriptedSource& s, Status to = Status::local) {
        // The step through unreachable is needed: without it, coming online is not a reconnect and
        // invalidates nothing.
        s.setStatus(Status::unreachable);
        s.setStatus(to);
    }

    struct Invalidation {
        qint64 atMs;
        std::vector<InvalidationTarget> targets;
    };

    // Declared before the reconnector, which keeps a reference to it: members are destroyed in
    // reverse order, so the clock goes last.
    FakeClock clock;
    std::vector<Invalidation> invalidations;
    // The outer lambda is not a coroutine, so an invalidation is recorded during the call itself;
    // the task it returns has nothing left to do.
    SourceReconnector reconnector{[this](std::vector<InvalidationTarget> targets) -> QCoro::Task<void> {
                                      invalidations.push_back({clock.monotonicMs(), std::move(targets)});
                                      return []() -> QCoro::Task<void> { co_return; }();
                                  },
                                  clock, clock};
};

TEST_F(Reconnector, UnreachableSourceIsCheckedOnTheBackOffAndRediscoversFromTheFifthCheck) {
    auto jf = source();
    attach(jf);
    jf->setStatus(Status::unreachable);
    clock.advance(200s);
    // 2, 5, 15, 30, 60, 60 s apart; checks take no time here.
    EXPECT_EQ(checkTimes(*jf), (std::vector<qint64>{2'000, 7'000, 22'000, 52'000, 112'000, 172'000}));
    // The first four delays use plain checks; from the first 60 s delay on, the checks re-discover
    // connections.
    EXPECT_EQ(checkRefetches(*jf), (std::vector<bool>{false, false, false, false, true, true}));
    // The seventh check, due at 232 s, is the one timer left.
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(Reconnector, StatusChangesDuringACheckDoNotScheduleASecondOne) {
    auto jf = attached(Status::unreachable, 1s);
    clock.advance(2500ms);  // the first check runs from 2 s to 3 s
    ASSERT_EQ(jf->checks.size(), 1u);
    jf->setStatus(Status::connecting);  // the source re-races meanwhile
    jf->setStatus(Status::unreachable);
    EXPECT_EQ(clock.nextDue(), 500ms);  // only the check's own end is pending
    // Moves to 12.5 s. The second check ends at 9 s and the third is not due before 24 s, so
    // exactly two are expected.
    clock.advance(10s);
    // The check ends at 3 s; the next delay (5 s) follows it.
    EXPECT_EQ(checkTimes(*jf), (std::vector<qint64>{2'000, 8'000}));
}

TEST_F(Reconnector, ConnectedSourceResetsTheBackOff) {
    auto jf = source();
    attach(jf);
    jf->setStatus(Status::unreachable);
    clock.advance(25s);  // checks at 2, 7 and 22 s
    ASSERT_EQ(jf->checks.size(), 3u);
    jf->setStatus(Status::remote);
    // The 30 s delay started at 22 s was cancelled by the connection.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    jf->setStatus(Status::unreachable);
    clock.advance(2s);
    ASSERT_EQ(jf->checks.size(), 4u);
    // The drop at 25 s is followed by the first delay of 2 s, not by the 30 s that were next
    // before.
    EXPECT_EQ(jf->checks.back().atMs, 27'000);
}

TEST_F(Reconnector, FirstConnectionIsLeftToTheSource) {
    auto jf = source();
    attach(jf);
    jf->setStatus(Status::local);
    // Connecting after local, with no unreachable in between, does not count as a drop, so no
    // check is scheduled.
    jf->setStatus(Status::connecting);
    clock.advance(120s);
    EXPECT_TRUE(jf->checks.empty());
    EXPECT_TRUE(invalidations.empty());
}

TEST_F(Reconnector, ReconnectInvalidatesOnceThenWaitsForTheCooldown) {
    auto jf = source();
    attach(jf);
    reconnect(*jf);
    ASSERT_EQ(invalidations.size(), 1u);
    EXPECT_EQ(invalidations[0].atMs, 0);
    EXPECT_EQ(invalidations[0].targets, SourceRules::reconnected(jf->id()));

    clock.advance(3s);
    reconnect(*jf, Status::relay);  // 3 s after the first: delayed to 10 s
    clock.advance(1s);
    reconnect(*jf, Status::remote);  // during the delay: absorbed
    EXPECT_EQ(invalidations.size(), 1u);
    // Moves to 10 s, when the 7 s delay set at 3 s ends. The second and third reconnect yield one
    // invalidation together.
    clock.advance(6s);
    ASSERT_EQ(invalidations.size(), 2u);
    EXPECT_EQ(invalidations[1].atMs, 10'000);
    // Shows that the absorbed reconnect did not leave another invalidation behind.
    clock.advance(60s);
    EXPECT_EQ(invalidations.size(), 2u);

    // At least the cooldown after the last one: at once again.
    reconnect(*jf);
    EXPECT_EQ(invalidations.size(), 3u);
}

TEST_F(Reconnector, DelayedInvalidationNeedsTheSourceStillConnected) {
    auto jf = source();
    attach(jf);
    reconnect(*jf);
    clock.advance(2s);
    // Comes 2 s after the first invalidation, so it is delayed by 8 s.
    reconnect(*jf);
    jf->setStatus(Status::unreachable);  // gone again when the delay ends
    clock.advance(8s);
    EXPECT_EQ(invalidations.size(), 1u);
}

TEST_F(Reconnector, ClockGoingBackwardsInvalidatesAtOnce) {
    auto jf = source();
    attach(jf);
    reconnect(*jf);
    // Now lies 60 s before the last invalidation. Without the test for a negative difference, this
    // reconnect would have to wait until the clock caught up.
    clock.setWallTime(clock.nowMs() - 60'000);
    reconnect(*jf);
    EXPECT_EQ(invalidations.size(), 2u);
}

TEST_F(Reconnector, RebuiltObjectContinuesWhereTheOldOneStopped) {
    auto old = source();
    attach(old);
    old->setStatus(Status::unreachable);
    // Detaching another object of the same id changes nothing.
    auto stranger = source();
    // Same id but another object, so the pending back-off check survives and runs at 2 s.
    reconnector.detach(old->id(), stranger.get());
    clock.advance(2s);
    EXPECT_EQ(old->checks.size(), 1u);

    reconnector.detach(old->id(), old.get());
    // Detaching the tracked object cancels the 5 s delay that followed its first check.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    old->setStatus(Status::local);  // no longer followed
    EXPECT_TRUE(invalidations.empty());
    EXPECT_TRUE(reconnector.knownIds().contains(old->id()));  // still known as unreachable

    // The successor is already connected: one invalidation, after the attach.
    auto rebuilt = source();
    // Set before attach, so attaching finds the source connected and has to defer the
    // invalidation.
    rebuilt->setStatus(Status::local);
    attach(rebuilt);
    EXPECT_TRUE(invalidations.empty());
    runPosted();
    EXPECT_EQ(invalidations.size(), 1u);
    // Attaching the same object again does nothing.
    attach(rebuilt);
    runPosted();
    EXPECT_EQ(invalidations.size(), 1u);
}

TEST_F(Reconnector, DeferredInvalidationIsDroppedWhenTheObjectWasReplaced) {
    auto old = source();
    attach(old);
    old->setStatus(Status::unreachable);
    reconnector.detach(old->id(), old.get());
    auto rebuilt = source();
    rebuilt->setStatus(Status::local);
    // Queues a deferred invalidation and clears the unreachable mark, so attaching the third
    // object queues nothing of its own.
    attach(rebuilt);
    auto third = source();
    third->setStatus(Status::local);
    attach(third);  // replaces `rebuilt` before the deferred step runs
    // The queued call finds that the object it was meant for is no longer tracked and does
    // nothing.
    runPosted();
    EXPECT_TRUE(invalidations.empty());
}

TEST_F(Reconnector, FileSourcesAreNeverScheduledButStillInvalidate) {
    auto files = source(SourceKind::files, "f");
    attach(files);
    files->setStatus(Status::unreachable);
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // The bus skips file sources as well, so neither way leads to a check.
    reconnector.onRefreshBus();
    clock.advance(300s);
    EXPECT_TRUE(files->checks.empty());
    files->setStatus(Status::local);
    // Only the scheduling of checks depends on the kind; the unreachable mark and the invalidation
    // work as for other sources.
    EXPECT_EQ(invalidations.size(), 1u);
}

TEST_F(Reconnector, StopRetryingParksTheSourceUntilARefreshOrRetry) {
    auto own = source(SourceKind::tavro, "t");
    attach(own);
    own->setStatus(Status::unreachable);
    own->statusAfterCheck = Status::connecting;  // credentials are missing
    own->answer = ConnectionCheckResult::stopRetrying;
    // The check moves the source to connecting and then answers stopRetrying, and this combination
    // parks it.
    clock.advance(2s);
    ASSERT_EQ(own->checks.size(), 1u);
    clock.advance(600s);
    EXPECT_EQ(own->checks.size(), 1u);  // no timer

    reconnector.onRefreshBus();
    ASSERT_EQ(own->checks.size(), 2u);
    // Retries caused by the bus re-discover connections, unlike the early back-off checks.
    EXPECT_TRUE(own->checks.back().refetch);

    auto retried = startTask(reconnector.retryNow(own->id()));
    EXPECT_TRUE(retried->done);
    EXPECT_EQ(own->checks.size(), 3u);
    clock.advance(600s);
    // The forced retry got the same answer, so the source is parked again and no timer follows.
    EXPECT_EQ(own->checks.size(), 3u);
}

TEST_F(Reconnector, StopRetryingOutsideConnectingSchedulesNothingAndDoesNotPark) {
    auto own = source(SourceKind::tavro, "t");
    attach(own);
    own->setStatus(Status::unreachable);
    // The status stays unreachable here. No timer is set, but the source is not parked either.
    own->answer = ConnectionCheckResult::stopRetrying;
    clock.advance(2s);
    clock.advance(600s);
    EXPECT_EQ(own->checks.size(), 1u);
    // Still unreachable, so a refresh event retries it anyway.
    reconnector.onRefreshBus();
    EXPECT_EQ(own->checks.size(), 2u);
}

TEST_F(Reconnector, RefreshEventRechecksIdleConnectedSourcesOnce) {
    auto jf = attached(Status::local, 1s);
    auto fresh = source(SourceKind::plex, "p");  // connecting for the first time
    attach(fresh);

    reconnector.onRefreshBus();
    // Skipped because a check is in flight: a connected source is not given a follow-up.
    reconnector.onRefreshBus();  // the first check is still running
    ASSERT_EQ(jf->checks.size(), 1u);
    EXPECT_TRUE(jf->checks[0].refetch);
    // A source on its first connection is neither unreachable nor parked, so the bus leaves it
    // alone.
    EXPECT_TRUE(fresh->checks.empty());
    clock.advance(1s);
    // The check's timeout timer is gone too, not just the back-off.
    EXPECT_EQ(clock.pendingTimers(), 0u);  // a connected source has no back-off
}

TEST_F(Reconnector, RetryNowJoinsARediscoveringCheck) {
    auto jf = attached(Status::local, 1s);
    reconnector.onRefreshBus();  // a rediscovering check
    auto first = startTask(reconnector.retryNow(jf->id()));
    // Both retries wait for the running check, because it already re-discovers connections.
    auto second = startTask(reconnector.retryNow(jf->id()));
    clock.advance(1s);
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(second->done);
    EXPECT_EQ(jf->checks.size(), 1u);
}

TEST_F(Reconnector, RetryNowDuringAPlainCheckSharesOneFollowUp) {
    auto jf = attached(Status::unreachable, 1s);
    clock.advance(2500ms);  // the back-off check runs from 2 s to 3 s
    auto first = startTask(reconnector.retryNow(jf->id()));
    // Finds the pending retry of the first call and waits for it, so one follow-up serves both
    // callers.
    auto second = startTask(reconnector.retryNow(jf->id()));
    clock.advance(500ms);
    // The retry is complete only when the follow-up has ended, not when the plain check does.
    EXPECT_FALSE(first->done);
    ASSERT_EQ(jf->checks.size(), 2u);  // the follow-up started as the first ended
    EXPECT_EQ(jf->checks[1].atMs, 3'000);
    EXPECT_TRUE(jf->checks[1].refetch);
    clock.advance(1s);
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(second->done);
    // The back-off starts over after the follow-up.
    clock.advance(2s);
    ASSERT_EQ(jf->checks.size(), 3u);
    // The follow-up ends at 4 s and the back-off starts over with 2 s, which gives 6 s and a plain
    // check.
    EXPECT_EQ(jf->checks[2].atMs, 6'000);
    EXPECT_FALSE(jf->checks[2].refetch);
}

TEST_F(Reconnector, FollowUpIsSkippedWhenTheRunningCheckReconnected) {
    auto jf = attached(Status::unreachable, 1s);
    jf->statusAfterCheck = Status::local;
    clock.advance(2500ms);
    auto retried = startTask(reconnector.retryNow(jf->id()));
    clock.advance(500ms);
    EXPECT_TRUE(retried->done);
    // The plain check connected the source, so the retry completes without a second check.
    EXPECT_EQ(jf->checks.size(), 1u);
    EXPECT_EQ(invalidations.size(), 1u);
}

TEST_F(Reconnector, RetryNowOfAnUnknownSourceCompletesAtOnce) {
    auto retried = startTask(reconnector.retryNow(SourceId{QStringLiteral("x:owner:s1")}));
    // An id that is not tracked ends the retry before any check, and the caller sees no error.
    EXPECT_TRUE(retried->done);
}

TEST_F(Reconnector, FailedOrTimedOutCheckIsLoggedAndTheBackOffGoesOn) {
    struct Row {
        const char* name;
        std::chrono::milliseconds checkTime;
        std::optional<std::string> failWith;
        QString line;
        // The first check starts at 2 s. The timeout ends it at 22 s and the exception at 3 s; the
        // second delay of 5 s then gives 27 s and 8 s.
        qint64 nextCheckAtMs;
    };
    const std::vector<Row> rows{
        {"timed out", 30s, std::nullopt, "[Reconnect] Check for j:owner:s1 timed out after 0:00:20.000000", 27'000},
        {"failed", 1s, "boom", "[Reconnect] Check for j:owner:s1 failed: boom", 8'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeClock rowClock;
        // A null callback is enough here, since no source reconnects in these rows.
        SourceReconnector rowReconnector(nullptr, rowClock, rowClock);
        auto jf = std::make_shared<ScriptedSource>(rowClock, SourceKind::jellyfin, "j");
        jf->checkTime = row.checkTime;
        jf->failWith = row.failWith;
        test::LogCapture log;
        rowReconnector.attach(jf->id(), jf);
        jf->setStatus(Status::unreachable);
        // Stops exactly when the second check is due. In the timeout row, the abandoned first
        // check would only end at 32 s.
        rowClock.advance(std::chrono::milliseconds(row.nextCheckAtMs));
        EXPECT_TRUE(log.lines().contains(row.line)) << log.joined().toStdString();
        ASSERT_EQ(jf->checks.size(), 2u);
        EXPECT_EQ(jf->checks[1].atMs, row.nextCheckAtMs);
    }
}

TEST_F(Reconnector, DisposeStopsEverything) {
    auto jf = source();
    jf->checkTime = 1s;
    attach(jf);
    reconnect(*jf);
    // No time has passed since the first invalidation, so this one waits the full 10 s.
    reconnect(*jf);  // a delayed invalidation is pending
    // Starts a back-off timer as well, so dispose has two kinds of timer to cancel.
    jf->setStatus(Status::unreachable);
    reconnector.dispose();
    EXPECT_TRUE(reconnector.knownIds().isEmpty());
    clock.advance(120s);
    EXPECT_TRUE(jf->checks.empty());
    EXPECT_EQ(invalidations.size(), 1u);
}

// ---------------------------------------------------------------------------
// The provider: pruning on source-list changes and the refresh bus.

class TestSourceList : public Notifier<SourceList> {
public:
    SourceList build() override { return {}; }
};
const NotifierProvider<TestSourceList> testSourceListProvider{"testSourceListProvider"};

// Records the targets it is asked to invalidate.
class RecordingInvalidator : public Invalidator {
public:
    // The base class gets null arguments, which is enough because the override does not call it.
    RecordingInvalidator() : Invalidator(nullptr, nullptr) {}
    QCoro::Task<void> invalidate(std::vector<InvalidationTarget> targets) override {
        calls.push_back(std::move(targets));
        co_return;
    }
    std::vector<std::vector<InvalidationTarget>> calls;
};

class ReconnectorProvider : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedSource> add(SourceKind kind, const QString& account) {
        auto s = std::make_shared<ScriptedSource>(clock, kind, account);
        reconnector->attach(s->id(), s);
        return s;
    }
    void publish(const std::vector<std::shared_ptr<ScriptedSource>>& sources) {
        SourceList list;
        for (const auto& s : sources) list.push_back(s->source());
        // The new list passes through the overridden sourcesProvider to the reconnector's
        // listener, which forgets the ids that are not in it.
        container.notifier(testSourceListProvider)->setState(list);
    }

    // Declared before the container, so it outlives the reconnector that the container builds with
    // it.
    FakeClock clock;
    std::shared_ptr<RecordingInvalidator> invalidator = std::make_shared<RecordingInvalidator>();
    ProviderContainer container{{clockProvider.overrideWithValue(&clock), timerFactoryProvider.overrideWithValue(&clock),
                                 invalidatorProvider.overrideWithValue(invalidator),
                                 sourcesProvider.overrideWith([](Ref ref) { return ref.watch(testSourceListProvider); })}};
    // Read when the fixture is constructed, so the listeners on the source list and the bus exist
    // before a test attaches or publishes anything.
    std::shared_ptr<SourceReconnector> reconnector = container.read(sourceReconnectorProvider);
};

TEST_F(ReconnectorProvider, SourcesLeavingTheListAreForgotten) {
    auto a = add(SourceKind::jellyfin, "a");
    auto b = add(SourceKind::plex, "b");
    publish({a, b});
    a->setStatus(Status::unreachable);
    b->setStatus(Status::unreachable);
    b->setStatus(Status::local);  // b now has a cooldown
    // From here on, b is known only by its cooldown, which shows that retainOnly covers ids
    // without an attached object.
    reconnector->detach(b->id(), b.get());
    EXPECT_EQ(reconnector->knownIds(), (QSet<SourceId>{a->id(), b->id()}));

    publish({a});
    EXPECT_EQ(reconnector->knownIds(), (QSet<SourceId>{a->id()}));
    publish({});
    EXPECT_TRUE(reconnector->knownIds().isEmpty());
    // Forgetting a cancelled its back-off timer, so the advance below starts no check.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(60s);
    EXPECT_TRUE(a->checks.empty());
}

TEST_F(ReconnectorProvider, ReconnectedSourceGoesToTheInvalidator) {
    auto a = add(SourceKind::jellyfin, "a");
    a->setStatus(Status::unreachable);
    a->setStatus(Status::remote);
    // No runPosted is needed: the source was attached before it connected, so the invalidation is
    // not deferred.
    ASSERT_EQ(invalidator->calls.size(), 1u);
    EXPECT_EQ(invalidator->calls[0], SourceRules::reconnected(a->id()));
}

TEST_F(ReconnectorProvider, RefreshEventsCheckSources) {
    auto bus = container.read(connectionRefreshBusProvider);
    auto down = add(SourceKind::jellyfin, "a");
    auto up = add(SourceKind::stash, "b");
    down->setStatus(Status::unreachable);
    up->setStatus(Status::local);
    bus->ping(ConnectionRefreshReason::resume);
    EXPECT_TRUE(down->checks.empty());  // delivered after the sender is done
    runPosted();
    ASSERT_EQ(down->checks.size(), 1u);
    EXPECT_TRUE(down->checks[0].refetch);
    // The connected source is checked as well, to look for a better address.
    EXPECT_EQ(up->checks.size(), 1u);

    // A rebuild disposes the previous reconnector.
    const auto previous = reconnector;
    reconnector = container.refresh(sourceReconnectorProvider);
    EXPECT_NE(reconnector, previous);
    EXPECT_TRUE(previous->knownIds().isEmpty());
    bus->ping(ConnectionRefreshReason::network);
    runPosted();
    // The old reconnector is disconnected from the bus and the new one has no sources attached, so
    // the event reaches nobody.
    EXPECT_EQ(down->checks.size(), 1u);
}

}  // namespace
}  // namespace tavro
