/*
 * Drives the download service through single operations, bulk deletions, clean-up sweeps, stall
 * recovery and shutdown, then checks the stored tasks, the files on disk and the updates that were
 * published. Runs are held open by a plan that waits on the test clock, so statuses can be read
 * before a transfer could end. Most tests seed tasks and media straight into the database, run one
 * operation to its end, and compare what is left. Where an effect may come after the operation
 * itself has returned, settle must run before the check.
 */
#include "player/core/downloads/download_service_fixture.h"

#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFileInfo>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// Parent folders are made first because QFile::open does not create them. The ASSERT returns from
// this helper alone: a failed open marks the test as failed, but the caller carries on.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class DownloadOperations : public DownloadServiceFixture {
protected:
    void SetUp() override {
        DownloadServiceFixture::SetUp();
        // Plans that never come (an hour on a clock that stands still): runs
        // stay in flight while the operations are checked.
        service->setPlanResolver([this](DownloadTask) { return neverResolves(); });
        settle();
    }
    // The tests here move the clock by 1 ms at a time, so the hour does not pass. The throw stands
    // in for the plan: running off the end of a coroutine that must return a value is undefined
    // behaviour.
    QCoro::Task<DownloadPlan> neverResolves() {
        co_await clock.sleep(1h);
        throw std::runtime_error("too late");
    }
    // Requests share one source, so two of them differ by item id and, if given, by kind. The item
    // id doubles as the title.
    DownloadRequest request(const QString& itemId, ItemKind kind = ItemKind::movie) const {
        DownloadRequest r;
        r.ref = ItemRef{SourceId{QStringLiteral("acc:owner:srv")}, kind, itemId};
        r.resolution = QStringLiteral("720p");
        r.metadata.title = itemId;
        // StartFillsTheSlotsThenQueues checks that this reaches the task as an empty fileSize.
        r.estimatedSize = -5;  // nonsense sizes are dropped
        return r;
    }
    // Seeds a finished download as a record plus a real file, so that deletion tests can check
    // both. For id m1 the file is m1.mp4 in the download folder. A test that needs other fields
    // changes the returned copy and saves it again.
    DownloadedMedia media(const QString& id, const QString& itemId, const QString& source = QStringLiteral("acc:owner:srv")) {
        const DownloadedMedia m =
            finishedDownload(id, itemId, source, clock.now(), folder() + u'/' + id + QStringLiteral(".mp4"));
        touch(m.filePath);
        runTask(db->saveMedia(m));
        return m;
    }
};

// There are two slots here: a and b take them and c has to wait.
TEST_F(DownloadOperations, StartFillsTheSlotsThenQueues) {
    const DownloadRequest r1 = request(QStringLiteral("a"));
    const DownloadTask a = runTask(service->start(r1));
    // Task ids end in the creation time and the queue goes by age, so each start gets its own
    // millisecond.
    clock.advance(1ms);
    const DownloadRequest r2 = request(QStringLiteral("b"));
    const DownloadTask b = runTask(service->start(r2));
    clock.advance(1ms);
    const DownloadRequest r3 = request(QStringLiteral("c"));
    const DownloadTask c = runTask(service->start(r3));
    EXPECT_EQ(a.status, download_status::downloading);
    EXPECT_EQ(b.status, download_status::downloading);
    EXPECT_EQ(c.status, download_status::queued);
    // The id is source, item and creation time in milliseconds joined by underscores, for instance
    // acc:owner:srv_a_1000 for a task created at 1000.
    EXPECT_EQ(a.id, QStringLiteral("acc:owner:srv_a_%1").arg(a.createdAt.toMSecsSinceEpoch()));
    EXPECT_EQ(a.fileSize, std::nullopt);
    EXPECT_EQ(a.itemKind, QStringLiteral("movie"));
    // The statuses above come with the returned tasks; the runs behind them need a turn of the
    // event loop before they count as live.
    settle();
    EXPECT_TRUE(service->hasLiveTransfer(a.id));
    EXPECT_FALSE(service->hasLiveTransfer(c.id));

    // Pausing a running task frees its slot: the queue starts the oldest waiting one.
    runTask(service->pauseDownload(a.id));
    // Lets the paused run wind down and the queue hand its slot to c before both are checked.
    settle();
    EXPECT_EQ(stored(a.id).status, download_status::paused);
    EXPECT_FALSE(service->hasLiveTransfer(a.id));
    EXPECT_EQ(stored(c.id).status, download_status::downloading);
    EXPECT_TRUE(service->hasLiveTransfer(c.id));
}

// Each row applies one operation to a task in a given status. An operation that does not accept
// the status must leave it as it was and must not throw, as with retry on a paused task.
TEST_F(DownloadOperations, OperationsOnlyTakeTheirStatuses) {
    struct Row {
        const char* op;
        const char* from;
        const char* to;  // status afterwards
    };
    // Tasks of earlier rows stay in the database. The two rows that end in downloading, resume of
    // stalled and retry of cancelled, take both slots, so another row that expects downloading
    // would find none free.
    const Row rows[] = {
        {"pause", "completed", "completed"}, {"pause", "failed", "failed"},     {"pause", "queued", "paused"},
        {"resume", "queued", "queued"},      {"resume", "stalled", "downloading"},
        {"retry", "paused", "paused"},       {"retry", "cancelled", "downloading"},
        {"restart", "completed", "completed"},
    };
    int n = 0;
    for (const Row& row : rows) {
        // Gives t1, t2 and so on, so that no row meets the task of another.
        const QString id = QStringLiteral("t%1").arg(++n);
        store(task(id, QString::fromLatin1(row.from)));
        const QString op = QString::fromLatin1(row.op);
        if (op == u"pause") runTask(service->pauseDownload(id));
        if (op == u"resume") runTask(service->resumeDownload(id));
        if (op == u"retry") runTask(service->retryDownload(id));
        if (op == u"restart") runTask(service->restartDownload(id));
        // The loop shares this one check, so the message names the row that failed.
        EXPECT_EQ(stored(id).status, QLatin1String(row.to)) << row.op << " of " << row.from;
    }
}

// The seeded task carries a value in each field that the retry has to reset; a field left at its
// default would pass without proving anything.
TEST_F(DownloadOperations, RetryStartsOverWithoutTheOldFile) {
    DownloadTask t = task(QStringLiteral("old"), download_status::cancelled);
    t.filePath = folder() + QStringLiteral("/old.mp4");
    t.downloadedBytes = 1;
    t.transcodeJobId = QStringLiteral("J");
    t.recoveryAttempts = 2;
    t.error = QStringLiteral("dlf:cancelled||||");
    // The file has to exist first, or the check that it is gone would pass by itself.
    touch(*t.filePath);
    store(t);
    runTask(service->retryDownload(t.id));
    const DownloadTask fresh = stored(t.id);
    EXPECT_EQ(fresh.status, download_status::downloading);
    EXPECT_FALSE(QFile::exists(*t.filePath));
    EXPECT_EQ(fresh.filePath, std::nullopt);
    EXPECT_EQ(fresh.transcodeJobId, std::nullopt);
    EXPECT_EQ(fresh.error, std::nullopt);
    EXPECT_EQ(fresh.downloadedBytes, 0);
    EXPECT_EQ(fresh.recoveryAttempts, 0);
}

// The bulk calls take failed tasks and pass over cancelled ones, although retryDownload accepts a
// cancelled task when it is named by id.
TEST_F(DownloadOperations, FailedTasksInBulk) {
    DownloadTask f1 = task(QStringLiteral("f1"), download_status::failed);
    f1.filePath = folder() + QStringLiteral("/f1.part");
    touch(*f1.filePath);
    store(f1);
    store(task(QStringLiteral("c1"), download_status::cancelled));
    // The result counts the dismissed tasks: f1 makes 1, c1 is not included.
    EXPECT_EQ(runTask(service->dismissAllFailed()), 1);
    EXPECT_FALSE(db->getTask(QStringLiteral("f1")));
    EXPECT_FALSE(QFile::exists(*f1.filePath));
    EXPECT_TRUE(db->getTask(QStringLiteral("c1")));
    // The last update sent out says cancelled, while the row of f1 is already deleted.
    EXPECT_EQ(published.back().status, download_status::cancelled);

    store(task(QStringLiteral("f2"), download_status::failed));
    // f2 is the one failed task left, since f1 was dismissed above.
    EXPECT_EQ(runTask(service->retryAllFailed()), 1);
    EXPECT_EQ(stored(QStringLiteral("c1")).status, download_status::cancelled);
}

// Three records share the item film: the finished media m1, its completed task and a second task,
// m2, that is still downloading. Deleting the item takes the first two and the file, and leaves
// m2.
TEST_F(DownloadOperations, DeletingAnItemLeavesARunningDownloadOfItAlone) {
    const DownloadedMedia m = media(QStringLiteral("m1"), QStringLiteral("film"));
    DownloadTask done = task(QStringLiteral("m1"), download_status::completed);
    done.itemId = QStringLiteral("film");
    store(done);
    DownloadTask again = task(QStringLiteral("m2"), download_status::downloading);
    again.itemId = QStringLiteral("film");
    store(again);
    const ItemRef ref{SourceId{QStringLiteral("acc:owner:srv")}, ItemKind::episode, QStringLiteral("film")};
    runTask(service->deleteDownload(ref));
    EXPECT_FALSE(db->getMedia(m.id));
    EXPECT_FALSE(QFile::exists(m.filePath));
    EXPECT_FALSE(db->getTask(QStringLiteral("m1")));
    EXPECT_TRUE(db->getTask(QStringLiteral("m2")));
    // With the finished media gone there is nothing left to delete. The running m2 does not count
    // as a download of the item, so the call throws.
    EXPECT_THROW(runTask(service->deleteDownload(ref)), std::logic_error);
}

TEST_F(DownloadOperations, SeriesAndSeasons) {
    // Stores an episode task; the two optionals let a test leave out the show or the season.
    const auto episode = [&](const QString& id, std::optional<QString> showId, std::optional<qint64> season,
                             const QString& status, const QString& source = QStringLiteral("acc:owner:srv")) {
        DownloadTask t = task(id, status);
        t.showId = showId;
        t.seasonNumber = season;
        t.sourceId = source;
        t.mediaType = QStringLiteral("episode");
        store(t);
    };
    episode(QStringLiteral("e1"), QStringLiteral("show"), 1, download_status::queued);
    episode(QStringLiteral("e0"), QStringLiteral("show"), std::nullopt, download_status::paused);
    episode(QStringLiteral("other"), QStringLiteral("show"), 1, download_status::paused, QStringLiteral("b:owner:s"));
    // Saved twice under one id: media writes the record and the file, and the second save adds the
    // show and the season by which the deletion finds it.
    DownloadedMedia finished = media(QStringLiteral("e2"), QStringLiteral("ep2"));
    finished.showId = QStringLiteral("show");
    finished.seasonNumber = 1;
    runTask(db->saveMedia(finished));

    const SourceId source{QStringLiteral("acc:owner:srv")};
    // Season 0 stands for tasks without a season number, so e0 matches and e1, in season 1, does
    // not.
    EXPECT_EQ(runTask(service->deleteSeasonDownloads(source, QStringLiteral("show"), 0)), 1);  // e0: no season
    EXPECT_EQ(stored(QStringLiteral("e0")).status, download_status::cancelled);
    // Tasks are cancelled, not removed, so e0 still matches the show and is counted a second time.
    EXPECT_EQ(runTask(service->deleteSeriesDownloads(source, QStringLiteral("show"))), 3);  // e2, e1 and e0 again
    EXPECT_FALSE(db->getMedia(QStringLiteral("e2")));
    EXPECT_EQ(stored(QStringLiteral("e1")).status, download_status::cancelled);
    // Same show id but another source: a series is identified by both together.
    EXPECT_EQ(stored(QStringLiteral("other")).status, download_status::paused);

    // A film stored without a show id is its own series.
    store(task(QStringLiteral("solo"), download_status::queued));
    // The series id passed here is the item id of the task solo.
    EXPECT_EQ(runTask(service->deleteSeriesDownloads(source, QStringLiteral("solo-item"))), 1);
}

TEST_F(DownloadOperations, AccountsAndTheLegacySource) {
    media(QStringLiteral("a1"), QStringLiteral("x"), QStringLiteral("acc:owner:srv"));
    media(QStringLiteral("l1"), QStringLiteral("y"), QStringLiteral("tavro"));
    media(QStringLiteral("b1"), QStringLiteral("z"), QStringLiteral("bcc:owner:srv"));
    store(task(QStringLiteral("q1"), download_status::queued));  // acc
    // The finished a1 counts; q1 belongs to the same account but is merely queued and adds
    // nothing.
    EXPECT_EQ(service->accountDownloads(QStringLiteral("acc")), (AccountDownloadTotals{100, 1}));
    // The legacy source id has no account part before a colon, so asking for it by its own name
    // still finds nothing.
    EXPECT_EQ(service->accountDownloads(QStringLiteral("tavro")), (AccountDownloadTotals{0, 0}));

    // Only bcc is still configured: acc's finished download and queued task
    // go, the legacy source stays.
    EXPECT_EQ(runTask(service->deleteDownloadsOfUnknownAccounts({QStringLiteral("bcc")})), 1);
    // The queued task is removed too, but the result of 1 above covers just the finished download.
    EXPECT_FALSE(db->getTask(QStringLiteral("q1")));
    EXPECT_TRUE(db->getMedia(QStringLiteral("l1")));
    EXPECT_TRUE(db->getMedia(QStringLiteral("b1")));
    // With an empty set no account is known, so b1 goes as well. The legacy record stays even
    // then.
    EXPECT_EQ(runTask(service->deleteDownloadsOfUnknownAccounts({})), 1);
    EXPECT_TRUE(db->getMedia(QStringLiteral("l1")));
}

TEST_F(DownloadOperations, OldRecordsAndOrphanedFiles) {
    // The age limit for failed records is tested from both sides: 25 hours is too old, 23 hours is
    // not. The paused task is 50 hours old and shows that age alone does not remove a record.
    DownloadTask failedOld = task(QStringLiteral("old"), download_status::failed, -25 * 3600 * 1000LL);
    failedOld.filePath = folder() + QStringLiteral("/old.part");
    touch(*failedOld.filePath);
    store(failedOld);
    store(task(QStringLiteral("young"), download_status::failed, -23 * 3600 * 1000LL));
    store(task(QStringLiteral("kept"), download_status::paused, -50 * 3600 * 1000LL));
    // An interrupted download can be resumed from the bytes on disk, so its partial file must
    // outlast the sweep.
    DownloadTask interrupted = task(QStringLiteral("int"), download_status::interrupted);
    interrupted.filePath = folder() + QStringLiteral("/int.part");
    touch(*interrupted.filePath);
    store(interrupted);
    const DownloadedMedia m = media(QStringLiteral("m"), QStringLiteral("film"));
    touch(folder() + QStringLiteral("/stray.jpg"));
    QDir().mkpath(folder() + QStringLiteral("/sub"));

    // Runs while the record of the old failed task still exists, which shows that being named by a
    // failed task does not protect a file. Files of interrupted tasks and finished media stay, and
    // so do subfolders.
    runTask(service->cleanupOrphanedFiles());
    EXPECT_FALSE(QFile::exists(*failedOld.filePath));
    EXPECT_TRUE(QFile::exists(*interrupted.filePath));
    EXPECT_TRUE(QFile::exists(m.filePath));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/stray.jpg")));
    EXPECT_TRUE(QDir(folder() + QStringLiteral("/sub")).exists());

    runTask(service->cleanupOldTaskRecords());
    EXPECT_FALSE(db->getTask(QStringLiteral("old")));
    EXPECT_TRUE(db->getTask(QStringLiteral("young")));
    EXPECT_TRUE(db->getTask(QStringLiteral("kept")));
}

TEST_F(DownloadOperations, TheSweepKnowsTheFolderByAnotherPath) {
    // The records name the folder through a link (a symlinked home); the
    // sweep lists it through its real path. Recorded files must survive.
    const QString real = dir.path() + QStringLiteral("/real");
    QDir().mkpath(real);
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(real, link));
    // The service is given the real path while the record below uses the link. Comparing the two
    // as plain text would make film.mp4 look like a stray file and delete it.
    service->setDownloadDirectory([real] { return real; });
    DownloadedMedia m = media(QStringLiteral("m"), QStringLiteral("film"));
    m.filePath = link + QStringLiteral("/film.mp4");
    touch(m.filePath);
    runTask(db->saveMedia(m));
    touch(real + QStringLiteral("/stray.bin"));
    runTask(service->cleanupOrphanedFiles());
    EXPECT_TRUE(QFile::exists(real + QStringLiteral("/film.mp4")));
    EXPECT_FALSE(QFile::exists(real + QStringLiteral("/stray.bin")));
}

TEST_F(DownloadOperations, StallsAreMarkedAndRecovered) {
    DownloadTask quiet = task(QStringLiteral("quiet"), download_status::downloading);
    // The limit is strict: 91 seconds without progress is a stall, exactly 90 is not.
    quiet.lastProgressAt = clock.now().addSecs(-91);
    store(quiet);
    DownloadTask fine = task(QStringLiteral("fine"), download_status::downloading);
    fine.lastProgressAt = clock.now().addSecs(-90);
    store(fine);
    runTask(service->checkForStalls());
    // Marked stalled, then recovery resumed it at once (a slot was free).
    const DownloadTask after = stored(QStringLiteral("quiet"));
    EXPECT_EQ(after.status, download_status::downloading);
    EXPECT_EQ(after.recoveryAttempts, 1);
    // Recovery has already replaced the stored status, so the short stalled step shows up in the
    // published updates alone.
    EXPECT_TRUE(std::any_of(published.begin(), published.end(),
                            [](const DownloadTask& p) { return p.id == u"quiet" && p.status == download_status::stalled; }));
    EXPECT_FALSE(std::any_of(published.begin(), published.end(),
                             [](const DownloadTask& p) { return p.id == u"fine" && p.status == download_status::stalled; }));
    EXPECT_TRUE(service->isStallTimerRunning());
}

TEST_F(DownloadOperations, RecoveryLeavesATaskThatGotARunMeanwhile) {
    DownloadTask t = task(QStringLiteral("t"), download_status::interrupted);
    store(t);
    runTask(service->resumeDownload(t.id));
    settle();
    // Without a live run the comparison below would say nothing about recovery leaving it alone.
    ASSERT_TRUE(service->hasLiveTransfer(t.id));
    const auto before = stored(t.id).recoveryAttempts;
    runTask(service->recoverStuckDownloads());
    // An unchanged count shows that recovery did not start the task a second time.
    EXPECT_EQ(stored(t.id).recoveryAttempts, before);
}

TEST_F(DownloadOperations, DisposeStopsEverything) {
    const DownloadRequest r = request(QStringLiteral("a"));
    const DownloadTask a = runTask(service->start(r));
    settle();
    // Taken before dispose, so that an update sent during or after the shutdown would change the
    // size.
    const auto count = published.size();
    service->dispose();
    // Gives the stopped run the chance to write or publish something late, which the checks below
    // would notice.
    settle();
    EXPECT_FALSE(service->hasLiveTransfer(a.id));
    EXPECT_FALSE(service->isStallTimerRunning());
    EXPECT_EQ(stored(a.id).status, download_status::downloading);  // recovered at the next start
    EXPECT_EQ(published.size(), count);
}

}  // namespace
