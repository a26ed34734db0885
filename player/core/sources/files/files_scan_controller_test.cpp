/*
 * Drives the scan controller through a provider container whose source, names, invalidator, clock
 * and revision bump are replaced by fakes. Each test fills a memory backend and the index with
 * roots, calls rescan() and then checks the published states, the index, the log and what the
 * fakes recorded. Unless matching is held open, a run finishes inside startTask, so most tests can
 * look at the results straight away. A second fixture repeats the setup with the index in a real
 * box file, to see what a full disk does.
 */
#include "player/core/sources/files/files_scan_controller.h"

#include "player/core/queries/invalidator.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_test_support.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/boxes/box_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/sqlite_file_faults.h"
#include "tests/support/task_probe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::startTask;

// A file source as the scan controller sees it; its matching pass can be held
// open to let a test act while a run is going.
class FakeFilesSource : public MediaSource, public ScannableFilesSource {
public:
    FakeFilesSource(Source source, std::shared_ptr<FileSystemBackend> backend, std::shared_ptr<FileLibraryIndex> index)
        : source_(std::move(source)), backend_(std::move(backend)), index_(std::move(index)), account_(source_.account.id) {}

    bool lent = false;
    int matchRuns = 0;
    std::vector<std::optional<BackendFailure>> reports;
    // Empty lets matching finish at once; a completer here suspends the run inside matchPending
    // until the test completes it.
    std::optional<Completer> holdMatching;

    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return status_; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override { co_return {}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<ItemDetail> item(ItemRef) override { co_return {}; }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}

    const QString& accountId() const override { return account_; }
    bool isLent() const override { return lent; }
    std::shared_ptr<FileSystemBackend> backend() const override { return backend_; }
    std::shared_ptr<FileLibraryIndex> index() const override { return index_; }
    void reportReachability(const std::optional<BackendFailure>& failure) override { reports.push_back(failure); }
    QCoro::Task<void> matchPending() override {
        // Counted before the wait, so a run that is being held already shows in the number.
        ++matchRuns;
        if (holdMatching) co_await holdMatching->wait();
    }

private:
    Source source_;
    std::shared_ptr<FileSystemBackend> backend_;
    std::shared_ptr<FileLibraryIndex> index_;
    QString account_;
    SourceStatusNotifier status_;
};

class RecordingInvalidator : public Invalidator {
public:
    // The null arguments are never used by invalidate(), which is overridden in full and just
    // records its targets.
    RecordingInvalidator() : Invalidator(nullptr, nullptr) {}
    std::vector<std::vector<InvalidationTarget>> calls;
    QCoro::Task<void> invalidate(std::vector<InvalidationTarget> targets) override {
        calls.push_back(std::move(targets));
        co_return;
    }
};

// The three ids form the source id "flocal:owner:local" that the expected log lines contain.
Source localSource() {
    Source s;
    s.account.id = QStringLiteral("flocal");
    s.account.kind = SourceKind::files;
    s.profile.id = QStringLiteral("owner");
    s.server.id = QStringLiteral("local");
    return s;
}

// Member order matters: the index is built on the box and the source on the index. The container
// and the subscription come after the fakes, so they are destroyed before them.
class ScanControllerTest : public ::testing::Test {
protected:
    FakeClock clock;
    std::shared_ptr<test::MemoryBackend> backend = std::make_shared<test::MemoryBackend>();
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("files_index"));
    std::shared_ptr<FileLibraryIndex> index = std::make_shared<FileLibraryIndex>(box, QStringLiteral("flocal"));
    std::shared_ptr<FakeFilesSource> source = std::make_shared<FakeFilesSource>(localSource(), backend, index);
    std::shared_ptr<RecordingInvalidator> invalidator = std::make_shared<RecordingInvalidator>();
    QStringList bumps;
    std::unique_ptr<ProviderContainer> container;
    std::vector<ScanState> states;
    std::optional<ProviderSubscription<ScanState>> subscription;

    void SetUp() override {
        // The lambda takes a pointer to the list, so that bumps land in the fixture and not in a
        // copy.
        auto* bumped = &bumps;
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            mediaSourceProvider(source->id()).overrideWithValue(std::shared_ptr<MediaSource>(source)),
            mediaNamesProvider.overrideWithValue(std::shared_ptr<MediaNames>(std::make_shared<test::CountingNames>())),
            invalidatorProvider.overrideWithValue(std::shared_ptr<Invalidator>(invalidator)),
            filesClockProvider.overrideWithValue(static_cast<Clock*>(&clock)),
            peerFilesRevisionBumpProvider.overrideWithValue(PeerFilesRevisionBump([bumped](QString id) -> QCoro::Task<void> {
                bumped->push_back(id);
                co_return;
            })),
        });
        // Records the states in the order they are published, which lets a test check the progress
        // in the middle of a run after it has ended.
        subscription = container->listen(filesScanProvider(source->id()),
                                         [this](const std::optional<ScanState>&, const ScanState& next) { states.push_back(next); });
    }

    std::shared_ptr<FilesScanController> controller() { return container->notifier(filesScanProvider(source->id())); }
    ScanState state() { return container->read(filesScanProvider(source->id())); }

    // Puts the folder in the backend and the root in the index; a scan needs both, as it takes its
    // roots from the index and its files from the backend.
    void addRoot(const QString& id, int videos) {
        const QString path = QStringLiteral("/media/") + id;
        backend->addFolder(path);
        for (int i = 0; i < videos; ++i) backend->addFile(path + QStringLiteral("/v%1.mkv").arg(i));
        index->putRoot(LibraryRoot{id, path, FilesLibraryKind::movies, id});
    }
};

TEST_F(ScanControllerTest, RescansDuringARunShareOneFollowUpRun) {
    addRoot(QStringLiteral("r1"), 2);
    source->holdMatching.emplace();
    auto first = startTask(controller()->rescan());
    auto second = startTask(controller()->rescan());
    auto third = startTask(controller()->rescan());
    // The first run is suspended in matching. The other two calls have started nothing yet; they
    // wait for the follow-up.
    EXPECT_EQ(source->matchRuns, 1);
    EXPECT_TRUE(state().running);

    // The held completer is moved out and a new one put in before it is completed, because the
    // follow-up starts inside complete() and must find a hold of its own. Without this order the
    // middle state could not be observed.
    auto hold = std::move(*source->holdMatching);
    source->holdMatching.emplace();
    hold.complete();
    EXPECT_TRUE(first->done);
    // The second call came after the first run had begun, so that run may have missed its changes
    // and does not complete it.
    EXPECT_FALSE(second->done);
    EXPECT_EQ(source->matchRuns, 2);  // the follow-up has started

    source->holdMatching->complete();
    EXPECT_TRUE(second->done && third->done);
    // Still two: the second and third calls were served by the same run.
    EXPECT_EQ(source->matchRuns, 2);
    EXPECT_FALSE(state().running);
}

TEST_F(ScanControllerTest, ProgressCountsOverAllRootsAndTheEndStateKeepsIt) {
    addRoot(QStringLiteral("r1"), 10);
    addRoot(QStringLiteral("r2"), 5);
    test::LogCapture log;
    auto run = startTask(controller()->rescan());
    ASSERT_TRUE(run->done);

    // While r2 is read, done counts on from r1's 10.
    std::vector<std::pair<int, int>> settling;
    for (const ScanState& s : states)
        if (s.running && !s.walking && s.filesTotal > 0) settling.emplace_back(s.filesDone, s.filesTotal);
    // The third pair is the first root's total as the base: 10 + 0 done of 10 + 5.
    EXPECT_EQ(settling, (std::vector<std::pair<int, int>>{{0, 10}, {10, 10}, {10, 15}, {15, 15}}));
    const ScanState end = state();
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.filesTotal, 15);
    EXPECT_EQ(end.filesDone, 15);
    // Each root is a single folder without subfolders, so two roots make two folders.
    EXPECT_EQ(end.foldersRead, 2);
    EXPECT_EQ(end.error, nullptr);
    // The time is stored as local time; comparing milliseconds since the epoch keeps the test
    // independent of the time zone.
    EXPECT_EQ(index->lastScanAt()->toMSecsSinceEpoch(), clock.nowMs());
    EXPECT_EQ(bumps, QStringList{QStringLiteral("flocal")});
    // One invalidation for the whole run, not one per root.
    ASSERT_EQ(invalidator->calls.size(), 1u);
    EXPECT_EQ(invalidator->calls[0], groupLandedTargets(source->id()));
    ASSERT_EQ(source->reports.size(), 1u);
    EXPECT_FALSE(source->reports[0]);
    // The seconds come from a real elapsed timer and not from the fake clock; "0s" holds as long
    // as the run takes less than a second.
    EXPECT_TRUE(log.joined().contains(QStringLiteral(
        "[FilesScan] flocal:owner:local: done in 0s, 2 of 2 folders scanned, 15 files indexed {r1: 10, r2: 5}, 0 with names that did not parse")))
        << log.joined().toStdString();
}

// With no roots nothing can be scanned, yet the run counts as complete: time, revision and
// matching are handled as after a successful scan. Otherwise an empty account would be due for a
// scan at each check.
TEST_F(ScanControllerTest, AnAccountWithoutRootsStillRecordsItsScan) {
    test::LogCapture log;
    startTask(controller()->rescan());
    EXPECT_TRUE(index->lastScanAt());
    EXPECT_EQ(bumps.size(), 1);
    EXPECT_EQ(source->matchRuns, 1);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesScan] flocal:owner:local: scanning 0 folders (), last scan never")));
}

TEST_F(ScanControllerTest, FailedRootsChooseTheReportedFailureAndKeepTheScanTime) {
    addRoot(QStringLiteral("r1"), 1);
    addRoot(QStringLiteral("r2"), 1);
    // A time that no scan would store, so an unchanged value shows that the failed run did not
    // write one.
    index->setLastScanAt(fromEpochMs(5));
    backend->failListing(QStringLiteral("/media/r1"), BackendFailure::unreachable(QStringLiteral("one")));
    backend->failListing(QStringLiteral("/media/r2"), BackendFailure::unreachable(QStringLiteral("two")));
    startTask(controller()->rescan());
    EXPECT_EQ(index->lastScanAt()->toMSecsSinceEpoch(), 5);
    EXPECT_TRUE(bumps.isEmpty());
    EXPECT_EQ(source->matchRuns, 1);
    ASSERT_TRUE(source->reports.back());
    // Reachability and the run's error follow different rules; two failures with different details
    // tell them apart in a single run.
    EXPECT_EQ(source->reports.back()->detail(), QStringLiteral("one"));  // the first failure
    try {
        std::rethrow_exception(state().error);
    } catch (const BackendFailure& f) {
        EXPECT_EQ(f.detail(), QStringLiteral("two"));  // the last failure
    }

    // A lost permission outranks an earlier failure of another kind.
    backend->failListing(QStringLiteral("/media/r1"), BackendFailure::notFound(QStringLiteral("one")));
    // The order is chosen on purpose: the lost permission comes second, so keeping the first
    // failure would report not found and fail the test.
    backend->failListing(QStringLiteral("/media/r2"), BackendFailure::permissionLost(QStringLiteral("two")));
    startTask(controller()->rescan());
    EXPECT_EQ(source->reports.back()->kind(), BackendFailureKind::permissionLost);
}

// The index in a box file of its own, on a disk that can be made full.
class ScanControllerOnDiskTest : public ScanControllerTest {
protected:
    // The base class has already built an index in memory and a source on it. All three are
    // replaced here, since the source holds the index it was given; SetUp runs after the
    // constructor and so puts the new source in the container.
    ScanControllerOnDiskTest() {
        box = store.open(QStringLiteral("files_index"));
        index = std::make_shared<FileLibraryIndex>(box, QStringLiteral("flocal"));
        source = std::make_shared<FakeFilesSource>(localSource(), backend, index);
    }
    test::SqliteFileFaults disk;  // before the store: its files go through it
    QTemporaryDir dir;
    BoxStore store{dir.path()};
};

// A scan the disk has no room for ends with the full disk as its error and
// the index as it was; once space is freed the next scan stores what it finds.
TEST_F(ScanControllerOnDiskTest, AFullDiskKeepsWhatWasStoredAndTheNextScanGoesOn) {
    addRoot(QStringLiteral("r1"), 2);
    // A scan with room on the disk comes first, so that there is stored content the failed scan
    // could damage.
    startTask(controller()->rescan());
    ASSERT_EQ(state().error, nullptr);
    ASSERT_EQ(index->files()->size(), 2u);

    backend->addFile(QStringLiteral("/media/r1/new.mkv"));
    disk.setFull(true);
    {
        test::LogCapture log;
        startTask(controller()->rescan());
        EXPECT_TRUE(log.joined().contains(QStringLiteral("database or disk is full"))) << log.joined().toStdString();
    }
    // Later steps of the run may fail as well; the full disk must still be the error that is
    // shown.
    EXPECT_TRUE(isDiskFullError(state().error)) << describeException(state().error).toStdString();
    // The new file must not appear in the index while it could not be stored, or memory and disk
    // would disagree.
    EXPECT_EQ(index->files()->size(), 2u);

    disk.setFull(false);
    startTask(controller()->rescan());
    EXPECT_EQ(state().error, nullptr);
    EXPECT_EQ(index->files()->size(), 3u);
    // Closing and opening the box again makes the last count come from the file and not from what
    // the first index holds in memory.
    store.close(QStringLiteral("files_index"));
    const auto reopened = FileLibraryIndex(store.open(QStringLiteral("files_index")), QStringLiteral("flocal"));
    EXPECT_EQ(reopened.files()->size(), 3u);
}

TEST_F(ScanControllerTest, ALentSourceIsNeverScanned) {
    addRoot(QStringLiteral("r1"), 1);
    source->lent = true;
    auto run = startTask(controller()->rescan());
    EXPECT_TRUE(run->done);
    EXPECT_EQ(source->matchRuns, 0);
    EXPECT_TRUE(index->files()->empty());
    // Equal to a default state: the controller returns before it publishes any progress, so a lent
    // source does not even flicker as running.
    EXPECT_EQ(state(), ScanState{});
}

TEST(FilesRescanDue, SixHoursIsNotDueAndAMomentLaterIs) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    EXPECT_TRUE(filesRescanDue(std::nullopt, now));
    // The limit itself: 21,600 s is equal to it, not more. The next line adds a single millisecond
    // and is due.
    EXPECT_FALSE(filesRescanDue(now.addSecs(-21600), now));
    EXPECT_TRUE(filesRescanDue(now.addMSecs(-21'600'001), now));
    // A last scan ten seconds ahead of `now` gives -10,000 ms, which is below the limit.
    EXPECT_FALSE(filesRescanDue(now.addSecs(10), now));
}

}  // namespace
}  // namespace tavro
