/*
 * Runs the scanner against an in-memory backend, a parser that counts its batches, an in-memory
 * index and a clock that moves only when told to. Each test lays out files, scans, and compares
 * the returned delta with the index, the batch sizes, the progress reports or the log. The index
 * and the parser outlive the single scans, so a second scan in a test meets the records the first
 * one left. Failures, links, strangers in a listing and lifecycle changes are set on the backend
 * or the foreground object before the scan that should meet them.
 */
#include "player/core/sources/files/scan/file_scanner.h"

#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_test_support.h"
#include "player/core/sources/reconnect/app_foreground.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tavro {
namespace {

using test::CountingNames;
using test::MemoryBackend;
using test::startTask;

// Shared setup for the scanner tests. The members are built in the order they are declared, so the
// box has to stay above the index that is constructed from it.
class FileScannerTest : public ::testing::Test {
protected:
    LibraryRoot root{QStringLiteral("r1"), QStringLiteral("/media/films"), FilesLibraryKind::movies, QStringLiteral("Films")};
    std::shared_ptr<MemoryBackend> backend = std::make_shared<MemoryBackend>();
    std::shared_ptr<CountingNames> names = std::make_shared<CountingNames>();
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("files_index"));
    std::shared_ptr<FileLibraryIndex> index = std::make_shared<FileLibraryIndex>(box, QStringLiteral("flocal"));
    FakeClock clock;

    // A scan needs the folder in the backend and the root in the index: records of a root the
    // index does not know are not kept. Tests that call removeRoot to start afresh therefore put
    // the root back before they scan again.
    void SetUp() override {
        backend->addFolder(root.path);
        index->putRoot(root);
    }

    // Builds a new scanner for each call, so whatever one scan knows of an earlier one comes
    // through the index. The probe must be done on return, which holds as long as nothing on the
    // way waits for another thread or for the foreground; tests of such waits start their own
    // scanner. Both arguments may be null.
    ScanDelta scan(std::shared_ptr<AppForeground> foreground = nullptr,
                   std::vector<std::pair<int, int>>* progress = nullptr) {
        FileScanner scanner(backend, names, index, std::move(foreground), clock);
        auto probe = startTask(scanner.scan(root, {}, [progress](int done, int total) {
            if (progress) progress->emplace_back(done, total);
        }));
        EXPECT_TRUE(probe->done);
        return probe->value();
    }

    // Reads what the index holds, not what a scan reported, so a test can show that a failed scan
    // left the records alone.
    QStringList indexedPaths() const {
        QStringList paths;
        for (const IndexedFile& f : *index->files()) paths << f.path;
        paths.sort();
        return paths;
    }
};

// Keeps the order of the delta, so comparing the result with a list checks the order too.
QStringList pathsOf(const std::vector<IndexedFile>& files) {
    QStringList paths;
    for (const IndexedFile& f : files) paths << f.path;
    return paths;
}

TEST_F(FileScannerTest, KeepsVideosAndTheirSubtitlesAndLeavesTheRest) {
    const QString r = root.path;
    // The stem is "Film.2010". A subtitle belongs to the video when its name is that stem followed
    // by a dot and more, so "Film.2010.en.forced.ass" fits and "Film.srt" does not.
    backend->addFile(r + QStringLiteral("/Film.2010.mkv"));
    backend->addFile(r + QStringLiteral("/Film.2010.srt"));
    backend->addFile(r + QStringLiteral("/Film.2010.en.forced.ass"));
    backend->addFile(r + QStringLiteral("/Film.srt"));            // another stem
    backend->addFile(r + QStringLiteral("/film.2010.en.srt"));    // matching is case-sensitive
    backend->addFile(r + QStringLiteral("/notes.txt"));
    backend->addFile(r + QStringLiteral("/.hidden.mkv"));
    backend->addFile(r + QStringLiteral("/locked.txt"), 1, 0, true);  // unreadable, not a video: ignored
    backend->addFile(r + QStringLiteral("/locked.mkv"), 1, 0, true);  // unreadable video: skipped
    // The upper-case extension shows that the extension is compared without regard to case, unlike
    // the stems of the subtitles below it in this listing.
    backend->addFile(r + QStringLiteral("/Show/Show.S01E01.MKV"));
    backend->addFile(r + QStringLiteral("/@eaDir/thumb.mkv"));
    backend->addFile(r + QStringLiteral("/#recycle/old.mkv"));
    backend->addFile(r + QStringLiteral("/#Recycle/kept.mkv"));   // only the exact names are passed over
    backend->addFile(r + QStringLiteral("/.trash/x.mkv"));
    backend->addFolder(r + QStringLiteral("/Closed"), std::nullopt, true);
    // A server that also lists its parent folder and a sibling tree: neither is
    // indexed nor entered.
    backend->addFile(QStringLiteral("/media/other/elsewhere.mkv"));
    FileEntry parent{false, QStringLiteral("/media"), QStringLiteral("/media"), QStringLiteral("media"), true, 0, fileEpoch()};
    FileEntry sibling{false, QStringLiteral("/media/other/elsewhere.mkv"), std::nullopt, QStringLiteral("elsewhere.mkv"), false, 5, fileEpoch()};
    // The root appears in its own listing, here with a trailing slash. Entering it would read the
    // same folder a second time.
    FileEntry itself{false, r + u'/', r, QStringLiteral("films"), true, 0, fileEpoch()};
    backend->addStranger(r, parent);
    backend->addStranger(r, sibling);
    backend->addStranger(r, itself);

    test::LogCapture log;
    const ScanDelta delta = scan();
    // Added videos come in path order, not in the order of the walk: "#" sorts before the letters,
    // so the video in the subfolder #Recycle stands before the one in the root.
    EXPECT_EQ(pathsOf(delta.added), (QStringList{QStringLiteral("#Recycle/kept.mkv"), QStringLiteral("Film.2010.mkv"),
                                                  QStringLiteral("Show/Show.S01E01.MKV")}));
    // Sidecars are sorted as well; the .srt file was put into the backend first but comes second.
    EXPECT_EQ(delta.added[1].sidecars, (std::vector<QString>{QStringLiteral("Film.2010.en.forced.ass"), QStringLiteral("Film.2010.srt")}));
    EXPECT_EQ(delta.added[1].key, fileKeyOf(QStringLiteral("r1"), QStringLiteral("Film.2010.mkv")));
    // The kind the name was parsed under is kept in the record, which is how a later scan can tell
    // that the root's kind has changed.
    EXPECT_EQ(delta.added[1].parsedAs, FilesLibraryKind::movies);
    EXPECT_EQ(delta.added[1].firstSeen, clock.now());
    EXPECT_EQ(delta.added[1].parsed->path, r + QStringLiteral("/Film.2010.mkv"));  // parsed from the backend path
    // These are not sorted by path: the unreadable video stands before the folder, although
    // "Closed" would sort first. locked.txt is missing because an unreadable file matters only if
    // it would have been a video.
    EXPECT_EQ(delta.skipped, (std::vector<QString>{QStringLiteral("locked.mkv"), QStringLiteral("Closed")}));
    EXPECT_EQ(indexedPaths().size(), 3);
    // The three folders read are the root, Show and #Recycle. All four subtitle files are counted,
    // although only two of them belong to a video.
    EXPECT_TRUE(log.joined().contains(QStringLiteral(
        "[FileScanner] /media/films walked in 0s: 3 folders read, 4 subfolders, 3 videos, 4 subtitles, 1 other files [txt 1], 2 hidden, 3 refused, 2 skipped as unreadable")))
        << log.joined().toStdString();
}

// A backend that takes several folders per call is walked to the same
// result: the same records, skipped paths and counts, and a failure below the
// root among others in a batch still fails the walk.
TEST_F(FileScannerTest, AWalkInBatchesOfFoldersFindsWhatOneAtATimeFinds) {
    // Gives 30 x 3 = 90 videos. Show 3 and season 1 make "Show 3/Season 1/Show 3.S01E01.mkv", the
    // stem the subtitle added below needs. The folders read are the root, 30 shows and 90 seasons,
    // 121 in all; Closed fails to list and is not among them.
    for (int show = 0; show < 30; ++show)
        for (int season = 1; season <= 3; ++season)
            backend->addFile(root.path + QStringLiteral("/Show %1/Season %2/Show %1.S0%2E01.mkv").arg(show).arg(season));
    backend->addFile(root.path + QStringLiteral("/Show 3/Season 1/Show 3.S01E01.srt"));
    backend->addFile(root.path + QStringLiteral("/Closed/inner/c.mkv"));
    backend->failListing(root.path + QStringLiteral("/Closed"), BackendFailure::permissionLost(QStringLiteral("no")));

    // Cuts the summary line out of the log, so other lines around it cannot make the two walks
    // differ. The fake clock stands still, which keeps the elapsed time in the line equal too.
    const auto walkSummary = [](const QString& log) { return log.mid(log.indexOf(QStringLiteral("[FileScanner] /media/films walked"))).section(u'\n', 0, 0); };
    test::LogCapture oneLog;
    const ScanDelta one = scan();
    // Removing the root drops its records. Without this the second scan would find every video
    // unchanged and report none as added.
    index->removeRoot(root.id);
    index->putRoot(root);
    backend->batch = 7;
    test::LogCapture batchedLog;
    const ScanDelta batched = scan();
    EXPECT_EQ(pathsOf(batched.added), pathsOf(one.added));
    // Compares whole records, first-seen times included; they agree because the clock was not
    // advanced between the scans.
    EXPECT_EQ(batched.added, one.added);
    EXPECT_EQ(batched.skipped, (std::vector<QString>{QStringLiteral("Closed")}));
    EXPECT_EQ(batched.added.size(), 90u);
    EXPECT_EQ(walkSummary(batchedLog.joined()), walkSummary(oneLog.joined()));
    EXPECT_TRUE(walkSummary(batchedLog.joined()).contains(QStringLiteral("121 folders read"))) << batchedLog.joined().toStdString();

    // A folder that cannot be reached is treated differently from one that refuses access: the
    // scan fails instead of skipping it, and the 90 records stay as they were.
    backend->failListing(root.path + QStringLiteral("/Show 7/Season 2"), BackendFailure::unreachable(QStringLiteral("reset")));
    FileScanner scanner(backend, names, index, nullptr, clock);
    EXPECT_TRUE(startTask(scanner.scan(root))->failed());
    EXPECT_EQ(indexedPaths().size(), 90);
}

TEST_F(FileScannerTest, NewNamesAreParsedInBatchesOf200WithProgressAfterEach) {
    // The number is padded to three digits, f000 to f449, so path order and numeric order are the
    // same.
    for (int i = 0; i < 450; ++i) backend->addFile(root.path + QStringLiteral("/f%1.mkv").arg(i, 3, 10, QChar(u'0')));
    std::vector<std::pair<int, int>> progress;
    const ScanDelta delta = scan(nullptr, &progress);
    EXPECT_EQ(names->batchSizes, (std::vector<int>{200, 200, 50}));
    // The first report comes before any parsing, with nothing settled yet; the others follow the
    // batches, 200, 400 and 450.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 450}, {200, 450}, {400, 450}, {450, 450}}));
    EXPECT_EQ(delta.added.size(), 450u);
}

// A parser that may run on any thread is called off the scanner's thread,
// all batches at once: the records and the progress are those of a parser
// called in place, and its failure fails the scan.
TEST_F(FileScannerTest, AParserOfAnyThreadParsesOffThisThreadToTheSameRecords) {
    // Records the threads it is called on and can be told to fail. Batches may overlap, so the
    // lock is held for the whole call: the thread set and the counters of the base class are plain
    // containers.
    struct AnyThreadNames : CountingNames {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        bool fail = false;
        bool parsesOnAnyThread() const override { return true; }
        std::vector<ParsedName> parseBatch(const QString& rootPath, const QStringList& batch, FilesLibraryKind kind) override {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            // Thrown on a thread other than the test's, so the scan has to carry it back to
            // whoever awaits the task.
            if (fail) throw std::runtime_error("parser gave up");
            return CountingNames::parseBatch(rootPath, batch, kind);
        }
    };
    for (int i = 0; i < 450; ++i) backend->addFile(root.path + QStringLiteral("/f%1.mkv").arg(i, 3, 10, QChar(u'0')));
    // The reference result, made with the fixture's parser, which is called in place.
    const ScanDelta inPlace = scan();
    index->removeRoot(root.id);
    index->putRoot(root);

    auto anyThread = std::make_shared<AnyThreadNames>();
    std::vector<std::pair<int, int>> progress;
    FileScanner scanner(backend, anyThread, index, nullptr, clock);
    // Parsing ends on other threads, so the task is not done when it is first returned and has to
    // be run to its end.
    const ScanDelta delta = test::runTask(scanner.scan(root, {}, [&](int done, int total) { progress.emplace_back(done, total); }));
    EXPECT_EQ(delta.added, inPlace.added);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 450}, {200, 450}, {400, 450}, {450, 450}}));
    // Only the number of batches is checked, since batches running together may be recorded in any
    // order. The progress above still has to rise in steps of 200.
    EXPECT_EQ(anyThread->batchSizes.size(), 3u);
    EXPECT_FALSE(anyThread->threads.contains(std::this_thread::get_id()));

    // The records must go first: with them in place the videos would count as unchanged, the
    // parser would not be called and its failure would not show.
    index->removeRoot(root.id);
    index->putRoot(root);
    anyThread->fail = true;
    EXPECT_THROW(test::runTask(scanner.scan(root)), std::runtime_error);
    EXPECT_TRUE(index->files()->empty());
}

TEST_F(FileScannerTest, AnUnchangedRescanParsesAndWritesNothing) {
    backend->addFile(root.path + QStringLiteral("/Film.2010.mkv"));
    backend->addFile(root.path + QStringLiteral("/Other.mkv"));
    backend->addFile(root.path + QStringLiteral("/Gone.mkv"));
    scan();
    ASSERT_EQ(names->batchSizes.size(), 1u);
    // Any record would do, as all three were first seen at the same clock time.
    const QDateTime firstSeen = index->files()->list().at(0).firstSeen;
    // Moves the clock so that a first-seen time carried over from the old record can be told from
    // a newly set one.
    clock.advance(std::chrono::hours(1));

    std::vector<std::pair<int, int>> progress;
    ScanDelta delta = scan(nullptr, &progress);
    EXPECT_EQ(names->batchSizes.size(), 1u);
    EXPECT_TRUE(delta.added.empty() && delta.changed.empty() && delta.removed.empty());
    // With nothing to parse, all three videos are settled at once and there is a single report.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{3, 3}}));

    // A subtitle beside a video changes its record without parsing it again.
    backend->addFile(root.path + QStringLiteral("/Film.2010.en.srt"));
    // A renamed (moved) video is a new key; the old one goes.
    backend->remove(root.path + QStringLiteral("/Gone.mkv"));
    backend->addFile(root.path + QStringLiteral("/Moved/Gone.mkv"));
    delta = scan();
    // A batch of one: only Moved/Gone.mkv is parsed. The record of Film.2010.mkv changes too, but
    // it keeps its parsed name and takes only the new sidecar.
    EXPECT_EQ(names->batchSizes.back(), 1);
    ASSERT_EQ(delta.changed.size(), 1u);
    EXPECT_EQ(delta.changed[0].sidecars, std::vector<QString>{QStringLiteral("Film.2010.en.srt")});
    EXPECT_EQ(delta.changed[0].firstSeen, firstSeen);
    EXPECT_EQ(pathsOf(delta.added), QStringList{QStringLiteral("Moved/Gone.mkv")});
    EXPECT_EQ(delta.added[0].firstSeen, clock.now());
    EXPECT_EQ(delta.removed, std::vector<QString>{fileKeyOf(QStringLiteral("r1"), QStringLiteral("Gone.mkv"))});

    // A changed size, and a root that now reads its names as series, parse again.
    backend->setSize(root.path + QStringLiteral("/Other.mkv"), 5);
    delta = scan();
    EXPECT_EQ(names->batchSizes.back(), 1);
    // The files are untouched, but the records say they were parsed as movies. That mismatch alone
    // sends all three through the parser again.
    root.kind = FilesLibraryKind::series;
    index->putRoot(root);
    delta = scan();
    EXPECT_EQ(names->batchSizes.back(), 3);
    EXPECT_EQ(names->kinds.back(), FilesLibraryKind::series);
    EXPECT_EQ(delta.changed.size(), 3u);
}

TEST_F(FileScannerTest, DepthIsBoundedAndALinkBackIsEnteredOnce) {
    QString folder = root.path;
    // Goes to depth 40, past kMaxDepth of 32, with one video at each level. Folder d32 is still
    // listed, so v32 is found and d33 is seen there but not entered.
    for (int depth = 1; depth <= 40; ++depth) {
        folder += QStringLiteral("/d%1").arg(depth);
        backend->addFile(folder + QStringLiteral("/v%1.mkv").arg(depth));
    }
    backend->addFile(root.path + QStringLiteral("/top.mkv"));
    // "loop" resolves to the root itself; "again" to d1.
    backend->addFolder(root.path + QStringLiteral("/loop"), root.path);
    // Both links lead to folders the walk reads under their own paths. If they were followed, the
    // same videos would turn up again below "loop" and "again", and the count of 33 would not
    // hold.
    backend->addFolder(root.path + QStringLiteral("/d1/d2/again"), root.path + QStringLiteral("/d1"));

    test::LogCapture log;
    const ScanDelta delta = scan();
    // The folder left unread is said once.
    EXPECT_EQ(log.joined().count(QStringLiteral("folders below depth 32 were not read (1 of them)")), 1) << log.joined().toStdString();
    // Videos of depths 0 to 32: the top one and v1 .. v32.
    EXPECT_EQ(delta.added.size(), 33u);
    // Checks both sides of the limit, which the count alone would not pin down.
    EXPECT_TRUE(std::any_of(delta.added.begin(), delta.added.end(), [](const IndexedFile& f) { return f.path.endsWith(u"/v32.mkv"); }));
    EXPECT_FALSE(std::any_of(delta.added.begin(), delta.added.end(), [](const IndexedFile& f) { return f.path.endsWith(u"/v33.mkv"); }));
}

TEST_F(FileScannerTest, ARefusedFolderKeepsItsRecordsAndARefusedRootFailsTheScan) {
    backend->addFile(root.path + QStringLiteral("/Open/a.mkv"));
    backend->addFile(root.path + QStringLiteral("/Closed/b.mkv"));
    backend->addFile(root.path + QStringLiteral("/Closed/inner/c.mkv"));
    scan();
    ASSERT_EQ(indexedPaths().size(), 3);

    backend->failListing(root.path + QStringLiteral("/Closed"), BackendFailure::permissionLost(QStringLiteral("no")));
    // Neither video below Closed is seen in this scan, yet their records stay. A missing video
    // counts as removed only where its folder could be read.
    ScanDelta delta = scan();
    EXPECT_EQ(delta.skipped, std::vector<QString>{QStringLiteral("Closed")});
    EXPECT_TRUE(delta.removed.empty());
    EXPECT_EQ(indexedPaths().size(), 3);

    backend->failListing(root.path, BackendFailure::permissionLost(QStringLiteral("no")));
    // Gives the failing scan something it could wrongly act on: if it went on to compare the
    // records, the one for a.mkv would be deleted and the count would drop to 2.
    backend->remove(root.path + QStringLiteral("/Open/a.mkv"));
    FileScanner scanner(backend, names, index, nullptr, clock);
    test::LogCapture log;
    auto probe = startTask(scanner.scan(root));
    ASSERT_TRUE(probe->failed());
    EXPECT_THROW(probe->value(), BackendFailure);
    EXPECT_EQ(indexedPaths().size(), 3);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FileScanner] /media/films walk failed at /media/films after 0s, ")));

    // An unreachable folder below the root fails the walk as well.
    backend->failListing(root.path, BackendFailure::permissionLost(), 0);
    // The root's own failure has been set to 0 times above, so this folder is what makes the walk
    // fail. Closed still refuses access, which alone would only be skipped.
    backend->failListing(root.path + QStringLiteral("/Open"), BackendFailure::unreachable());
    // The temporary scanner lives until the end of this statement, which suffices because the walk
    // ends inside startTask.
    auto second = startTask(FileScanner(backend, names, index, nullptr, clock).scan(root));
    EXPECT_TRUE(second->failed());
    EXPECT_EQ(indexedPaths().size(), 3);
}

TEST_F(FileScannerTest, AFolderCutOffWhileTheAppWasAwayIsReadAgainOnReturn) {
    backend->addFile(root.path + QStringLiteral("/Sub/a.mkv"));
    auto foreground = std::make_shared<AppForeground>();
    const QString sub = root.path + QStringLiteral("/Sub");
    // Each attempt on Sub leaves the foreground and comes back before it fails.
    backend->onList = [&](const QString& folder) {
        if (folder != sub) return;
        // The application is back before the listing fails, so its state at that moment would not
        // show the departure; the scanner has to notice that one happened during the read.
        foreground->onLifecycle(AppLifecycleState::hidden);
        foreground->onLifecycle(AppLifecycleState::resumed);
    };
    // Three failures use up kMaxRereads: the first read and two repeats fail, and the third
    // repeat, the fourth read in all, succeeds.
    backend->failListing(sub, BackendFailure::unreachable(QStringLiteral("reset")), 3);
    EXPECT_EQ(scan(foreground).added.size(), 1u);

    // A fourth cut-off in a row is one too many.
    backend->failListing(sub, BackendFailure::unreachable(QStringLiteral("reset")), 4);
    FileScanner scanner(backend, names, index, foreground, clock);
    EXPECT_TRUE(startTask(scanner.scan(root))->failed());

    // Without a departure the failure is not retried.
    backend->onList = {};
    backend->failListing(sub, BackendFailure::unreachable(QStringLiteral("reset")), 1);
    EXPECT_TRUE(startTask(FileScanner(backend, names, index, foreground, clock).scan(root))->failed());

    // Nothing is listed while the application is away.
    foreground->onLifecycle(AppLifecycleState::hidden);
    const int calls = backend->listCalls;
    // Named, not a temporary, because the task is left waiting after this statement and the
    // scanner has to live until it resumes.
    FileScanner waiting(backend, names, index, foreground, clock);
    auto probe = startTask(waiting.scan(root));
    EXPECT_FALSE(probe->done);
    EXPECT_EQ(backend->listCalls, calls);
    // Resuming continues the waiting scan within this call, so the probe is done on the next line.
    foreground->onLifecycle(AppLifecycleState::resumed);
    EXPECT_TRUE(probe->done);
}

TEST_F(FileScannerTest, ARootRemovedDuringItsScanLeavesNoRecords) {
    backend->addFile(root.path + QStringLiteral("/Sub/a.mkv"));
    backend->addFile(root.path + QStringLiteral("/b.mkv"));
    // The root goes away in the middle of the walk, when its own listing has already turned up
    // b.mkv. The scan still ends without a failure, but neither video may be written or reported.
    backend->onList = [&](const QString& folder) {
        if (folder.endsWith(u"/Sub")) index->removeRoot(root.id);
    };
    const ScanDelta delta = scan();
    EXPECT_TRUE(delta.added.empty());
    EXPECT_TRUE(index->files()->empty());
}

TEST_F(FileScannerTest, ARootWithoutVideosRemovesItsOldRecordsAndReportsNothingFound) {
    IndexedFile old;
    old.key = fileKeyOf(root.id, QStringLiteral("old.mkv"));
    old.rootId = root.id;
    old.path = QStringLiteral("old.mkv");
    old.modified = old.firstSeen = fromEpochMs(0);
    // Puts the record in directly, with no such file in the backend, so the scan finds an empty
    // root and one record to delete.
    index->putFiles({old});
    std::vector<std::pair<int, int>> progress;
    const ScanDelta delta = scan(nullptr, &progress);
    EXPECT_EQ(delta.removed, std::vector<QString>{old.key});
    // An empty root still gives one report, so a listener hears that the walk is over.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_TRUE(names->batchSizes.empty());
}

}  // namespace
}  // namespace tavro
