/*
 * Runs the uploader against a real file store in a temporary directory, a fake clock and a relay
 * that answers from a script. Each test logs lines, calls tick or sendReport by hand and then
 * checks the recorded request bodies, the saved cursor and the pause or back-off. Time moves only
 * when a test advances the clock, so back-off steps can be compared exactly.
 */
#include "player/core/logging/log_uploader.h"

#include "player/core/logging/file_log_store.h"
#include "player/core/logging/log_record.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/gzip/gzip.h"
#include "tests/support/memory_log_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace tavro {
namespace {

using test::runTask;
using namespace std::chrono_literals;

const LogUploadMeta kMeta{"dev-1", "desk", "linux", "Linux 6.1", "1.4.0", "140"};

// A relay that answers from a script and keeps every body, unzipped.
struct ScriptedRelay {
    // One answer of the relay, filled in by position: status, body, Retry-After, fail. So {0, {},
    // {}, true} is a request that throws and gets no answer at all.
    struct Step {
        int status = 200;
        QByteArray body;
        std::optional<QByteArray> retryAfter;
        bool fail = false;
    };
    std::deque<Step> script;
    // Used once the script is empty, so a test scripts only the answers it cares about and further
    // requests succeed.
    Step fallback{200, R"({"code":"R-1"})"};
    std::vector<QStringList> bodies;  // lines of each request, meta first
    // Runs after the body is recorded and before the answer is given, which lets a test change the
    // uploader's state in the middle of a request.
    std::function<void()> beforeAnswer;

    RelayPost poster() {
        return [this](QUrl, RelayHeaders headers, QByteArray body, std::chrono::milliseconds) -> QCoro::Task<RelayAnswer> {
            EXPECT_TRUE(headers.contains({"content-encoding", "gzip"}));
            const QByteArray plain = gzipDecode(body);
            // The body ends with a newline; without skipping empty parts each request would seem
            // to hold one extra, empty line.
            bodies.push_back(QString::fromUtf8(plain).split('\n', Qt::SkipEmptyParts));
            if (beforeAnswer) beforeAnswer();
            Step step = fallback;
            if (!script.empty()) {
                step = script.front();
                script.pop_front();
            }
            // The body is already recorded here, so failed requests count in bodies too.
            if (step.fail) throw std::runtime_error("connection refused");
            co_return RelayAnswer{step.status, step.retryAfter, step.body};
        };
    }
};

// Members are destroyed in reverse order: the uploader goes first, while the store, relay and
// clock it refers to still exist. The fake clock serves as both the clock and the timer factory.
struct Fixture {
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedRelay relay;
    std::unique_ptr<FileLogStore> store;
    std::unique_ptr<LogUploader> uploader;
    int serial = 0;

    explicit Fixture(LogUploader::Settings settings = {}) {
        FileLogStore::Options options;
        options.flushIntervalMs = 3600 * 1000;
        store = runTask(FileLogStore::open(dir.path(), "0aff0007", {}, options));
        uploader = std::make_unique<LogUploader>(
            relay.poster(), QUrl("http://relay/player-logs"), store.get(), "0aff0007",
            []() -> QCoro::Task<LogUploadMeta> { co_return kMeta; }, clock, clock, settings);
    }
    // Each message starts with a running number, so a test can tell which line was sent; size sets
    // the padding and so how many lines fit in a batch.
    void log(int count, int size = 20) {
        for (int i = 0; i < count; ++i)
            store->add(LogRecord{clock.nowMs() * 1000, LogLevel::info, "T",
                                 QStringLiteral("%1 ").arg(serial++) + QString(size, 'x'), "0aff0007", LogSource::appcode});
    }
    int sentLines() const {
        int n = 0;
        // One line of each body is the meta line. Lines of refused requests count as well, so a
        // line sent twice adds two.
        for (const auto& body : relay.bodies) n += int(body.size()) - 1;
        return n;
    }
};

TEST(LogUploader, StreamsOnlyWhatComesAfterActivation) {
    Fixture f;
    f.log(3);
    runTask(f.uploader->activate(true));
    // The three lines logged before activation lie behind the cursor, so this pass finds nothing
    // to send.
    runTask(f.uploader->tick());
    EXPECT_TRUE(f.relay.bodies.empty());
    f.log(2);
    runTask(f.uploader->tick());
    ASSERT_EQ(f.relay.bodies.size(), 1u);
    // The meta line and the two new records.
    EXPECT_EQ(f.relay.bodies[0].size(), 3);
    EXPECT_EQ(f.relay.bodies[0][0].toStdString(),
              R"({"type":"meta","kind":"stream","device_id":"dev-1","device_name":"desk","platform":"linux",)"
              R"("os_version":"Linux 6.1","app_version":"1.4.0","build":"140","report":null,"note":null})");
    // Numbers 0 to 2 went to the lines before activation, so the first streamed line carries 3.
    EXPECT_TRUE(f.relay.bodies[0][1].contains("\"msg\":\"3 "));
    // Nothing new: nothing sent.
    runTask(f.uploader->tick());
    EXPECT_EQ(f.relay.bodies.size(), 1u);
}

TEST(LogUploader, FailuresBackOffAndCatchingUpResets) {
    Fixture f;
    runTask(f.uploader->activate(true));
    // Seconds after each failure in a row: doubling 960 would give 1920, so the cap of 1800
    // applies from there on.
    const std::vector<int> expected{30, 60, 120, 240, 480, 960, 1800, 1800};
    for (int seconds : expected) {
        f.log(1);
        f.relay.script.push_back({0, {}, {}, true});
        runTask(f.uploader->tick());
        EXPECT_EQ(f.uploader->backoff(), std::chrono::seconds(seconds));
        // Passes before the back-off ends do nothing.
        const size_t before = f.relay.bodies.size();
        // The clock has not moved since the failure, so this pass must end before it sends
        // anything.
        runTask(f.uploader->tick());
        EXPECT_EQ(f.relay.bodies.size(), before);
        f.clock.advance(std::chrono::seconds(seconds));
    }
    // The script is used up, so the fallback accepts all the lines that piled up and the pass
    // catches up, which clears both back-off and pause.
    runTask(f.uploader->tick());
    EXPECT_EQ(f.uploader->backoff(), 0ms);
    EXPECT_EQ(f.uploader->notBeforeMonotonicMs(), std::nullopt);
}

TEST(LogUploader, RelayStatusTable) {
    struct Row {
        const char* name;
        ScriptedRelay::Step answer;
        std::optional<std::int64_t> pauseMs;  // notBefore - now, when paused
        bool cursorMoves;
    } rows[] = {
        {"2xx without code", {204, {}}, std::nullopt, true},
        {"400 skipped", {400, {}}, std::nullopt, true},
        {"404 pauses an hour", {404, {}}, 3'600'000, false},
        {"429 retry-after", {429, {}, QByteArray("120")}, 120'000, false},
        {"429 date value", {429, {}, QByteArray("Wed, 21 Oct 2026 07:28:00 GMT")}, 60'000, false},
        {"429 zero", {429, {}, QByteArray("0")}, 60'000, false},
        {"429 huge value is bounded", {429, {}, QByteArray("999999999")}, 3'600'000, false},
    };
    for (const Row& row : rows) {
        // A fresh fixture for each row keeps the pause of one answer from blocking the next.
        Fixture f;
        runTask(f.uploader->activate(true));
        f.log(1);
        f.relay.script.push_back(row.answer);
        // Activation from now has already saved a cursor, so any difference afterwards comes from
        // the pass.
        const auto before = runTask(f.store->loadCursor());
        runTask(f.uploader->tick());
        const auto after = runTask(f.store->loadCursor());
        EXPECT_EQ(!(before == after), row.cursorMoves) << row.name;
        if (row.pauseMs) EXPECT_EQ(f.uploader->notBeforeMonotonicMs(), f.clock.monotonicMs() + *row.pauseMs) << row.name;
        else EXPECT_EQ(f.uploader->notBeforeMonotonicMs(), std::nullopt) << row.name;
        // Neither a pause nor a skipped batch is a failure, so the back-off must stay at zero in
        // every row.
        EXPECT_EQ(f.uploader->backoff(), 0ms) << row.name;
    }
    // Any other status is a failure with back-off.
    Fixture f;
    runTask(f.uploader->activate(true));
    f.log(1);
    f.relay.script.push_back({500, {}});
    runTask(f.uploader->tick());
    EXPECT_EQ(f.uploader->backoff(), 30s);
}

TEST(LogUploader, TooLargeBatchesShrinkUntilTheyFit) {
    Fixture f;
    runTask(f.uploader->activate(true));
    // This is less than 512 KiB, so each of the three refused requests holds all 400 lines.
    f.log(400, 1000);  // about 440 KB
    f.relay.script = {{413, {}}, {413, {}}, {413, {}}};
    runTask(f.uploader->tick());
    // 2 MiB, 1 MiB and 512 KiB were refused; 256 KiB batches went through.
    EXPECT_EQ(f.sentLines(), 3 * 400 + 400);
    // Three refused requests and at least two accepted ones, since the lines do not fit in 256
    // KiB.
    EXPECT_GT(f.relay.bodies.size(), 4u);

    // A batch of one line that is still too large is skipped.
    Fixture g;
    runTask(g.uploader->activate(true));
    g.log(1);
    g.relay.script = {{413, {}}};
    runTask(g.uploader->tick());
    // The skipped line is behind the saved cursor now, so a second pass has nothing to send and
    // the count stays at one.
    runTask(g.uploader->tick());
    EXPECT_EQ(g.relay.bodies.size(), 1u);
}

TEST(LogUploader, SwitchingOffDuringAPassStopsIt) {
    Fixture f;
    runTask(f.uploader->activate(true));
    // 300 lines of 8000 characters come to at least 2.4 million bytes, while a batch holds about
    // 2.1 million.
    f.log(300, 8000);  // more than one 2 MiB batch
    const auto start = runTask(f.store->loadCursor());
    // Streaming is switched off while the first request is under way. The relay still accepts it,
    // but the pass must neither save the cursor nor go on to the second batch.
    f.relay.beforeAnswer = [&] { spawnGuarded(QStringLiteral("off"), f.uploader->deactivate()); };
    runTask(f.uploader->tick());
    EXPECT_EQ(f.relay.bodies.size(), 1u);
    EXPECT_EQ(runTask(f.store->loadCursor()), start);
}

TEST(LogUploader, GapRecordWhenFilesWereRotatedAway) {
    Fixture f;
    runTask(f.uploader->activate(true));
    // The cursor names a file that the store does not have, as if it had been rotated away since
    // the last pass.
    runTask(f.store->saveCursor(LogCursor{"0000000000001-deadbeef-0000.ndjson", 10}));
    f.log(1);
    runTask(f.uploader->tick());
    ASSERT_EQ(f.relay.bodies.size(), 1u);
    // The gap record stands right after the meta line, ahead of the lines that survived.
    EXPECT_TRUE(f.relay.bodies[0][1].contains(R"("l":"warn","tag":"LogUploader","msg":"gap: local logs were rotated away before upload")"))
        << f.relay.bodies[0][1].toStdString();
}

TEST(LogUploader, Reports) {
    {
        Fixture f;
        try {
            // Nothing has been logged, so the report fails at its first read, before any request.
            runTask(f.uploader->sendReport(QStringLiteral("note")));
            FAIL() << "expected noLogs";
        } catch (const LogUploadException& e) {
            EXPECT_EQ(e.failure(), LogUploadFailure::noLogs);
        }
    }
    {
        Fixture f;
        f.log(1);
        // A success with an empty body gives no code, and without one the report could not be
        // named to the user.
        f.relay.script = {{200, {}}};
        try {
            runTask(f.uploader->sendReport(std::nullopt));
            FAIL() << "expected relayNoCode";
        } catch (const LogUploadException& e) {
            EXPECT_EQ(e.text(), "LogUploadException(relayNoCode)");
        }
    }
    {
        Fixture f;
        f.log(300, 8000);  // two batches
        // The second answer has no code, so the report must keep the one from the first and send
        // it along in the second meta line.
        f.relay.script = {{201, R"({"code":"ABC-123"})"}, {200, {}}};
        EXPECT_EQ(runTask(f.uploader->sendReport(QStringLiteral("it froze"))), "ABC-123");
        ASSERT_EQ(f.relay.bodies.size(), 2u);
        EXPECT_TRUE(f.relay.bodies[0][0].contains(R"("kind":"report")"));
        EXPECT_TRUE(f.relay.bodies[0][0].endsWith(R"("report":null,"note":"it froze"})"));
        EXPECT_TRUE(f.relay.bodies[1][0].endsWith(R"("report":"ABC-123","note":null})"));
        EXPECT_EQ(f.sentLines(), 300);
    }
}

// Each way a report can fail has its own failure: only the answers that mean
// the relay is busy read as busy, and a 404 (no log endpoint at this address)
// is an HTTP answer like any other.
TEST(LogUploader, ReportFailuresByAnswer) {
    // Whole exception texts are compared, so a row also checks whether a status is shown: 500
    // keeps its number, while 503 is turned into busy and has none.
    const struct {
        const char* name;
        ScriptedRelay::Step answer;
        const char* failure;
    } rows[] = {
        {"404", {404, {}}, "LogUploadException(relayHttp, 404)"},
        {"429", {429, {}, QByteArray("30")}, "LogUploadException(relayBusy)"},
        {"503", {503, {}}, "LogUploadException(relayBusy)"},
        {"500", {500, {}}, "LogUploadException(relayHttp, 500)"},
        {"400", {400, {}}, "LogUploadException(relayRejected)"},
        {"no answer", {0, {}, {}, true}, "LogUploadException(relayUnreachable)"},
    };
    for (const auto& row : rows) {
        Fixture f;
        f.log(1);
        f.relay.script = {row.answer};
        try {
            runTask(f.uploader->sendReport(std::nullopt));
            // A non-fatal failure lets the remaining rows run; FAIL would leave the test at the
            // first wrong one.
            ADD_FAILURE() << row.name << ": sent";
        } catch (const LogUploadException& e) {
            EXPECT_EQ(e.text(), row.failure) << row.name;
        }
    }

    // Log files that cannot be read are no fault of the relay.
    struct UnreadableStore : test::MemoryLogStore {
        QCoro::Task<LogBatch> read(std::optional<LogCursor>, std::int64_t, std::optional<std::int64_t>) override {
            throw std::runtime_error("Input/output error");
            // Never reached, but it makes the function a coroutine, so the error comes out of the
            // awaited task as it would from a real read.
            co_return LogBatch{};
        }
    } store;
    FakeClock clock;
    ScriptedRelay relay;
    LogUploader uploader(relay.poster(), QUrl("http://relay/player-logs"), &store, "0aff0007",
                         []() -> QCoro::Task<LogUploadMeta> { co_return kMeta; }, clock, clock);
    try {
        runTask(uploader.sendReport(std::nullopt));
        ADD_FAILURE() << "sent";
    } catch (const LogUploadException& e) {
        EXPECT_EQ(e.failure(), LogUploadFailure::unavailable);
    }
    // The read fails before the first request, so the relay must not have been asked at all.
    EXPECT_TRUE(relay.bodies.empty());
}

TEST(LogUploader, ReportStopsAtItsStartTime) {
    Fixture f;
    f.log(2);
    // A line from the future, as if written after the report began.
    f.store->add(LogRecord{(f.clock.nowMs() + 5000) * 1000, LogLevel::info, "T", "later", "0aff0007", LogSource::appcode});
    // The clock stands still, so the report's end time is the time of the first two lines; the
    // third lies five seconds past it and is left out.
    runTask(f.uploader->sendReport(std::nullopt));
    EXPECT_EQ(f.sentLines(), 2);
}

}  // namespace
}  // namespace tavro
