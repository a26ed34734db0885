/*
 * Checks the stored form of a record, the store's handling of bad entries, the choice between
 * local and server progress, and the flush. Most tests run over in-memory boxes; the last one
 * writes a real file and reads it with an outside tool. The flush tests share a fixture whose
 * callbacks all work on one map of fake sources. Nothing suspends for long there, so the task is
 * expected to be done as soon as it is started, and results are checked without an event loop.
 * Swallowed failures are checked through captured log lines.
 */
#include "player/core/playback/playback_progress_store.h"
#include "player/core/playback/playback_progress_test_support.h"
#include "player/foundation/boxes/box_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::BrittleProgressStore;
using test::LogCapture;
using test::ProgressSource;
using test::startTask;

// The fixed time that the other times are offsets of, so no result depends on the clock.
const QDateTime kTen = QDateTime::fromString(QStringLiteral("2024-03-01T10:00:00Z"), Qt::ISODate);

ItemRef movie(const QString& source, const QString& id) {
    return ItemRef{SourceId{source}, ItemKind::movie, id};
}

// Builds an unsynced record updated at kTen; tests that need a synced one add copyWith.
LocalPlaybackProgress record(const QString& source, const QString& id, int position, int duration,
                             const QString& type = QStringLiteral("movie")) {
    return LocalPlaybackProgress{source, id, type, position, duration, kTen, std::nullopt};
}

TEST(LocalPlaybackProgress, StoredMapHasTheSevenKeysInOrderAndReadsBack) {
    auto r = record(QStringLiteral("a:owner:s1"), QStringLiteral("m1"), 300, 5400, QStringLiteral("episode"));
    Json map = r.toMap();
    // The keys are collected by iteration, so the check covers their order as well. A map sorted
    // by name would begin with durationSeconds.
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sourceId", "mediaId", "mediaType", "positionSeconds", "durationSeconds",
                                              "updatedAt", "syncedAt"}));
    // An unsynced record stores an explicit null; the key is not left out.
    EXPECT_TRUE(map["syncedAt"].is_null());
    EXPECT_TRUE(map["positionSeconds"].is_number_integer());
    EXPECT_EQ(LocalPlaybackProgress::fromMap(map), r);

    auto synced = r.copyWith(kTen.addSecs(60));
    EXPECT_EQ(synced.positionSeconds, 300);
    EXPECT_EQ(LocalPlaybackProgress::fromMap(synced.toMap()).syncedAt, kTen.addSecs(60));
    // The key is the source id, a bar and the item id. Neither the media type nor the item kind
    // appears in it, and a key built from an ItemRef must match the record's own.
    EXPECT_EQ(r.key(), QStringLiteral("a:owner:s1|m1"));
    EXPECT_EQ(progressKey(ItemRef{SourceId{QStringLiteral("a:owner:s1")}, ItemKind::episode, QStringLiteral("m1")}),
              r.key());
}

TEST(LocalPlaybackProgress, ReadingStoredMaps) {
    const Json base = Json::parse(R"({"mediaId":"m1","mediaType":"movie","positionSeconds":5,
        "durationSeconds":10,"updatedAt":"2024-03-01T10:00:00.000","syncedAt":null})");
    // Without a source id the record belongs to the single-server era.
    EXPECT_EQ(LocalPlaybackProgress::fromMap(base).sourceId, QStringLiteral("tavro"));
    // A missing syncedAt reads the same as a null one.
    Json withoutSynced = base;
    withoutSynced.erase("syncedAt");
    EXPECT_FALSE(LocalPlaybackProgress::fromMap(withoutSynced).syncedAt);

    // Each row spoils one field of a map that otherwise reads well, so the throw comes from that
    // field. Values are not converted: the text "5" and the fraction 1.5 are both refused. A null
    // sourceId throws, although a missing one gets the default.
    const std::vector<std::pair<const char*, Json>> broken = {
        {"positionSeconds", "5"}, {"durationSeconds", 1.5}, {"mediaId", 7}, {"updatedAt", "yesterday"},
        {"syncedAt", 12},         {"sourceId", nullptr},
    };
    for (const auto& [key, value] : broken) {
        Json map = base;
        map[key] = value;
        EXPECT_THROW(LocalPlaybackProgress::fromMap(map), std::invalid_argument) << key;
    }
    Json missing = base;
    missing.erase("mediaType");
    EXPECT_THROW(LocalPlaybackProgress::fromMap(missing), std::invalid_argument);
    EXPECT_THROW(LocalPlaybackProgress::fromMap(Json::array()), std::invalid_argument);
}

TEST(PlaybackProgressStore, UnreadableRecordsAreDiscardedOnFirstRead) {
    auto box = Box::inMemory(QStringLiteral("playback_progress"));
    PersistentPlaybackProgressStore store(box);
    store.save(record(QStringLiteral("s"), QStringLiteral("a"), 1, 10));
    Json bad = record(QStringLiteral("s"), QStringLiteral("b"), 1, 10).toMap();
    bad["positionSeconds"] = "1";
    // Both bad entries are put straight into the box, past the store: one is a map with a wrong
    // field type, the other no map at all.
    box->put(QStringLiteral("s|b"), bad);
    box->put(QStringLiteral("s|c"), QStringLiteral("not a map"));

    LogCapture log;
    EXPECT_FALSE(store.get(QStringLiteral("s|b")));
    // A single line, because get reads only its own key; the bad entry under s|c is still in the
    // box at this point.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[PlaybackProgressStore] Discarding unreadable record: ")));
    EXPECT_FALSE(box->containsKey(QStringLiteral("s|b")));

    const auto all = store.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].mediaId, QStringLiteral("a"));
    EXPECT_EQ(box->size(), 1);
    // The second line comes from s|c, dropped by all(). The entry under s|b adds none, since get
    // had already deleted it.
    EXPECT_EQ(log.lines().size(), 2);
}

TEST(PlaybackProgressStore, UnsyncedAndMarkSyncedInKeyOrder) {
    PersistentPlaybackProgressStore store(Box::inMemory(QStringLiteral("playback_progress")));
    store.save(record(QStringLiteral("s"), QStringLiteral("b"), 1, 10));
    store.save(record(QStringLiteral("s"), QStringLiteral("a"), 2, 10));
    // Stored with a sync time from the start; together with the mark on b, that leaves only a
    // unsynced.
    store.save(record(QStringLiteral("s"), QStringLiteral("c"), 3, 10).copyWith(kTen));
    store.markSynced(QStringLiteral("s|b"), kTen.addSecs(5));
    // Marking a key without a record must not create one, which the lookup of s|missing below
    // confirms.
    store.markSynced(QStringLiteral("s|missing"), kTen);

    QStringList ids;
    for (const auto& r : store.unsynced()) ids << r.mediaId;
    EXPECT_EQ(ids, QStringList{QStringLiteral("a")});
    EXPECT_EQ(store.get(QStringLiteral("s|b"))->syncedAt, kTen.addSecs(5));
    // Marking changes the sync time and leaves the position as it was.
    EXPECT_EQ(store.get(QStringLiteral("s|b"))->positionSeconds, 1);
    EXPECT_FALSE(store.get(QStringLiteral("s|missing")));
    store.remove(QStringLiteral("s|a"));
    EXPECT_EQ(store.all().size(), 2u);
}

TEST(PlaybackProgressStore, RecordLocalProgress) {
    BrittleProgressStore store;
    const auto item = movie(QStringLiteral("s"), QStringLiteral("m"));
    // Each of these three calls breaks one rule: a zero duration, a negative position, and a
    // duration of 3,600,000,000 s that no int can hold.
    recordLocalProgress(store, item, QStringLiteral("movie"), 1900ms, 0us, kTen);
    recordLocalProgress(store, item, QStringLiteral("movie"), -1s, 100s, kTen);
    recordLocalProgress(store, item, QStringLiteral("movie"), 1s, std::chrono::hours(1'000'000), kTen);
    EXPECT_TRUE(store.all().empty());

    // Fractions are cut, not rounded: 1.9 s becomes 1 and 100.5 s becomes 100.
    recordLocalProgress(store, item, QStringLiteral("movie"), 1900ms, 100500ms, kTen);
    auto stored = store.get(QStringLiteral("s|m"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->positionSeconds, 1);
    EXPECT_EQ(stored->durationSeconds, 100);
    EXPECT_EQ(stored->updatedAt, kTen);
    EXPECT_FALSE(stored->syncedAt);

    // Switched on only now, so the valid write above goes through and this one fails in save. The
    // call must return normally and leave the exception's text in the log.
    store.failWrites = true;
    LogCapture log;
    recordLocalProgress(store, item, QStringLiteral("movie"), 50s, 100s, kTen);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlaybackProgressStore] Ignoring failed local write: disk full")});
}

TEST(PlaybackProgressStore, PickNewerProgress) {
    const auto local = record(QStringLiteral("s"), QStringLiteral("m"), 300, 3000);
    struct Row {
        const char* name;
        std::optional<LocalPlaybackProgress> local;
        std::optional<int> serverDuration;
        std::optional<QDateTime> serverAt;
        std::optional<int> serverPosition;
        ResumeValues expected;
    };
    // The server wins only with a time strictly later than the local one; a tie, an earlier time
    // or no time keeps the local position 300. When the server wins without a duration, the local
    // 3000 fills in. Without a local record the server's values are taken even if they carry no
    // time.
    const std::vector<Row> rows = {
        {"no local record", std::nullopt, 100, std::nullopt, 7, {100, 7}},
        {"no local record, no server", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"same time keeps local", local, 3000, kTen, 500, {3000, 300}},
        {"later server wins", local, 3100, kTen.addSecs(60), 500, {3100, 500}},
        {"later server without duration", local, std::nullopt, kTen.addSecs(60), 500, {3000, 500}},
        {"server without time", local, 3000, std::nullopt, 500, {3000, 300}},
        {"earlier server", local, 3000, kTen.addSecs(-60), 500, {3000, 300}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pickNewerProgress(row.local, row.serverDuration, row.serverAt, row.serverPosition), row.expected)
            << row.name;
}

// The callbacks made in flush capture this fixture by pointer, so it must outlive the task it
// starts.
struct FlushFixture {
    std::shared_ptr<BrittleProgressStore> store = std::make_shared<BrittleProgressStore>();
    std::map<QString, std::shared_ptr<ProgressSource>> sources;
    QStringList invalidated;
    std::optional<QString> failInvalidation;

    std::shared_ptr<ProgressSource> add(const QString& account,
                                        SourceConnectionStatus status = SourceConnectionStatus::local) {
        auto source = std::make_shared<ProgressSource>(test::progressTestSource(account), status);
        // Filed under the source's own id, which is what the callbacks search by and what saved
        // records must carry to be found.
        sources[source->id().value] = source;
        return source;
    }
    QCoro::Task<int> flush() {
        auto reachable = [this](const SourceId& id) {
            auto it = sources.find(id.value);
            // An id that was not added counts as unreachable, and the facet lookup below answers
            // null for it.
            return it != sources.end() && isOnline(it->second->connection());
        };
        auto facet = [this](const SourceId& id) -> std::shared_ptr<ProgressSync> {
            auto it = sources.find(id.value);
            return it == sources.end() ? nullptr : it->second;
        };
        // This lambda is itself a coroutine and reads its capture while it runs. It is copied into
        // the flush's own parameter, which keeps the captured pointer alive across the await.
        auto invalidate = [this](std::vector<InvalidationTarget> targets) -> QCoro::Task<void> {
            const QString family = targets.empty() ? QString() : toString(targets.front());
            // Noted before the possible throw, so a failed invalidation is counted in the list
            // too.
            invalidated << family;
            if (failInvalidation && family.contains(*failInvalidation)) throw std::runtime_error("cache gone");
            co_return;
        };
        return flushSourceProgress(store, kTen.addSecs(3600), reachable, facet, invalidate);
    }
};

TEST(FlushSourceProgress, PushesReachableRecordsWithTheWatchedMark) {
    FlushFixture f;
    auto a = f.add(QStringLiteral("a"));
    f.add(QStringLiteral("away"), SourceConnectionStatus::unreachable);
    const QString aId = a->id().value;
    // The records for e1 and e2 sit on either side of the finished mark: 90 of 100 is finished, 89
    // of 100 is still open. With e3 a duration of zero must give open as well.
    f.store->save(record(aId, QStringLiteral("e1"), 90, 100, QStringLiteral("episode")));
    f.store->save(record(aId, QStringLiteral("e2"), 89, 100));
    f.store->save(record(aId, QStringLiteral("e3"), 0, 0));
    // The next three records must not be pushed: the first source is unreachable, the second was
    // not added to the fixture, and the third record is already synced.
    f.store->save(record(QStringLiteral("away:owner:s1"), QStringLiteral("x"), 5, 10));
    f.store->save(record(QStringLiteral("gone:owner:s1"), QStringLiteral("y"), 5, 10));
    f.store->save(record(aId, QStringLiteral("e4"), 10, 100).copyWith(kTen));

    auto probe = startTask(f.flush());
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(probe->value(), 3);
    EXPECT_EQ(a->pushes, (QStringList{QStringLiteral("e1 100 90 finished"), QStringLiteral("e2 100 89 open"),
                                      QStringLiteral("e3 0 0 open")}));
    // One invalidation for the source that took three records.
    EXPECT_EQ(f.invalidated.size(), 1);
    QStringList left;
    for (const auto& r : f.store->unsynced()) left << r.key();
    EXPECT_EQ(left, (QStringList{QStringLiteral("away:owner:s1|x"), QStringLiteral("gone:owner:s1|y")}));
    // The sync time is the time handed to the flush, one hour after kTen, not the record's own
    // update time.
    EXPECT_EQ(f.store->get(aId + QStringLiteral("|e1"))->syncedAt, kTen.addSecs(3600));
}

TEST(FlushSourceProgress, FailuresDeferTheRecordAndLeaveTheOthers) {
    FlushFixture f;
    auto a = f.add(QStringLiteral("a"));
    auto b = f.add(QStringLiteral("b"));
    a->failIds << QStringLiteral("bad");
    // Matched as a part of the target's text, so only the invalidation for source b throws.
    f.failInvalidation = QStringLiteral("b:owner:s1");
    f.store->save(record(a->id().value, QStringLiteral("bad"), 1, 10));
    f.store->save(record(a->id().value, QStringLiteral("good"), 1, 10));
    f.store->save(record(b->id().value, QStringLiteral("m"), 1, 10));

    LogCapture log;
    auto probe = startTask(f.flush());
    ASSERT_TRUE(probe->done);
    // Counts good and m. The failed invalidation of b takes nothing off the count and does not
    // undo the mark on m.
    EXPECT_EQ(probe->value(), 2);
    ASSERT_EQ(f.store->unsynced().size(), 1u);
    EXPECT_EQ(f.store->unsynced()[0].mediaId, QStringLiteral("bad"));
    // Source a is invalidated although one of its records failed, because good went through.
    EXPECT_EQ(f.invalidated.size(), 2);
    ASSERT_EQ(log.lines().size(), 2);
    // The deferred push is logged first, since invalidations start only after the loop over the
    // records has ended.
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[PlaybackProgressStore] Deferring a:owner:s1|bad: ")));
    EXPECT_EQ(log.lines()[1], QStringLiteral("[PlaybackProgressStore] Invalidating b:owner:s1: cache gone"));
}

// The box file itself, read with the sqlite3 tool: one JSON map per key with
// the seven entries in their order.
TEST(PlaybackProgressStore, FileHoldsTheOrderedMap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        BoxStore boxes(dir.path());
        PersistentPlaybackProgressStore store(boxes.open(QString::fromLatin1(PersistentPlaybackProgressStore::boxName)));
        store.save(record(QStringLiteral("a:owner:s1"), QStringLiteral("m1"), 42, 600));
        // The boxes are closed before another process opens the file.
        boxes.closeAll();
    }
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {dir.filePath(QStringLiteral("playback_progress.box")),
                  QStringLiteral("SELECT key, CAST(value AS TEXT) FROM entries")});
    // Also fails when the sqlite3 tool cannot be started, so the test needs it on the machine.
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    const QString out = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    // The stored time is local time with its offset and milliseconds, so the expected text is
    // built for the zone of the machine. One hour ahead of UTC, kTen reads
    // 2024-03-01T11:00:00.000+01:00.
    const QString expectedTime = kTen.toLocalTime().toOffsetFromUtc(kTen.toLocalTime().offsetFromUtc()).toString(
        Qt::ISODateWithMs);
    // The tool puts a bar between columns. The first bar here belongs to the key, the second
    // separates the key from the value.
    EXPECT_EQ(out, QStringLiteral("a:owner:s1|m1|{\"sourceId\":\"a:owner:s1\",\"mediaId\":\"m1\",\"mediaType\":\"movie\","
                                  "\"positionSeconds\":42,\"durationSeconds\":600,\"updatedAt\":\"%1\","
                                  "\"syncedAt\":null}")
                       .arg(expectedTime));
}

}  // namespace
}  // namespace tavro
