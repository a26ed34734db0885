/*
 * Runs the playback decisions with fixed inputs and compares the results with tables or single
 * expectations. The quality tests replace the screen with QualitySteps, which answers from a
 * script and writes what it is asked into one journal, so the order of steps is checked as well as
 * their outcome. Tasks go through startTask and are expected to be done at once, since the
 * scripted callbacks and the resume question finish without waiting. The control, ladder and seek
 * tests call plain functions and share no state.
 */
#include "player/core/playback/playback_decisions.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::startTask;

// Throws for a label that is not in the ladder, so a misspelt rung stops the test instead of
// comparing the wrong one.
const QualityRung& rungNamed(const char* label) {
    for (const auto& r : QualityRung::ladder())
        if (r.label == QLatin1String(label)) return r;
    throw std::invalid_argument(label);
}

// What the quality steps were asked, as text: "show 720p", "switch 720p",
// "fallback 1080p", "store 1080p", "error <text>".
struct QualitySteps {
    // Shared by the callbacks, so a step that moves before or after another changes the text the
    // tests compare.
    QStringList journal;
    // One answer per switch, in order: "ok", "lost" (another switch took
    // over) or "fail".
    QStringList answers;
    bool current = true;
    bool failPersist = false;

    // The lambdas fill QualityChoiceSteps by position and must follow its field order. They
    // capture this, so the QualitySteps object has to outlive the task that uses them.
    QualityChoiceSteps steps() {
        return QualityChoiceSteps{
            [this](const QualityRung& r) { journal << QStringLiteral("show ") + r.label; },
            [this](QualityRung r, bool fallback) -> QCoro::Task<bool> {
                journal << (fallback ? QStringLiteral("fallback ") : QStringLiteral("switch ")) + r.label;
                // Takes one answer per switch, fallback included; takeFirst needs a non-empty
                // list, so a row must script as many answers as it causes switches.
                const QString answer = answers.takeFirst();
                if (answer == u"fail") throw std::runtime_error("stream lost");
                co_return answer == u"ok";
            },
            [this](QualityRung r) -> QCoro::Task<void> {
                // Journalled before the possible throw, so a store that fails still shows as
                // attempted.
                journal << QStringLiteral("store ") + r.label;
                if (failPersist) throw std::runtime_error("keyring locked");
                co_return;
            },
            [this] { return current; },
            [this](std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& error) {
                    journal << QStringLiteral("error ") + QString::fromUtf8(error.what());
                }
            },
        };
    }
};

// Each row scripts the switch to 720p and, where one follows, the fallback to 1080p. In "restored"
// the first answer throws, so 1080p is shown, switched to and stored. With "lost" nothing is
// stored and no error is reported. In "screen gone" current is false, so the journal ends after
// the failed switch, with neither a restore nor an error.
TEST(ApplyQualityChoice, PathsThroughASwitch) {
    struct Row {
        const char* name;
        QStringList answers;
        bool current;
        QStringList journal;
        const char* lastLog;
    };
    const QString up = QStringLiteral("switch 720p");
    const std::vector<Row> rows = {
        {"switched", {"ok"}, true, {"show 720p", up, "store 720p"}, nullptr},
        {"overtaken", {"lost"}, true, {"show 720p", up},
         "[PlayerScreen] Quality change to 720p abandoned: another source switch took over"},
        {"restored", {"fail", "ok"}, true, {"show 720p", up, "show 1080p", "fallback 1080p", "store 1080p"},
         "[PlayerScreen] Quality change to 720p failed: stream lost"},
        {"restore overtaken", {"fail", "lost"}, true, {"show 720p", up, "show 1080p", "fallback 1080p"},
         "[PlayerScreen] Restoring 1080p abandoned: another source switch took over"},
        {"both failed", {"fail", "fail"}, true,
         {"show 720p", up, "show 1080p", "fallback 1080p", "error stream lost"},
         "[PlayerScreen] Restoring 1080p failed too: stream lost"},
        {"screen gone", {"fail"}, false, {"show 720p", up}, "[PlayerScreen] Quality change to 720p failed: stream lost"},
    };
    for (const auto& row : rows) {
        QualitySteps s;
        s.answers = row.answers;
        s.current = row.current;
        LogCapture log;
        auto probe = startTask(applyQualityChoice(s.steps(), rungNamed("720p"), rungNamed("1080p")));
        ASSERT_TRUE(probe->done) << row.name;
        probe->value();
        EXPECT_EQ(s.journal, row.journal) << row.name;
        // Compares the last line only: in "restored" that is still the first failure, which shows
        // that a successful restore logs nothing after it. A null lastLog demands an empty log.
        if (row.lastLog) {
            ASSERT_FALSE(log.lines().isEmpty()) << row.name;
            EXPECT_EQ(log.lines().last(), QString::fromLatin1(row.lastLog)) << row.name;
        } else {
            EXPECT_TRUE(log.lines().isEmpty()) << row.name;
        }
    }
}

TEST(ApplyQualityChoice, AFailedStoreIsOnlyLogged) {
    QualitySteps s;
    s.answers = {QStringLiteral("ok")};
    s.failPersist = true;
    LogCapture log;
    auto probe = startTask(applyQualityChoice(s.steps(), rungNamed("720p"), rungNamed("1080p")));
    ASSERT_TRUE(probe->done);
    probe->value();
    // Compares the whole log, so a failed store must not also be logged as a failed quality
    // change.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlayerScreen] Could not save default quality: keyring locked")});
}

TEST(QualityControl, DeliveryAndRungShown) {
    // The two 720p plans differ in reason and adaptive flag alone, and the two Original plans in
    // strategy as well as those, so the comparisons below show which fields count.
    const PlaybackPlan t720{HlsPlan{PlanReason::fixedRungRequested, HlsStrategy::transcode, rungNamed("720p"), false}};
    const PlaybackPlan t720b{HlsPlan{PlanReason::recentStallOnPath, HlsStrategy::transcode, rungNamed("720p"), true}};
    const PlaybackPlan copyOriginal{HlsPlan{PlanReason::copyAccepted, HlsStrategy::copy, QualityRung::original(), false}};
    const PlaybackPlan transcodeOriginal{
        HlsPlan{PlanReason::shapeKnownToFail, HlsStrategy::transcode, QualityRung::original(), true}};
    const PlaybackPlan direct{DirectPlayPlan{}};

    EXPECT_TRUE(sameDelivery(t720, t720b));
    EXPECT_FALSE(sameDelivery(copyOriginal, transcodeOriginal));
    EXPECT_TRUE(sameDelivery(direct, direct));
    EXPECT_FALSE(sameDelivery(direct, copyOriginal));

    // The same pair of plans needs no reopen as a pick but needs one as a fallback, so the flag
    // alone decides here.
    EXPECT_FALSE(qualityPickNeedsReopen(t720, false, t720b));
    EXPECT_TRUE(qualityPickNeedsReopen(t720, true, t720b));
    EXPECT_TRUE(qualityPickNeedsReopen(std::nullopt, false, t720b));
    EXPECT_TRUE(qualityPickNeedsReopen(t720, false, direct));

    EXPECT_EQ(qualityControlRung(rungNamed("720p"), rungNamed("1080p")), rungNamed("720p"));
    EXPECT_EQ(qualityControlRung(std::nullopt, rungNamed("1080p")), rungNamed("1080p"));
    EXPECT_EQ(qualityControlRung(rungNamed("720p"), QualityRung::autoRung()), QualityRung::autoRung());

    // Direct play is available below even without a height, so the refusal here comes from the
    // local copy. The last two lines differ only in height, which matters for a transcode.
    EXPECT_FALSE(qualityControlAvailable(true, direct, 1080));
    EXPECT_FALSE(qualityControlAvailable(false, std::nullopt, 1080));
    EXPECT_TRUE(qualityControlAvailable(false, direct, std::nullopt));
    EXPECT_TRUE(qualityControlAvailable(false, copyOriginal, std::nullopt));
    EXPECT_FALSE(qualityControlAvailable(false, transcodeOriginal, std::nullopt));
    EXPECT_TRUE(qualityControlAvailable(false, transcodeOriginal, 360));
}

// The picker offers transcoded rungs only where the server can transcode: a
// folder of files plays its file as it is, so Original is all there is.
TEST(QualityControl, OfferedLadderFollowsWhatTheServerCanStream) {
    const CandidateStrategy direct{QStringLiteral("DIRECT_PLAY"), QStringLiteral("video/x-matroska"), std::nullopt};
    const CandidateStrategy copy{QStringLiteral("HLS_COPY"), QStringLiteral("application/x-mpegURL"), std::nullopt};
    const CandidateStrategy transcode{QStringLiteral("TRANSCODE"), QStringLiteral("application/x-mpegURL"),
                                      QStringLiteral("h264")};
    const auto offer = [](std::vector<CandidateStrategy> strategies, std::optional<int> height) {
        PlaybackOffer o;
        o.fileId = QStringLiteral("f");
        o.strategies = std::move(strategies);
        o.height = height;
        return std::optional<PlaybackOffer>(o);
    };
    const auto labels = [](const std::vector<QualityRung>& rungs) {
        QStringList out;
        for (const QualityRung& r : rungs) out << r.label;
        return out;
    };
    struct Row {
        const char* what;
        std::optional<PlaybackOffer> offer;
        QStringList expected;
    };
    // The labels are compared in order. The 1080p file yields Original and the rungs below its own
    // height, with no separate 1080p rung; without a known height a transcode still offers
    // Original alone.
    const std::vector<Row> rows = {
        {"file source, 1080p file", offer({direct}, 1080), {QStringLiteral("Original")}},
        {"copy without transcode", offer({direct, copy}, 1080), {QStringLiteral("Original")}},
        {"server transcodes a 1080p file", offer({direct, copy, transcode}, 1080),
         {QStringLiteral("Original"), QStringLiteral("720p"), QStringLiteral("480p"), QStringLiteral("360p")}},
        {"transcode only, height unknown", offer({transcode}, std::nullopt), {QStringLiteral("Original")}},
        {"no offer", std::nullopt, {QStringLiteral("Original")}},
    };
    for (const Row& row : rows) EXPECT_EQ(labels(offeredQualityLadder(row.offer)), row.expected) << row.what;
}

TEST(ResumePlan, WhenToOffer) {
    struct Row {
        int duration;
        int saved;
        bool offered;
    };
    // A saved position must exceed 30 s. Of 6000 s, 5399 is offered and 5400, exactly 90 percent,
    // is not. For 300 s the share alone does not explain the result: 250 is about 83 percent yet
    // refused with 50 s left, while 239 leaves 61 s and is offered. A zero duration offers
    // nothing.
    const std::vector<Row> rows = {{6000, 30, false}, {6000, 31, true},  {6000, 5399, true},
                                   {6000, 5400, false}, {300, 239, true}, {300, 250, false},
                                   {0, 31, false}};
    for (const auto& row : rows)
        EXPECT_EQ(shouldOfferResume(std::chrono::seconds(row.duration), row.saved), row.offered)
            << row.duration << " " << row.saved;
    EXPECT_FALSE(shouldOfferResume(std::nullopt, 100));
}

TEST(ResumePlan, Resolve) {
    int asked = 0;
    std::optional<bool> answer;
    AskResume ask = [&](int saved, int duration) -> QCoro::Task<std::optional<bool>> {
        ++asked;
        EXPECT_EQ(saved, 600);
        EXPECT_EQ(duration, 6000);
        co_return answer;
    };
    auto resolve = [&](bool mounted, std::optional<int> override) {
        auto probe = startTask(resolveResumePlan(ask, mounted, std::chrono::seconds(6000), override, 600));
        EXPECT_TRUE(probe->done);
        return probe->value();
    };
    // Neither of the first two calls may ask: one is not mounted, the other has a route position,
    // and 0 counts as a position rather than as none. The three later calls each ask once, which
    // gives the final count of 3.
    EXPECT_EQ(resolve(false, std::nullopt), std::nullopt);
    EXPECT_EQ(resolve(true, 0), ResumePlan{});
    EXPECT_EQ(asked, 0);
    answer = true;
    EXPECT_EQ(resolve(true, std::nullopt), ResumePlan{600s});
    answer = false;
    EXPECT_EQ(resolve(true, std::nullopt), ResumePlan{});
    answer.reset();
    EXPECT_EQ(resolve(true, std::nullopt), std::nullopt);
    EXPECT_EQ(asked, 3);
    // 90.5 s prints as 90s: the fraction is cut off, not rounded.
    EXPECT_EQ(ResumePlan{90500ms}.toString(), QStringLiteral("ResumePlan(90s)"));
}

TEST(SeekDecision, RestartsOnlyOutsideAWindowedStream) {
    // A windowed stream starting at 600 s of which the engine has 120 s.
    auto restart = [](std::chrono::seconds real) {
        // Player time counts from the stream's start, so real 700 s is player 100 s. A target
        // before 600 s is clamped to 0 and can be recognised only by its real time.
        const auto player = std::max(real - 600s, 0s);
        return shouldRestartForSeek(false, false, player, real, std::chrono::microseconds(120s), 600s);
    };
    // At 590 s the target lies before the stream. 700 s is player 100 s, inside the 120 s held;
    // 750 s is player 150 s, exactly the limit of 120 + 30; 800 s is player 200 s and past it.
    EXPECT_TRUE(restart(590s));
    EXPECT_FALSE(restart(700s));
    EXPECT_FALSE(restart(750s));  // exactly 30 s beyond
    EXPECT_TRUE(restart(800s));
    // Both targets lie far beyond the 120 s held, so only the playlist flag here, and the direct
    // play flag below, prevents a restart.
    EXPECT_FALSE(shouldRestartForSeek(true, false, 10000s, 10000s, std::chrono::microseconds(120s), 0s));
    EXPECT_FALSE(shouldRestartForSeek(false, true, 10000s, 10000s, std::chrono::microseconds(120s), 600s));
}

TEST(SeekDecision, MediaCarriesItsStart) {
    EXPECT_EQ(mediaStartingAt(QStringLiteral("u"), {}, 0us).start, std::nullopt);
    EXPECT_EQ(mediaStartingAt(QStringLiteral("u"), {}, 1us).start, 1us);
    EXPECT_FALSE(mediaStartingAt(QStringLiteral("u"), {}, 60s).seekAfterOpen);
}

}  // namespace
}  // namespace tavro
