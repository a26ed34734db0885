#include "player/core/crash_reporting/crash_reporter.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::startTask;

struct Relay {
    std::deque<int> statuses;  // answers in order; 201 once they run out
    std::optional<QByteArray> retryAfter;
    std::vector<std::pair<std::int64_t, nlohmann::ordered_json>> posts;  // monotonic time, body
    FakeClock* clock = nullptr;

    RelayPost poster() {
        return [this](QUrl, RelayHeaders headers, QByteArray body, std::chrono::milliseconds) -> QCoro::Task<RelayAnswer> {
            EXPECT_EQ(headers, (RelayHeaders{{"content-type", "application/json"}}));
            posts.emplace_back(clock->monotonicMs(), nlohmann::ordered_json::parse(body.toStdString()));
            int status = 201;
            if (!statuses.empty()) {
                status = statuses.front();
                statuses.pop_front();
            }
            co_return RelayAnswer{status, retryAfter, {}};
        };
    }
};

struct Fixture {
    FakeClock clock;
    Relay relay;
    bool consent = true;
    int consentLoads = 0;
    std::unique_ptr<CrashReporter> reporter;

    Fixture() {
        relay.clock = &clock;
        reporter = std::make_unique<CrashReporter>(
            relay.poster(), QUrl("http://relay/crashes/report"), true,
            []() -> QCoro::Task<CrashAppContext> { co_return CrashAppContext{"1.0", "1", "linux", "Linux x", "prod"}; },
            [this]() -> QCoro::Task<bool> {
                ++consentLoads;
                co_return consent;
            },
            clock, clock);
    }
    void report(const QString& message, const QString& file = "package:player/a.cpp:3") {
        const QString trace = QStringLiteral("#0 f (%1)").arg(file);
        startTask(reporter->report("E", message, trace, CrashCapture::zone));
        clock.flush();
    }
};

TEST(CrashReporter, SameErrorOnceAndBurstsThrottled) {
    Fixture f;
    f.report("one");
    f.report("two");  // same type, file and line
    EXPECT_EQ(f.relay.posts.size(), 1u);
    EXPECT_EQ(f.relay.posts[0].second["metadata"]["capture"], "zone");

    // Ten reports a minute: the first and nine of these eleven.
    for (int i = 0; i < 11; ++i) f.report("x", QStringLiteral("package:player/b.cpp:%1").arg(i));
    EXPECT_EQ(f.relay.posts.size(), 10u);
    f.clock.advance(61s);
    f.report("x", "package:player/b.cpp:10");  // a throttled error stays seen
    EXPECT_EQ(f.relay.posts.size(), 10u);
    f.report("new", "package:player/c.cpp:1");
    EXPECT_EQ(f.relay.posts.size(), 11u);
}

TEST(CrashReporter, ConsentOffSendsNothingAndAppliedConsentWins) {
    Fixture f;
    f.consent = false;
    f.report("one");
    EXPECT_TRUE(f.relay.posts.empty());
    f.reporter->applyConsent(true);
    f.report("two", "package:player/z.cpp:9");
    EXPECT_EQ(f.relay.posts.size(), 1u);
    EXPECT_EQ(f.consentLoads, 1);
}

TEST(CrashReporter, RetriesBackOffAndGiveUp) {
    Fixture f;
    f.relay.statuses = std::deque<int>(12, 500);
    f.report("one");
    f.clock.advance(std::chrono::hours(2));
    ASSERT_EQ(f.relay.posts.size(), 10u);  // ten attempts in all
    std::vector<std::int64_t> gaps;
    for (size_t i = 1; i < f.relay.posts.size(); ++i) gaps.push_back((f.relay.posts[i].first - f.relay.posts[i - 1].first) / 1000);
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{60, 120, 240, 480, 480, 480, 480, 480, 480}));
    EXPECT_EQ(f.reporter->queued(), 0u);
}

TEST(CrashReporter, StatusTable) {
    EXPECT_EQ(SendResult::fromStatus(201, {}).outcome, SendOutcome::sent);
    EXPECT_EQ(SendResult::fromStatus(200, {}).outcome, SendOutcome::sent);
    EXPECT_EQ(SendResult::fromStatus(400, {}).outcome, SendOutcome::rejected);
    EXPECT_EQ(SendResult::fromStatus(429, QByteArray(" 900 ")), (SendResult{SendOutcome::rateLimited, 900s}));
    EXPECT_EQ(SendResult::fromStatus(429, QByteArray("soon")), (SendResult{SendOutcome::rateLimited, std::nullopt}));
    EXPECT_EQ(SendResult::fromStatus(503, {}).outcome, SendOutcome::failed);

    Fixture f;
    f.relay.statuses = {429, 201};
    f.relay.retryAfter = QByteArray("900");
    f.report("one");
    f.clock.advance(899s);
    EXPECT_EQ(f.relay.posts.size(), 1u);
    f.clock.advance(1s);
    EXPECT_EQ(f.relay.posts.size(), 2u);
}

TEST(CrashReporter, OldReportsExpireAndTheQueueIsBounded) {
    Fixture f;
    f.relay.retryAfter = QByteArray("90000");  // longer than a day
    f.relay.statuses = {429};
    f.report("one");
    f.clock.advance(std::chrono::hours(30));
    EXPECT_EQ(f.relay.posts.size(), 1u);
    EXPECT_EQ(f.reporter->queued(), 0u);

    CrashReportQueue queue(f.relay.poster(), QUrl("http://relay/crashes/report"), f.clock, f.clock);
    f.relay.statuses = std::deque<int>(100, 503);
    f.relay.retryAfter.reset();
    for (int i = 0; i < 21; ++i) queue.enqueue({{"n", i}});
    EXPECT_EQ(queue.size(), 20u);
}

TEST(CrashReporter, StartupReports) {
    Fixture f;
    auto controller = f.reporter->reportStartupFailure("E", "store locked", std::nullopt);
    ASSERT_TRUE(controller);
    f.clock.flush();
    EXPECT_EQ(controller->state(), StartupReportState::sent);
    EXPECT_EQ(f.relay.posts.at(0).second["metadata"]["capture"], "startup");
    EXPECT_EQ(f.relay.posts.at(0).second["metadata"]["manual"], false);

    Fixture g;
    g.consent = false;
    g.relay.statuses = {500, 201};
    auto manual = g.reporter->reportStartupFailure("E", "x", std::nullopt);
    g.clock.flush();
    EXPECT_EQ(manual->state(), StartupReportState::idle);
    startTask(manual->send());
    EXPECT_EQ(manual->state(), StartupReportState::failed);
    startTask(manual->send());
    EXPECT_EQ(manual->state(), StartupReportState::sent);
    EXPECT_EQ(g.relay.posts.back().second["metadata"]["manual"], true);

    EXPECT_EQ(CrashReporter::inert()->reportStartupFailure("E", "x", std::nullopt), nullptr);
}

}  // namespace
}  // namespace tavro
