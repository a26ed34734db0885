/*
 * Checks the stall verdict, the recovery plan and the download file names as plain functions, with
 * no service, database or network behind them. Tasks come from one small builder with a fixed
 * start time, and the tests then change the fields they care about. The first two tests run tables
 * of cases and print the status or name of a row that fails. The last one feeds awkward titles and
 * extensions to the name builder.
 */
#include "player/core/downloads/native_download_service.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// The offset may be negative. It sets the age order that the recovery plan sorts by, while the id
// doubles as item id and title.
DownloadTask make(const QString& id, const QString& status, int createdSecondsAfter = 0) {
    DownloadTask t;
    t.id = id;
    t.itemId = id;
    t.title = id;
    t.resolution = QStringLiteral("original");
    t.status = status;
    t.createdAt = t0.addSecs(createdSecondsAfter);
    return t;
}

TEST(StallVerdicts, QuietTimeAgainstTheThreshold) {
    struct Row {
        const char* status;
        std::optional<int> lastProgressSecondsAgo;
        int createdSecondsAgo;
        StallVerdict verdict;
    };
    const Row rows[] = {
        {"downloading", 90, 500, StallVerdict::healthy},
        {"downloading", 91, 500, StallVerdict::stalled},
        {"downloading", std::nullopt, 91, StallVerdict::stalled},  // measured from creation
        {"downloading", -30, 500, StallVerdict::healthy},          // a future time
        {"transcoding", 200, 500, StallVerdict::healthy},
        {"transcoding", 301, 500, StallVerdict::stalled},
        {"queued", 1000, 1000, StallVerdict::notApplicable},
        {"paused", 1000, 1000, StallVerdict::notApplicable},
        {"interrupted", 1000, 1000, StallVerdict::notApplicable},
    };
    const QDateTime now = t0.addSecs(10'000);
    for (const Row& row : rows) {
        DownloadTask t = make(QStringLiteral("t"), QString::fromLatin1(row.status));
        // Replaces the builder's creation time, because the rows give ages counted back from now.
        t.createdAt = now.addSecs(-row.createdSecondsAgo);
        if (row.lastProgressSecondsAgo) t.lastProgressAt = now.addSecs(-*row.lastProgressSecondsAgo);
        EXPECT_EQ(assessStall(t, now), row.verdict) << row.status << " " << row.lastProgressSecondsAgo.value_or(-1);
    }
    // Exactly 90 s and one millisecond more.
    DownloadTask edge = make(QStringLiteral("t"), download_status::downloading);
    // The table works in whole seconds. This case shows that the comparison is made in
    // milliseconds: cut down to seconds, 90.001 would become 90 and read as healthy.
    edge.lastProgressAt = now.addMSecs(-90'001);
    EXPECT_EQ(assessStall(edge, now), StallVerdict::stalled);
}

TEST(RecoveryPlans, DecisionsPerTask) {
    using A = RecoveryAction;
    auto running = make(QStringLiteral("running"), download_status::downloading, 0);
    auto oldest = make(QStringLiteral("a"), download_status::interrupted, 1);
    auto middle = make(QStringLiteral("b"), download_status::stalled, 2);
    auto newest = make(QStringLiteral("c"), download_status::pending, 3);
    auto queued = make(QStringLiteral("q"), download_status::queued, 0);
    auto paused = make(QStringLiteral("p"), download_status::paused, 0);
    auto spent = make(QStringLiteral("spent"), download_status::downloading, 5);
    // Three attempts reach the limit, so this task must fail whatever slots are free.
    spent.recoveryAttempts = 3;
    // Created one second before the task with a job, so its decision comes first in the expected
    // list.
    auto jobless = make(QStringLiteral("jobless"), download_status::transcoding, -2);
    auto withJob = make(QStringLiteral("withJob"), download_status::transcoding, -1);
    withJob.transcodeJobId = QStringLiteral("j");
    auto live = make(QStringLiteral("live"), download_status::stalled, -5);

    struct Row {
        const char* name;
        bool autoStart;
        int max;
        std::vector<DownloadTask> tasks;
        QSet<QString> active;
        std::vector<RecoveryDecision> expected;
    };
    // In the first row the running task holds one of two slots, so a takes the other while b and c
    // wait. The input starts with the newest, which proves the sorting, and the queued and paused
    // tasks get no decision.
    const Row rows[] = {
        {"one slot left: the oldest resumes, the rest wait",
         true, 2, {newest, middle, running, oldest, queued, paused}, {QStringLiteral("running")},
         {{QStringLiteral("a"), A::resume}, {QStringLiteral("b"), A::requeue}, {QStringLiteral("c"), A::requeue}}},
        {"no automatic start: everything waits", false, 5, {oldest, middle}, {},
         {{QStringLiteral("a"), A::requeue}, {QStringLiteral("b"), A::requeue}}},
        {"spent attempts fail without a slot", true, 1, {spent, oldest}, {},
         {{QStringLiteral("a"), A::resume}, {QStringLiteral("spent"), A::fail}}},
        {"a job-less transcode is prepared again", true, 2, {jobless, withJob}, {},
         {{QStringLiteral("jobless"), A::reprepare}, {QStringLiteral("withJob"), A::resume}}},
        {"a task with a live transfer is left alone", true, 2, {live}, {QStringLiteral("live")}, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(planRecovery(row.autoStart, row.active, row.max, row.tasks), row.expected) << row.name;
    }
    EXPECT_EQ(RecoveryDecision({QStringLiteral("x"), A::reprepare}).toString(),
              QStringLiteral("RecoveryDecision(x, reprepare)"));
}

TEST(DownloadFileNames, CleanedCappedAndSafe) {
    DownloadTask t = make(QStringLiteral("t"), download_status::downloading);
    t.title = QStringLiteral("Amélie: le film");
    t.resolution = QStringLiteral("1080p");
    // The accented letter and the colon are dropped, not replaced, while spaces stay.
    EXPECT_EQ(downloadFileName(t, QStringLiteral("mkv"), 42), QStringLiteral("Amlie le film_1080p_42.mkv"));

    t.title = QStringLiteral("日本語");
    // No character of this title survives, so the name starts with the separator that follows the
    // empty title.
    EXPECT_TRUE(downloadFileName(t, QStringLiteral("mp4"), 1).startsWith(u'_'));

    // Nothing a title or an extension holds can leave the folder.
    t.title = QStringLiteral("../../x");
    // Dots and slashes vanish from the title, and an extension that holds them gives way to mp4 as
    // a whole.
    EXPECT_EQ(downloadFileName(t, QStringLiteral("../sh"), 7), QStringLiteral("x_1080p_7.mp4"));
    EXPECT_EQ(downloadFileName(t, QStringLiteral("mp4/../../a"), 7), QStringLiteral("x_1080p_7.mp4"));

    t.title = QString(400, u'a');
    const QString longName = downloadFileName(t, QStringLiteral("webm"), 1'700'000'000'000);
    // Many file systems allow 255 bytes for one name. The limit is checked on the artwork name
    // derived from the video's name, since that has to fit as well.
    EXPECT_LE(downloadArtworkPath(longName, QStringLiteral("backdrop")).toUtf8().size(), 255);
    // The cut falls on the title: resolution, time stamp and extension must come through whole.
    EXPECT_TRUE(longName.endsWith(QStringLiteral("_1080p_1700000000000.webm")));
}

}  // namespace
