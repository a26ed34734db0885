/*
 * Checks the memory of playback failures and link stalls kept for each server: how long a record
 * counts, the JSON it is stored as, how damaged data is read, and how the box behind it is opened
 * again after corruption. Time is passed into the calls as an argument, so expiry is tested
 * without waiting. Writes are coroutines driven through run, while reads are plain calls. Most
 * tests work on an in-memory box; one goes through a real file, and the last resolves the provider
 * with no store root set up.
 */
#include "player/core/playback/playback_memory.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::startTask;

// Fixed and in UTC, because the stored-form test compares its text literally and the hand-written
// JSON below holds times shortly before it.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2024-05-20T12:00:00Z"), Qt::ISODate);
// Its storage key is "h264|1080", which the JSON in these tests spells out.
const FailureKey kH264{QStringLiteral("h264"), 1080};

// The task must already be done when startTask returns. A failed ASSERT_TRUE leaves only this
// function, so the calling test carries on after it.
void run(QCoro::Task<void> task) {
    auto probe = startTask(std::move(task));
    ASSERT_TRUE(probe->done);
    probe->value();
}

QDateTime ago(std::chrono::milliseconds span) {
    return kNow.addMSecs(-span.count());
}

TEST(PlaybackMemory, LiveWindowsOfBothKinds) {
    // Both kinds must meet the same expectations; the flag streamed into some of them tells which
    // kind failed.
    for (bool persistent : {true, false}) {
        std::shared_ptr<PlaybackMemory> memory;
        if (persistent)
            memory = std::make_shared<PersistentPlaybackMemory>(Box::inMemory(QStringLiteral("playback_memory")));
        else
            memory = std::make_shared<InMemoryPlaybackMemory>();
        const QString server = QStringLiteral("https://media.example");
        // 14 days less one hour is 335 hours, still inside the window. The next record is exactly
        // 14 days old and is expected to be gone, so the limit itself no longer counts.
        run(memory->recordFailure(server, kH264, FailureReason::decodeFailed, ago(14 * 24h - 1h)));
        run(memory->recordFailure(server, FailureKey{QStringLiteral("hevc"), 2160}, FailureReason::decodeTooSlow,
                                  ago(14 * 24h)));
        // A time one hour ahead of the reader's clock still counts as live.
        run(memory->recordFailure(server, FailureKey{QStringLiteral("av1"), 480}, FailureReason::decodeFailed,
                                  kNow.addSecs(3600)));
        EXPECT_EQ(memory->failuresFor(server, kNow),
                  (QSet<FailureKey>{kH264, FailureKey{QStringLiteral("av1"), 480}}))
            << persistent;
        EXPECT_TRUE(memory->failuresFor(QStringLiteral("other"), kNow).isEmpty());

        run(memory->recordStall(server, LinkPath::relay, 2500, ago(59min)));
        EXPECT_EQ(memory->recentStall(server, LinkPath::relay, kNow), (StallRecord{2500, ago(59min)})) << persistent;
        // Stalls are kept apart by link path, so one on relay says nothing about direct.
        EXPECT_FALSE(memory->recentStall(server, LinkPath::direct, kNow));
        // The stall was 59 minutes old at kNow; 60 seconds later it is exactly one hour old and no
        // longer returned.
        EXPECT_FALSE(memory->recentStall(server, LinkPath::relay, kNow.addSecs(60)));
        // A later stall on the same path replaces the earlier one.
        run(memory->recordStall(server, LinkPath::relay, 900, kNow));
        EXPECT_EQ(memory->recentStall(server, LinkPath::relay, kNow)->ceilingKbps, 900);
    }
}

TEST(PlaybackMemory, StoredFormAndLogLines) {
    auto box = Box::inMemory(QStringLiteral("playback_memory"));
    PersistentPlaybackMemory memory(box);
    LogCapture log;
    // The reason appears in the log line but not in the stored JSON.
    run(memory.recordFailure(QStringLiteral("node-1"), kH264, FailureReason::decodeTooSlow, kNow));
    // The time is handed over as 14:00:01 at an offset of two hours and must be stored as 12:00:01
    // UTC.
    run(memory.recordStall(QStringLiteral("node-1"), LinkPath::http, 3000, kNow.addSecs(1).toOffsetFromUtc(7200)));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("[PlaybackMemory] node-1: FailureKey(h264|1080) failed (decodeTooSlow)"),
                                        QStringLiteral("[PlaybackMemory] node-1: stall on http, ceiling 3000kbps")}));
    // Both writes end up in one record under the server's key, so the second must keep what the
    // first stored. The comparison is by text, which makes key order and the milliseconds part of
    // the stored form.
    EXPECT_EQ(dumpJson(*box->get<Json>(QStringLiteral("node-1"))),
              R"({"failures":{"h264|1080":{"at":"2024-05-20T12:00:00.000Z"}},)"
              R"("stalls":{"http":{"ceilingKbps":3000,"at":"2024-05-20T12:00:01.000Z"}}})");
}

TEST(PlaybackMemory, LenientReading) {
    // Three failures survive. "a|b|480" is split at its last bar, giving the label "a|b". The
    // others drop out one by one: an empty label, a bucket that is not a number, a time that is
    // not a string, and an entry that is not an object.
    const Json stored = Json::parse(R"({
        "failures": {"h264|1080": {"at": "2024-05-20T11:00:00Z"}, "unknown|0": {"at": "2024-05-20T11:00:00Z"},
                     "|720": {"at": "2024-05-20T11:00:00Z"}, "h264|tall": {"at": "2024-05-20T11:00:00Z"},
                     "a|b|480": {"at": "2024-05-20T11:00:00Z"}, "vp9|720": {"at": 5}, "mpeg2|480": "soon"},
        "stalls": [1, 2]})");
    auto memory = ServerMemory::fromJson(stored);
    EXPECT_EQ(memory.liveFailures(kNow), (QSet<FailureKey>{kH264, FailureKey{QStringLiteral("unknown"), 0},
                                                           FailureKey{QStringLiteral("a|b"), 480}}));
    // Stalls given as an array are read as none, without costing the failures beside them.
    EXPECT_TRUE(memory.stalls.empty());

    // Only the relay entry is complete: http has a fractional ceiling and direct has no time.
    const Json stalls = Json::parse(R"({"stalls": {"http": {"ceilingKbps": 1.5, "at": "2024-05-20T11:30:00Z"},
        "relay": {"ceilingKbps": 800, "at": "2024-05-20T11:30:00Z"}, "direct": {"ceilingKbps": 800}}})");
    EXPECT_EQ(ServerMemory::fromJson(stalls).stalls.size(), 1u);
    // Leniency ends at the top level: a record that is not an object throws instead of reading as
    // empty.
    EXPECT_THROW(ServerMemory::fromJson(Json::array()), std::invalid_argument);

    auto box = Box::inMemory(QStringLiteral("playback_memory"));
    box->put(QStringLiteral("srv"), QStringLiteral("not json at all"));
    PersistentPlaybackMemory persistent(box);
    LogCapture log;
    // The read itself does the clean-up: it answers with an empty set, logs one line and removes
    // the record from the box.
    EXPECT_TRUE(persistent.failuresFor(QStringLiteral("srv"), kNow).isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[PlaybackMemory] Discarding unreadable record: ")));
    EXPECT_FALSE(box->containsKey(QStringLiteral("srv")));
}

TEST(PlaybackMemory, CorruptionTellsDeletingFromPassingOn) {
    struct Row {
        const char* name;
        std::exception_ptr error;
        bool corruption;
    };
    // For typed exceptions the type or kind decides, whatever the text says: a locked box stays
    // false despite "corrupt?", and so does the file system error. Plain runtime errors are judged
    // by their text, where "already open" outweighs "corrupt".
    const std::vector<Row> rows = {
        {"checksum text", std::make_exception_ptr(std::runtime_error("Checksum mismatch")), true},
        {"typeid text", std::make_exception_ptr(std::runtime_error("unknown typeId 7")), true},
        {"already open", std::make_exception_ptr(std::runtime_error("corrupt box already open")), false},
        {"plain failure", std::make_exception_ptr(std::runtime_error("disk full")), false},
        {"locked box", std::make_exception_ptr(BoxException(BoxErrorKind::locked, QStringLiteral("corrupt?"))), false},
        {"io", std::make_exception_ptr(BoxException(BoxErrorKind::io, QStringLiteral("cannot read"))), false},
        {"incompatible", std::make_exception_ptr(BoxException(BoxErrorKind::incompatible, QStringLiteral("x"))), false},
        {"codec", std::make_exception_ptr(BoxException(BoxErrorKind::codec, QStringLiteral("x"))), true},
        {"json", std::make_exception_ptr(JsonDecodeError("bad", 3)), true},
        {"file system", std::make_exception_ptr(std::filesystem::filesystem_error("corrupt", std::error_code())), false},
    };
    for (const auto& row : rows) EXPECT_EQ(isBoxCorruptionError(row.error), row.corruption) << row.name;

    auto fresh = Box::inMemory(QStringLiteral("playback_memory"));
    int opens = 0;
    int deletes = 0;
    // The returned opener throws on the first call and yields the fresh box afterwards. It copies
    // the exception because the parameter is gone by the time the opener runs, while the counters
    // are shared by reference.
    auto openFailingOnce = [&](std::exception_ptr first) {
        return [&, first]() -> std::shared_ptr<Box> {
            if (opens++ == 0) std::rethrow_exception(first);
            return fresh;
        };
    };
    auto deleteFiles = [&] { ++deletes; };
    LogCapture log;
    EXPECT_EQ(openPlaybackMemoryBox(openFailingOnce(std::make_exception_ptr(std::runtime_error("bad checksum"))),
                                    deleteFiles),
              fresh);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlaybackMemory] Failed to open box \"playback_memory\" due to "
                                                      "corruption (bad checksum). Deleting corrupt box and recreating...")});
    // Without this reset the next opener would see a count above zero, return the box at once and
    // never throw.
    opens = 0;
    deletes = 0;
    // An error that is not corruption goes on to the caller and the files stay where they are.
    EXPECT_THROW(openPlaybackMemoryBox(openFailingOnce(std::make_exception_ptr(std::runtime_error("already open"))),
                                       deleteFiles),
                 std::runtime_error);
    EXPECT_EQ(deletes, 0);
}

TEST(PlaybackMemory, AGarbageFileOpensEmptyAndRecordsAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name must match the file BoxStore uses for this box; otherwise the store would start
    // without a file and the damaged case would not be tested.
    QFile garbage(dir.filePath(QStringLiteral("playback_memory.box")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, '\x5a'));
    garbage.close();

    BoxStore store(dir.path());
    const QString name = QString::fromLatin1(PersistentPlaybackMemory::boxName);
    // Here the real open and delete calls are wired in, so recovery has to work on disk and not
    // just with counters.
    auto box = openPlaybackMemoryBox([&] { return store.open(name); }, [&] { store.deleteFromDisk(name); });
    PersistentPlaybackMemory memory(box);
    EXPECT_TRUE(memory.failuresFor(QStringLiteral("srv"), kNow).isEmpty());
    run(memory.recordFailure(QStringLiteral("srv"), kH264, FailureReason::decodeFailed, kNow));
    // The first store lets go of its files before a second one opens the same directory.
    store.closeAll();

    // Reading through a new store shows that the failure reached the disk and was not merely held
    // by the first box.
    BoxStore again(dir.path());
    PersistentPlaybackMemory reopened(again.open(name));
    EXPECT_EQ(reopened.failuresFor(QStringLiteral("srv"), kNow), QSet<FailureKey>{kH264});
}

TEST(PlaybackMemory, TheProviderFallsBackToMemory) {
    ProviderContainer container;
    LogCapture log;
    auto probe = startTask(container.future(playbackMemoryProvider));
    ASSERT_TRUE(probe->done);
    auto memory = probe->value();
    // The concrete type is checked because both kinds answer through the same interface.
    ASSERT_TRUE(std::dynamic_pointer_cast<InMemoryPlaybackMemory>(memory));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlaybackMemory] Could not open memory box: the key-value "
                                                      "store root is not set up")});
    // recordFailure keeps the shape even for the bandwidth reason; choosing between a failure and
    // a stall is left to the caller.
    run(memory->recordFailure(QStringLiteral("srv"), kH264, FailureReason::bandwidth, kNow));
    EXPECT_EQ(memory->failuresFor(QStringLiteral("srv"), kNow), QSet<FailureKey>{kH264});
}

}  // namespace
}  // namespace tavro
