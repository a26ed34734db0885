/*
 * Checks the caching, memory fallback and removal rules of NativeAuthStorage against in-memory
 * stores, and the prefix listing of InMemorySecureStorage itself. ScriptedStorage slows reads down
 * or makes calls fail on request, so a test can change a key while a read is pending or have the
 * platform refuse a removal. The tests seed the platform store directly, then act through a handle
 * and compare its answers with what the store holds and how often it was read. LogCapture is
 * created before the failing calls, so that their warnings can be counted.
 */
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include "tests/support/run_task.h"

#include <QCoro/QCoroTimer>

#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// The in-memory store with slow reads and switchable failures.
class ScriptedStorage : public InMemorySecureStorage {
public:
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    std::chrono::milliseconds readDelay{0};

    // The delay comes first, so the failure flag and the stored value are looked at after the
    // sleep: a read overtaken by a write finds the new value. Reads that fail here do not raise
    // readCount.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (readDelay.count() > 0) co_await QCoro::sleepFor(readDelay);
        if (failReads) throw SecureStorageException(SecureStorageErrorKind::failed, QStringLiteral("read broke"));
        co_return co_await InMemorySecureStorage::read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        if (failWrites) throw SecureStorageException(SecureStorageErrorKind::failed, QStringLiteral("write broke"));
        co_await InMemorySecureStorage::write(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        // Thrown before the base store is touched, so a refused removal leaves the value in place.
        if (failRemoves) throw SecureStorageException(SecureStorageErrorKind::failed, QStringLiteral("remove broke"));
        co_await InMemorySecureStorage::remove(key);
    }
};

std::optional<QString> some(const char* text) { return QString::fromUtf8(text); }

TEST(NativeAuthStorage, ConcurrentReadsOfOneKeyShareOnePlatformRead) {
    auto platform = std::make_shared<ScriptedStorage>();
    test::runTask(platform->write(QStringLiteral("device_id"), QStringLiteral("abc")));
    platform->readDelay = 20ms;
    NativeAuthStorage storage(platform);
    NativeAuthStorage sameState = storage;

    // The captures live in the lambda object, not in the coroutine, so it is named here to outlive
    // the task.
    auto both = [&]() -> QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> {
        // A QCoro task runs at once up to its first suspension. The first read is therefore still
        // in its 20 ms sleep when the second one starts, and both end up on the same flight.
        auto first = storage.read(QStringLiteral("device_id"));
        auto second = sameState.read(QStringLiteral("device_id"));
        auto a = co_await std::move(first);
        auto b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    const auto [a, b] = test::runTask(both());
    EXPECT_EQ(a, some("abc"));
    EXPECT_EQ(b, some("abc"));
    EXPECT_EQ(platform->readCount(QStringLiteral("device_id")), 1);

    // Answered from the cache from now on, absent keys included.
    test::runTask(storage.read(QStringLiteral("device_id")));
    test::runTask(storage.read(QStringLiteral("missing")));
    test::runTask(storage.read(QStringLiteral("missing")));
    EXPECT_EQ(platform->readCount(QStringLiteral("device_id")), 1);
    EXPECT_EQ(platform->readCount(QStringLiteral("missing")), 1);
}

// Runs a write and a delete against a read that is already waiting on the platform; whatever that
// read brings back, the change must decide all later answers.
TEST(NativeAuthStorage, ChangeDuringAPendingReadWins) {
    struct Row {
        const char* name;
        std::function<QCoro::Task<void>(NativeAuthStorage&)> change;
        std::optional<QString> after;
    };
    const std::vector<Row> rows = {
        {"write", [](NativeAuthStorage& s) { return s.write(QStringLiteral("k"), QStringLiteral("new")); }, some("new")},
        {"delete", [](NativeAuthStorage& s) { return s.remove(QStringLiteral("k")); }, std::nullopt},
    };
    for (const auto& row : rows) {
        auto platform = std::make_shared<ScriptedStorage>();
        test::runTask(platform->write(QStringLiteral("k"), QStringLiteral("old")));
        platform->readDelay = 30ms;
        NativeAuthStorage storage(platform);

        auto scenario = [&]() -> QCoro::Task<std::optional<QString>> {
            // Started before the change, this read notes counter 0. The change raises it to 1, so
            // the old answer is not cached when it arrives.
            auto pending = storage.read(QStringLiteral("k"));
            co_await row.change(storage);
            co_return co_await std::move(pending);
        };
        const auto pendingAnswer = test::runTask(scenario());
        // Either answer is accepted for the pending read, since the store is asked only after the
        // delay and may by then hold the change.
        EXPECT_TRUE(pendingAnswer == some("old") || pendingAnswer == row.after) << row.name;
        platform->readDelay = 0ms;
        EXPECT_EQ(test::runTask(storage.read(QStringLiteral("k"))), row.after) << row.name;
        EXPECT_EQ(test::runTask(storage.readStrict(QStringLiteral("k"))), row.after) << row.name;
    }
}

// Failures come in the order read, delete, write, because the first one uses up the warning and
// the write must still raise the flag after it.
TEST(NativeAuthStorage, FailingPlatformKeepsWorkingFromMemoryAndSaysSoOnce) {
    auto platform = std::make_shared<FailingSecureStorage>();
    NativeAuthStorage storage(platform);
    test::LogCapture capture;

    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("relay_url"))), std::nullopt);
    EXPECT_FALSE(storage.degraded()) << "a failed read is not a lost write";
    test::runTask(storage.remove(QStringLiteral("relay_url")));
    EXPECT_FALSE(storage.degraded()) << "a failed delete is not a lost write";

    test::runTask(storage.write(QStringLiteral("peer_group/secret"), QStringLiteral("s3cret")));
    EXPECT_TRUE(storage.degraded());
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("peer_group/secret"))), some("s3cret"));
    test::runTask(storage.write(QStringLiteral("other"), QStringLiteral("x")));

    // Four platform calls have failed by now, two writes, a read and a delete, yet one line is
    // logged. Reading the written key back made no call, as memory answered it.
    ASSERT_EQ(capture.lines().size(), 1) << capture.joined().toStdString();
    EXPECT_EQ(capture.lines()[0],
              QStringLiteral("[AuthStorage] Secure storage call failed; using in-memory storage for this operation. "
                             "If this repeats for writes, credentials will not survive an app restart. Cause: No "
                             "secure storage is available (test store)"));
    EXPECT_FALSE(capture.lines()[0].contains(QStringLiteral("s3cret")));

    // A failed platform read is not cached: the next read asks again.
    const int before = platform->callCount();
    test::runTask(storage.read(QStringLiteral("never_written")));
    test::runTask(storage.read(QStringLiteral("never_written")));
    // Both reads reached the platform; had the first failure been cached as none, the count would
    // have grown by 1.
    EXPECT_EQ(platform->callCount(), before + 2);

    // readStrict lets the failure through.
    try {
        test::runTask(storage.readStrict(QStringLiteral("never_written")));
        FAIL() << "readStrict hid a platform failure";
    } catch (const SecureStorageException& e) {
        EXPECT_EQ(e.kind(), SecureStorageErrorKind::unavailable);
    }
    // ... but answers what this process wrote.
    EXPECT_EQ(test::runTask(storage.readStrict(QStringLiteral("other"))), some("x"));
}

TEST(NativeAuthStorage, DeleteIsFinalForThisProcessEvenWhenThePlatformRefusesIt) {
    auto platform = std::make_shared<ScriptedStorage>();
    test::runTask(platform->write(QStringLiteral("source/a1/token"), QStringLiteral("t")));
    platform->failRemoves = true;
    NativeAuthStorage storage(platform);
    test::LogCapture capture;
    // Puts "t" into the cache, so the removal has to replace a cached value and not merely leave
    // the key unread.
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("source/a1/token"))), some("t"));
    test::runTask(storage.remove(QStringLiteral("source/a1/token")));
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("source/a1/token"))), std::nullopt);
    EXPECT_EQ(platform->values().count(QStringLiteral("source/a1/token")), 1u);
    EXPECT_FALSE(storage.degraded());
    EXPECT_EQ(capture.lines().size(), 1);
}

// Keys removed together: each is asked of the platform, and each reads as
// absent afterwards whether the platform removed it or refused.
TEST(NativeAuthStorage, RemovingSeveralKeysTriesEachAndIsFinal) {
    // ScriptedStorage inherits the one-by-one removeEach, which goes on after a failure and
    // rethrows the first, so two refusals reach the handle as one exception.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the platform refuses" : "the platform removes");
        auto platform = std::make_shared<ScriptedStorage>();
        for (const char* key : {"a", "b", "c"}) test::runTask(platform->write(QString::fromLatin1(key), QStringLiteral("v")));
        platform->failRemoves = refused;
        NativeAuthStorage storage(platform);
        test::LogCapture capture;
        // Only "a" is cached before the removal, so the test covers a cached key and one not yet
        // read.
        EXPECT_EQ(test::runTask(storage.read(QStringLiteral("a"))), some("v"));
        test::runTask(storage.removeEach({QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(test::runTask(storage.read(QStringLiteral("a"))), std::nullopt);
        EXPECT_EQ(test::runTask(storage.read(QStringLiteral("b"))), std::nullopt);
        EXPECT_EQ(test::runTask(storage.read(QStringLiteral("c"))), some("v"));
        // Refused, all three values stay and one warning is logged; otherwise "c" alone is left
        // and nothing is logged.
        EXPECT_EQ(platform->values().size(), refused ? 3u : 1u);
        EXPECT_EQ(capture.lines().size(), refused ? 1 : 0);
    }
}

// Each getAuthStorage() call makes a new handle, so the value read back shows that the state
// behind them is shared.
TEST(NativeAuthStorage, ProcessWideHandlesShareState) {
    auto platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage::installProcessStorage(platform);
    test::runTask(getAuthStorage().write(QStringLiteral("diagnostics.crashes"), QStringLiteral("true")));
    EXPECT_EQ(test::runTask(getAuthStorage().read(QStringLiteral("diagnostics.crashes"))), some("true"));
    EXPECT_EQ(platform->values().at(QStringLiteral("diagnostics.crashes")), QStringLiteral("true"));
    EXPECT_EQ(platform->readCount(QStringLiteral("diagnostics.crashes")), 0) << "written values come from memory";
    // A fresh state has neither the memory nor the cache of the former one, so the key reads as
    // absent. It also leaves an empty store installed for code that runs later in this process.
    NativeAuthStorage::installProcessStorage(std::make_shared<InMemorySecureStorage>());
    EXPECT_EQ(test::runTask(getAuthStorage().read(QStringLiteral("diagnostics.crashes"))), std::nullopt);
}

TEST(InMemorySecureStorage, ReadAllAnswersTheKeysUnderAPrefixInOrder) {
    InMemorySecureStorage storage;
    // "source" sorts just before the prefix "source/" and "sourcex/a" just after its keys, so both
    // ends of the walk are tested; b is written before a to show that the answer is sorted.
    for (const char* key : {"source/b/token", "source/a/token", "source", "sourcex/a", "backup/identity"})
        test::runTask(storage.write(QString::fromUtf8(key), QString::fromUtf8(key).toUpper()));
    const auto all = test::runTask(storage.readAll(QStringLiteral("source/")));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.begin()->first, QStringLiteral("source/a/token"));
    EXPECT_EQ(all.rbegin()->second, QStringLiteral("SOURCE/B/TOKEN"));
    EXPECT_EQ(test::runTask(storage.readAll(QString())).size(), 5u);
}

}  // namespace
