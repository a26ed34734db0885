#include "player/core/backup/backup_failure.h"
#include "player/core/backup/slot_sync_engine.h"

#include "player/core/backup/backup_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;

BackupRecordPtr setting(const QString& name, qint64 at, const QString& value) {
    return std::make_shared<SettingBackupRecord>("setting:" + name, at, false, name, value);
}

BackupRecordPtr account(const QString& id, qint64 at) {
    Json record = Json::object();
    record["id"] = id.toStdString();
    return std::make_shared<AccountBackupRecord>("account:" + id, at, false, record, QMap<QString, QString>{});
}

// The store, in memory: slots with tags, scripted failures, counted calls.
class MemoryTransport : public SlotTransport {
public:
    struct Stored {
        QString tag;
        std::optional<BackupPayload> payload;  // none: bytes that do not decode
        bool newer = false;
    };
    QString own = QStringLiteral("own");
    std::map<QString, Stored> others;
    QList<BackupPayload> written;
    QStringList reads;
    int lists = 0;
    std::deque<BackupRelayException> listFailures;
    std::deque<BackupRelayException> writeFailures;
    bool answerUnchanged = false;  // a conditional listing answers none
    bool ownMissing = false;
    std::function<void()> onChange;

    QString ownSlotId() const override { return own; }
    std::shared_ptr<void> subscribeChanges(std::function<void()> callback) override {
        onChange = std::move(callback);
        return std::shared_ptr<void>(nullptr, [this](void*) { onChange = nullptr; });
    }
    QCoro::Task<std::optional<SlotListing>> list(std::optional<QString> cursor) override {
        ++lists;
        if (!listFailures.empty()) {
            const auto failure = listFailures.front();
            listFailures.pop_front();
            throw failure;
        }
        if (cursor && answerUnchanged) co_return std::nullopt;
        SlotListing listing;
        listing.cursor = QStringLiteral("c%1").arg(lists);
        listing.ownMissing = ownMissing;
        for (const auto& [id, stored] : others) listing.slots.append(SlotInfo{id, stored.tag, {}, {}, {}});
        if (!ownMissing) listing.slots.append(SlotInfo{own, QStringLiteral("o"), {}, {}, {}});
        co_return listing;
    }
    QCoro::Task<BackupPayload> read(SlotInfo slot) override {
        reads.append(slot.slotId + "@" + slot.tag);
        const Stored& stored = others.at(slot.slotId);
        if (stored.newer) throw NewerBackupVersionException(2);
        if (!stored.payload) throw BackupFormatError("invalid backup payload: WrongType");
        co_return BackupPayload(*stored.payload);
    }
    QCoro::Task<void> writeOwn(BackupPayload payload) override {
        if (!writeFailures.empty()) {
            const auto failure = writeFailures.front();
            writeFailures.pop_front();
            throw failure;
        }
        written.append(payload);
        co_return;
    }
};

BackupPayload payload(const QString& device, QList<BackupRecordPtr> records) {
    return BackupPayload{device, "linux", 1, std::move(records), std::nullopt};
}

struct EngineFixture : ::testing::Test {
    FakeClock clock;
    std::shared_ptr<BackupMetaStore> meta = std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    std::shared_ptr<test::RecordingSnapshot> snapshot = std::make_shared<test::RecordingSnapshot>();
    std::shared_ptr<MemoryTransport> transport = std::make_shared<MemoryTransport>();
    int uploads = 0;
    std::shared_ptr<SlotSyncEngine> engine = SlotSyncEngine::create(
        [this] { ++uploads; }, []() -> QCoro::Task<QString> { co_return QStringLiteral("Desk"); }, meta, snapshot, {},
        clock, clock);

    void SetUp() override {
        snapshot->local = {setting("theme_preset", 5, "dusk")};
        engine->attach(transport, std::nullopt);
    }
    void TearDown() override { engine->dispose(); }
    // Runs queued work started by timers to its end.
    void settle() { QCoreApplication::processEvents(); }
    BackupRelayError errorKind() const { return std::get<BackupError>(engine->status.value()).kind; }
};

using SlotSyncEngineTest = EngineFixture;

TEST_F(SlotSyncEngineTest, ChangesUploadOnce120SecondsAfterTheFirst) {
    engine->markDirty();
    clock.advance(100s);
    engine->markDirty();
    clock.advance(19s);
    EXPECT_TRUE(transport->written.isEmpty());
    clock.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return transport->written.size() == 1; }));
    const BackupPayload& sent = transport->written[0];
    EXPECT_EQ(sent.deviceName, "Desk");
    EXPECT_EQ(sent.platform, "linux");
    EXPECT_EQ(sent.createdAt, clock.nowMs());
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(engine->status.value(), BackupStatus(BackupIdle{clock.nowMs()}));
    clock.advance(200s);
    settle();
    EXPECT_EQ(transport->written.size(), 1);

    // Unchanged records are not written again, unless forced.
    runTask(engine->uploadOnce());
    EXPECT_EQ(transport->written.size(), 1);
    runTask(engine->uploadOnce(true));
    EXPECT_EQ(transport->written.size(), 2);
}

TEST_F(SlotSyncEngineTest, HaltedOrPausedChangesWaitForResume) {
    engine->halt();
    EXPECT_EQ(engine->status.value(), BackupStatus(BackupUnavailable{}));
    engine->markDirty();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    engine->resume();
    clock.advance(120s);
    ASSERT_TRUE(test::spinUntil([&] { return transport->written.size() == 1; }));

    runTask(engine->pause());
    snapshot->local.append(setting("x", 1, "y"));
    engine->markDirty();
    runTask(engine->flush());
    clock.advance(1000s);
    settle();
    EXPECT_EQ(transport->written.size(), 1);
    engine->unpause();
    runTask(engine->flush());
    EXPECT_EQ(transport->written.size(), 2);
}

TEST_F(SlotSyncEngineTest, FailuresBackOffUpToHalfAnHour) {
    const std::function<QCoro::Task<void>()> poll = [this]() { return engine->pollOnce(); };
    QList<qint64> delays;
    for (int i = 0; i < 7; ++i) {
        transport->listFailures.push_back(BackupRelayException(BackupRelayError::server));
        runTask(engine->background(poll));
        EXPECT_EQ(errorKind(), BackupRelayError::server);
        delays << engine->lastRetryDelay()->count() / 1000;
    }
    EXPECT_EQ(delays, (QList<qint64>{60, 120, 240, 480, 960, 1800, 1800}));

    engine->resume();
    transport->listFailures.push_back(BackupRelayException(BackupRelayError::rateLimited, std::nullopt, 600000));
    runTask(engine->background(poll));
    EXPECT_EQ(*engine->lastRetryDelay(), 600s);
    // The retry polls again when it falls due, and success clears the error.
    const int listed = transport->lists;
    clock.advance(599s);
    settle();
    EXPECT_EQ(transport->lists, listed);
    clock.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return transport->lists == listed + 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return std::holds_alternative<BackupIdle>(engine->status.value()); }));

    // A failure that is not the store's is logged by type and counts as server.
    const std::function<QCoro::Task<void>()> broken = []() -> QCoro::Task<void> {
        throw std::logic_error("secret text");
        co_return;
    };
    runTask(engine->background(broken));
    EXPECT_EQ(errorKind(), BackupRelayError::server);
}

TEST_F(SlotSyncEngineTest, FailuresThatStopOrStallDoNotRetry) {
    transport->writeFailures.push_back(BackupRelayException(BackupRelayError::tooLarge));
    runTask(engine->uploadNow());
    EXPECT_EQ(errorKind(), BackupRelayError::tooLarge);
    EXPECT_TRUE(engine->stalled());
    EXPECT_EQ(clock.pendingTimers(), 1u);  // the poll timer only
    // Polls do not clear a stalled error; an upload of the same content does
    // not write, and an upload that succeeds does.
    const std::function<QCoro::Task<void>()> poll = [this]() { return engine->pollOnce(); };
    runTask(engine->background(poll));
    EXPECT_EQ(errorKind(), BackupRelayError::tooLarge);
    runTask(engine->uploadNow());
    EXPECT_EQ(transport->written.size(), 1);
    EXPECT_EQ(engine->status.value(), BackupStatus(BackupIdle{clock.nowMs()}));

    transport->listFailures.push_back(BackupRelayException(BackupRelayError::unavailable));
    runTask(engine->background(poll));
    EXPECT_EQ(engine->status.value(), BackupStatus(BackupUnavailable{}));
    EXPECT_TRUE(engine->halted());
    const int listed = transport->lists;
    runTask(engine->poll());
    EXPECT_EQ(transport->lists, listed);

    engine->resume();
    transport->listFailures.push_back(BackupRelayException(BackupRelayError::signedOut));
    runTask(engine->background(poll));
    EXPECT_EQ(errorKind(), BackupRelayError::signedOut);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(SlotSyncEngineTest, PollsReadOnlyChangedSlotsAndApplyEachWinnerOnce) {
    transport->others["a"] = {"1", payload("Laptop", {setting("theme_preset", 9, "noon"), setting("k", 1, "a")})};
    transport->others["b"] = {"1", payload("Phone", {setting("k", 2, "b")})};
    runTask(engine->pollOnce());
    EXPECT_EQ(snapshot->applied, (QStringList{"Laptop: setting:theme_preset", "Phone: setting:k"}));
    EXPECT_EQ(transport->reads, (QStringList{"a@1", "b@1"}));
    EXPECT_EQ(meta->mergedVersion("a"), "1");
    EXPECT_EQ(meta->slotNames().at("b"), "Phone");
    ASSERT_EQ(engine->slots.value().size(), 3);
    EXPECT_EQ(engine->slots.value()[0].slotId, "own");

    transport->others["b"].tag = "2";
    runTask(engine->pollOnce());
    EXPECT_EQ(transport->reads.last(), "b@2");
    EXPECT_EQ(transport->reads.size(), 3);

    // A store that says nothing changed since the cursor: nothing is read.
    transport->answerUnchanged = true;
    runTask(engine->pollOnce());
    EXPECT_EQ(engine->fetchResult(), "noData");
    EXPECT_EQ(transport->reads.size(), 3);
    EXPECT_EQ(engine->status.value(), BackupStatus(BackupIdle{std::nullopt}));
}

TEST_F(SlotSyncEngineTest, UnreadableAndMovedSlotsWaitForANewTag) {
    transport->others["bad"] = {"7", std::nullopt};
    transport->others["new"] = {"3", std::nullopt, true};
    BackupPayload moved = payload("Old Mac", {setting("theme_preset", 99, "moved")});
    moved.movedTo = QStringLiteral("icloud");
    transport->others["gone"] = {"4", moved};
    runTask(engine->pollOnce());
    runTask(engine->pollOnce());
    EXPECT_EQ(transport->reads, (QStringList{"bad@7", "gone@4", "new@3"}));
    EXPECT_EQ(engine->unreadableSlots.value(), (QSet<QString>{"bad", "new"}));
    EXPECT_TRUE(engine->newerVersionSeen.value());
    EXPECT_EQ(engine->movedSlots.value(), (std::map<QString, QString>{{"gone", "icloud"}}));
    EXPECT_TRUE(snapshot->applied.isEmpty());
    // No cursor is kept while a slot is unreadable: the next poll lists all.
    transport->answerUnchanged = true;
    runTask(engine->pollOnce());
    EXPECT_EQ(transport->lists, 3);
    EXPECT_EQ(engine->unreadableSlots.value().size(), 2);

    transport->answerUnchanged = false;
    transport->others["bad"] = {"8", payload("Fixed", {setting("k", 1, "v")})};
    transport->others.erase("new");
    runTask(engine->pollOnce());
    EXPECT_EQ(transport->reads.last(), "bad@8");
    EXPECT_TRUE(engine->unreadableSlots.value().isEmpty());
    EXPECT_FALSE(engine->newerVersionSeen.value());
    EXPECT_EQ(snapshot->applied, QStringList{"Fixed: setting:k"});
}

TEST_F(SlotSyncEngineTest, AMissingOwnSlotIsWrittenAgain) {
    runTask(engine->uploadOnce());
    ASSERT_EQ(transport->written.size(), 1);
    transport->ownMissing = true;
    runTask(engine->pollOnce());
    EXPECT_EQ(transport->written.size(), 2);
}

TEST_F(SlotSyncEngineTest, QueuedJobsRunInOrderAndFailOnlyTheirCaller) {
    QStringList order;
    const std::function<QCoro::Task<void>()> failing = [&]() -> QCoro::Task<void> {
        order << "fails";
        throw std::runtime_error("job failed");
        co_return;
    };
    const std::function<QCoro::Task<int>()> after = [&]() -> QCoro::Task<int> {
        order << "after";
        co_return 7;
    };
    auto first = engine->serialise<void>(failing);
    auto second = engine->serialise<int>(after);
    EXPECT_THROW(runTask(std::move(first)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(second)), 7);
    EXPECT_EQ(order, (QStringList{"fails", "after"}));

    // A poll queued before detach finds the engine detached and does nothing;
    // a second poll request joins the queued one.
    const Completer gate;
    const std::function<QCoro::Task<void>()> hold = [gate]() -> QCoro::Task<void> { co_await gate.future(); };
    auto held = engine->serialise<void>(hold);
    auto polled = engine->poll();
    auto joined = engine->poll();
    runTask(engine->detach());
    gate.complete();
    runTask(std::move(held));
    runTask(std::move(polled));
    runTask(std::move(joined));
    EXPECT_EQ(transport->lists, 0);
}

TEST_F(SlotSyncEngineTest, OffersAreAcceptedFromTheNewestRecordOrRefused) {
    transport->others["a"] = {"1", payload("Laptop", {account("acc1", 5)})};
    transport->others["b"] = {"1", payload("Phone", {account("acc1", 9)})};
    runTask(engine->pollOnce());
    runTask(engine->acceptOffer("acc1"));
    EXPECT_EQ(snapshot->added, QStringList{"acc1"});

    const int listed = transport->lists;
    try {
        runTask(engine->acceptOffer("nobody"));
        ADD_FAILURE() << "accepted an account no slot holds";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "account nobody is not in the backup");
    }
    EXPECT_EQ(transport->lists, listed + 1);  // a full poll looked first

    meta->putPending({"acc2", "plex", "P", "Phone", 4});
    engine->refreshOffers();
    ASSERT_EQ(engine->pendingAccounts.value().size(), 1);
    runTask(engine->dismissOffer("acc2"));
    EXPECT_TRUE(engine->pendingAccounts.value().isEmpty());
    EXPECT_EQ(meta->dismissedAt("acc2"), 4);
}

TEST_F(SlotSyncEngineTest, ADisposedEngineDoesNothing) {
    int statusCalls = 0;
    auto listening = engine->status.listen([&](const BackupStatus&) { ++statusCalls; });
    engine->dispose();
    engine->markDirty();
    runTask(engine->poll());
    if (transport->onChange) transport->onChange();
    clock.advance(2000s);
    settle();
    EXPECT_EQ(transport->lists, 0);
    EXPECT_TRUE(transport->written.isEmpty());
    EXPECT_EQ(statusCalls, 0);
}

TEST_F(SlotSyncEngineTest, ChangeEventsPollAndJoinAPollAlreadyQueued) {
    ASSERT_TRUE(transport->onChange);
    // While the queue is busy, two change events make one queued poll.
    const Completer gate;
    const std::function<QCoro::Task<void>()> hold = [gate]() -> QCoro::Task<void> { co_await gate.future(); };
    auto held = engine->serialise<void>(hold);
    transport->onChange();
    transport->onChange();
    gate.complete();
    runTask(std::move(held));
    ASSERT_TRUE(test::spinUntil([&] { return transport->lists >= 1; }));
    settle();
    EXPECT_EQ(transport->lists, 1);
    clock.advance(900s);
    ASSERT_TRUE(test::spinUntil([&] { return transport->lists == 2; }));
}

}  // namespace
}  // namespace tavro
