// The downloads pages' view models over a seeded in-memory database: the
// tiles, failed rail, storage header and their actions on the service; the
// storage sheet's save and clean-up; a series' page by season.
#include "player/presentation/screens/downloads/downloads_page_fixture.h"
#include "player/presentation/screens/downloads/downloads_view_model.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"
#include "player/presentation/screens/downloads/series_downloads_view_model.h"
#include "player/presentation/screens/downloads/storage_sheet_model.h"

#include "player/foundation/boxes/box_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/sqlite_file_faults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;
// 2^30 bytes, which the texts below show as "1.0 GB" or "1.00 GB".
constexpr qint64 kGib = 1073741824;

// A missing key gives an empty map, so the checks that follow fail on their values instead of
// reading a bad index.
QVariantMap tileWithKey(const QVariantList& groups, const QString& key) {
    for (const auto& g : groups)
        if (g.toMap().value(QStringLiteral("key")) == key) return g.toMap();
    return {};
}

// Sorted, so that comparisons don't depend on the order in which the database returns its rows.
QStringList mediaIds(const DownloadDatabase& db) {
    QStringList ids;
    for (const auto& m : db.getAllMedia()) ids << m.id;
    ids.sort();
    return ids;
}

// GoogleTest makes a new fixture object for each test, so each one begins with its own world and
// nothing carries over.
class DownloadsPage : public ::testing::Test {
protected:
    test::DownloadsPageWorld w;
};

// Seeds one example of each kind of tile plus a failed task, then checks what the model shows
// before trying the actions that change it.
TEST_F(DownloadsPage, TilesFailedRailAndStorageFromTheLists) {
    auto running = w.episodeTask(QStringLiteral("q1"), w.a, QStringLiteral("sh"), 1, 2, download_status::downloading, 5);
    // Transcoding is complete and the download half done. The tile reads 65% further down, not
    // 50%, so both figures count towards the progress.
    running.isProgressive = true;
    running.transcodeProgress = 1.0;
    running.downloadProgress = 0.5;
    running.fileSize = kGib;
    w.store(running);
    w.store(w.finishedEpisode(QStringLiteral("e1"), w.a, QStringLiteral("sh"), 1, 1, 1));
    w.store(w.finished(QStringLiteral("film-720"), w.b, 2048, 2));
    auto copy = w.finished(QStringLiteral("film-1080"), w.b, 4096, 3);
    // The copy has its own id but shares the item id of the first one. That puts both in a single
    // tile, keyed "film-720".
    copy.itemId = QStringLiteral("film-720");
    w.store(copy);
    auto failed = w.task(QStringLiteral("bad"), w.a, download_status::failed, 4);
    DownloadFailure failure;
    // Stored in encoded form; the rail has to read it back to show "Network error: reset".
    failure.code = DownloadFailureCode::network;
    failure.message = QStringLiteral("reset");
    failed.error = failure.encode();
    w.store(failed);
    // The one task that counts as queued: neither the running episode nor the failed film adds to
    // queuedCount.
    w.store(w.task(QStringLiteral("waiting"), w.b, download_status::queued, 0));
    w.start();

    DownloadsViewModel model;
    model.startWith(w.container());
    // Grid, storage header and failed rail come from separate providers and may arrive at
    // different times, so the wait covers all three.
    ASSERT_TRUE(spinUntil([&] { return model.state() == QLatin1String("content") && !model.storage().isEmpty() &&
                                       model.failed().size() == 1; }));
    // Put together just as rebuild() does it: source id, a bar, then the series or item id.
    const QString series = w.a->id().value + QStringLiteral("|sh");
    const QString film = w.b->id().value + QStringLiteral("|film-720");
    // Newest first: the series (task at +5), the queued film, the two
    // copies of one film.
    ASSERT_EQ(model.groups().size(), 3);
    EXPECT_EQ(model.groups()[0].toMap().value(QStringLiteral("key")).toString(), series);
    const QVariantMap show = tileWithKey(model.groups(), series);
    // The running episode q1 and the finished e1 are both members of the series.
    EXPECT_EQ(show.value(QStringLiteral("count")).toInt(), 2);
    EXPECT_EQ(show.value(QStringLiteral("percent")).toString(), QStringLiteral("65%"));
    EXPECT_EQ(show.value(QStringLiteral("episodeCode")).toString(), QStringLiteral("S01E02"));
    EXPECT_EQ(show.value(QStringLiteral("taskTitle")).toString(), QStringLiteral("Task q1"));
    EXPECT_EQ(show.value(QStringLiteral("title")).toString(), QStringLiteral("Show sh"));
    EXPECT_FALSE(show.value(QStringLiteral("server")).toString().isEmpty()) << "two sources: every tile names its server";
    EXPECT_EQ(model.progressLines().value(QStringLiteral("q1")).toString(), QStringLiteral("1.00 GB"))
        << "no bytes done yet: the size";
    const QVariantMap movie = tileWithKey(model.groups(), film);
    // 4096 bytes are 4.0 KB. This copy was stored at +3 and the 2048-byte one at +2.
    EXPECT_EQ(movie.value(QStringLiteral("line")).toString(), QStringLiteral("4.0 KB")) << "the newest copy first";
    EXPECT_EQ(model.queuedCount(), 1);
    EXPECT_EQ(model.failedTitle(), QStringLiteral("Failed Downloads (1)"));
    EXPECT_EQ(model.failed()[0].toMap().value(QStringLiteral("error")).toString(), QStringLiteral("Network error: reset"));
    // 7168 bytes: 1024 for the episode plus 2048 and 4096 for the film's copies. The running 1 GB
    // download is not part of this figure.
    EXPECT_EQ(model.storage().value(QStringLiteral("figure")).toString(), QStringLiteral("7.0 KB"));
    EXPECT_EQ(model.storage().value(QStringLiteral("segments")).toList().size(), 0) << "no limit, no bar";

    // The sheet of each kind of tile.
    auto keys = [&](int index) {
        QStringList out;
        for (const auto& row : model.sheetRows(index)) out << row.toMap().value(QStringLiteral("key")).toString();
        return out;
    };
    // The series is known to be first from the check above; the film's place is looked up by key.
    int seriesIndex = 0, movieIndex = -1;
    for (int i = 0; i < model.groups().size(); ++i)
        if (model.groups()[i].toMap().value(QStringLiteral("key")) == film) movieIndex = i;
    // A downloading task is not resumable, so its sheet begins with pause.
    EXPECT_EQ(keys(seriesIndex), (QStringList{"downloads-sheet-pause", "downloads-sheet-restart", "downloads-sheet-cancel"}));
    EXPECT_EQ(keys(movieIndex), (QStringList{"downloads-sheet-play", "downloads-sheet-delete"}));

    // A tap on the series opens its page; on the finished film, plays the
    // newest copy.
    QSignalSpy series_(&model, &DownloadsViewModel::seriesRequested);
    QSignalSpy pushes(&model, &DownloadsViewModel::pushRequested);
    model.open(seriesIndex);
    ASSERT_EQ(series_.size(), 1);
    EXPECT_EQ(series_[0][0].toMap().value(QStringLiteral("seriesId")).toString(), QStringLiteral("sh"));
    model.open(movieIndex);
    ASSERT_EQ(pushes.size(), 1);
    // The path names the item, "film-720", although the newest copy is stored as "film-1080": both
    // copies belong to that item.
    EXPECT_TRUE(pushes[0][0].toString().startsWith(QStringLiteral("/s/") + w.b->id().value +
                                                   QStringLiteral("/player/film-720?kind=movie&fileId=offline")))
        << pushes[0][0].toString().toStdString();

    // The confirmations and what a yes does.
    EXPECT_EQ(model.confirmation(QStringLiteral("cancelAll"), -1).value(QStringLiteral("body")).toString(),
              QStringLiteral("Cancel 1 queued download?"));
    // Two, because the count in the text includes the episode still being downloaded.
    EXPECT_EQ(model.confirmation(QStringLiteral("deleteSeries"), seriesIndex).value(QStringLiteral("body")).toString(),
              QStringLiteral("Delete all 2 episodes of \"Show sh\"?"));
    // The film's two copies both have to go, leaving e1 alone. This comes before the other actions
    // because movieIndex was found in the grid as it is now.
    model.confirmed(QStringLiteral("deleteMovie"), movieIndex);
    ASSERT_TRUE(spinUntil([&] { return mediaIds(*w.db) == QStringList{QStringLiteral("e1")}; })) << mediaIds(*w.db).join(u',').toStdString();
    // Dismissing takes the card off the rail but keeps the task in the database, with the status
    // cancelled.
    model.actOnFailed(QStringLiteral("dismiss"), QStringLiteral("bad"));
    ASSERT_TRUE(spinUntil([&] { return model.failed().isEmpty(); }));
    EXPECT_EQ(w.db->getTask(QStringLiteral("bad"))->status, download_status::cancelled);
    model.confirmed(QStringLiteral("cancelAll"), -1);
    ASSERT_TRUE(spinUntil([&] { return model.queuedCount() == 0; }));
}

// A failed task makes no tile: the grid is empty while the rail still shows its card.
TEST_F(DownloadsPage, EmptyStateKeepsTheFailedRail) {
    w.store(w.task(QStringLiteral("bad"), w.a, download_status::failed, 0));
    // A download of an account that is gone is not shown.
    DownloadedMedia orphan = w.finished(QStringLiteral("gone"), w.a, 10, 0);
    // No account in this world has this source id.
    orphan.sourceId = QStringLiteral("gone:owner:s1");
    w.store(orphan);
    w.start();
    DownloadsViewModel model;
    model.startWith(w.container());
    // Waiting for the failed card as well makes sure that its list has arrived before the checks.
    ASSERT_TRUE(spinUntil([&] { return model.state() == QLatin1String("empty") && model.failed().size() == 1; }));
    // This task was stored without an error, so the fallback text appears.
    EXPECT_EQ(model.failed()[0].toMap().value(QStringLiteral("error")).toString(), QStringLiteral("Download failed"));
    EXPECT_TRUE(model.groups().isEmpty());
}

// What the downloads page hands the storage sheet: a 3 GB limit, which is
// not one of the sheet's own steps, with 1.5 GB in use.
QVariantMap oddLimitInput() {
    // Sizes are doubles, as storageSheetInput() sends them; 3221225472 fits one exactly.
    return {{QStringLiteral("maxBytes"), double(3 * kGib)},
            {QStringLiteral("warningThreshold"), 0.8},
            {QStringLiteral("autoCleanup"), false},
            {QStringLiteral("policy"), QStringLiteral("lru")},
            {QStringLiteral("usedBytes"), double(kGib + kGib / 2)}};
}

// Changes only the number of parallel downloads, then checks that one save writes both boxes and
// leaves the untouched values as they were.
TEST_F(DownloadsPage, StorageSheetKeepsAnOddLimitAndSavesBoth) {
    w.start();
    StorageSheetModel sheet;
    sheet.setInput(oddLimitInput());
    // The settings box is opened first, then filled, and only then does the sheet start, so 4 is
    // there for it to load.
    runTask(w.container().future(downloadSettingsBoxProvider));
    w.queueBox->put(QStringLiteral("settings"), DownloadSettings{4, false});
    sheet.startWith(w.container());
    ASSERT_TRUE(spinUntil([&] { return sheet.concurrency() == 4; }));
    EXPECT_FALSE(sheet.autoStart());
    // The odd 3.0 GB is slotted in between the fixed steps. With 1.5 GB in use, the 1.0 GB step is
    // marked as full and 2.0 GB is not.
    EXPECT_EQ(sheet.limitLabels(),
              (QStringList{"No limit", "1.0 GB (Full)", "2.0 GB", "3.0 GB", "5.0 GB", "10.0 GB", "20.0 GB"}));
    // Counting from "No limit" at 0, the 3.0 GB entry is number 3.
    EXPECT_EQ(sheet.limitIndex(), 3);
    EXPECT_EQ(sheet.policyIndex(), 1);

    QSignalSpy closed(&sheet, &StorageSheetModel::closeRequested);
    sheet.setConcurrency(3);
    sheet.save();
    ASSERT_TRUE(spinUntil([&] { return closed.size() == 1; }));
    // Read from the box rather than from the sheet, to see what was really stored.
    const auto storage = w.storageBox->get<StorageSettings>(QStringLiteral("settings"));
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->maxBytes, 3 * kGib);
    EXPECT_DOUBLE_EQ(storage->warningThreshold, 0.8);
    EXPECT_EQ(storage->cleanupPolicyName, QStringLiteral("lru")) << "the hidden policy is saved back as loaded";
    // 3 is the edit; false is the value loaded at the start, saved back unchanged.
    EXPECT_EQ(w.queueBox->get<DownloadSettings>(QStringLiteral("settings")), (DownloadSettings{3, false}));
}

// The settings in box files on a disk that can be made full: a save the disk
// has no room for keeps what was stored and the sheet open, and says why;
// once there is room the same Save stores them.
TEST_F(DownloadsPage, AFullDiskKeepsTheStoredSettingsAndTheSheetSaysSo) {
    // Locals are destroyed in reverse order: the store goes before its directory is deleted, and
    // the disk switch outlives both.
    test::SqliteFileFaults disk;
    QTemporaryDir dir;
    auto adapters = std::make_shared<BoxAdapterRegistry>();
    // The adapters are registered before a box is opened and the settings objects are written to
    // it.
    registerDownloadAdapters(*adapters);
    BoxStore store(dir.path(), adapters);
    // Both boxes are replaced before the world starts, so that it runs on the files in this
    // directory.
    w.storageBox = store.open(QStringLiteral("storage_settings"));
    w.queueBox = store.open(QStringLiteral("download_settings"));
    // Written while there is still room, to have a stored value that the failed save could damage.
    w.queueBox->put(QStringLiteral("settings"), DownloadSettings{4, false});
    w.start();
    StorageSheetModel sheet;
    sheet.setInput(oddLimitInput());
    sheet.startWith(w.container());
    ASSERT_TRUE(spinUntil([&] { return sheet.concurrency() == 4; }));
    QSignalSpy toasts(&sheet, &StorageSheetModel::toastRequested);
    QSignalSpy closed(&sheet, &StorageSheetModel::closeRequested);

    sheet.setConcurrency(3);
    // Switched on right before the save, so that everything up to here has been written normally.
    disk.setFull(true);
    sheet.save();
    // The save covers two boxes but reports its failure in one toast.
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 1; }));
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("The disk is full, so this setting could not be saved. Free "
                                                      "some space, then change it again."));
    EXPECT_EQ(toasts[0][1].toString(), QStringLiteral("error"));
    EXPECT_TRUE(closed.isEmpty());
    // Nothing was in this box before, so nothing may be in it now; the other box must still have
    // its 4. Together they show that no half of the save went through.
    EXPECT_FALSE(w.storageBox->get<StorageSettings>(QStringLiteral("settings")));
    EXPECT_EQ(w.queueBox->get<DownloadSettings>(QStringLiteral("settings")), (DownloadSettings{4, false}));
    // The edit survives in the sheet, so the second save needs no new input.
    EXPECT_EQ(sheet.concurrency(), 3);

    disk.setFull(false);
    sheet.save();
    ASSERT_TRUE(spinUntil([&] { return closed.size() == 1; }));
    // Still the one toast from the failed attempt: the save that worked adds none.
    EXPECT_EQ(toasts.size(), 1);
    ASSERT_TRUE(w.storageBox->get<StorageSettings>(QStringLiteral("settings")));
    EXPECT_EQ(w.storageBox->get<StorageSettings>(QStringLiteral("settings"))->maxBytes, 3 * kGib);
    EXPECT_EQ(w.queueBox->get<DownloadSettings>(QStringLiteral("settings")), (DownloadSettings{3, false}));
}

// Runs the clean-up button twice: on an empty database, and again with two films to delete.
TEST_F(DownloadsPage, CleanUpNowAsksThenFreesEverything) {
    w.start();
    StorageSheetModel sheet;
    sheet.startWith(w.container());
    QSignalSpy toasts(&sheet, &StorageSheetModel::toastRequested);
    QSignalSpy asks(&sheet, &StorageSheetModel::cleanupConfirmationRequested);
    QSignalSpy closed(&sheet, &StorageSheetModel::closeRequested);
    // With nothing stored the sheet gives a message straight away and asks no question.
    sheet.cleanUpNow();
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 1; }));
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("No downloads to clean up"));
    EXPECT_EQ(asks.size(), 0);

    // 1024 and 2048 bytes make the 3.0 KB of the question and of the final toast.
    w.store(w.finished(QStringLiteral("old"), w.a, 1024, 0));
    w.store(w.finished(QStringLiteral("new"), w.b, 2048, 9));
    sheet.setPolicyIndex(1);  // edited, never saved
    sheet.cleanUpNow();
    ASSERT_TRUE(spinUntil([&] { return asks.size() == 1; }));
    EXPECT_EQ(asks[0][0].toMap().value(QStringLiteral("body")).toString(),
              QStringLiteral("This will delete all downloaded media (3.0 KB). Are you sure?"));
    // The deletion is a separate call, made once the user has agreed.
    sheet.cleanUpConfirmed();
    ASSERT_TRUE(spinUntil([&] { return closed.size() == 1; }));
    EXPECT_EQ(toasts.last()[0].toString(), QStringLiteral("Freed 3.0 KB"));
    EXPECT_TRUE(mediaIds(*w.db).isEmpty());
    EXPECT_FALSE(w.storageBox->get<StorageSettings>(QStringLiteral("settings"))) << "clean-up stores no edits";
}

// The films are stored out of order by age, so deleting them in the order of insertion would not
// pass.
TEST_F(DownloadsPage, CleanupDeletesOldestFirstUntilTheAmountIsFreed) {
    w.store(w.finished(QStringLiteral("middle"), w.a, 300, 5));
    w.store(w.finished(QStringLiteral("oldest"), w.a, 500, 0));
    w.store(w.finished(QStringLiteral("newest"), w.b, 700, 9));
    w.start();
    const auto cleanup = runTask(w.container().future(storageCleanupServiceProvider));
    // 300 + 500 + 700 bytes, over both sources.
    EXPECT_EQ(cleanup->getTotalCleanableBytes(), 1500);
    // One clean-up call: the bytes asked for, the bytes it must report as freed, and the ids left,
    // sorted as mediaIds() returns them.
    struct Row {
        qint64 ask;
        qint64 freed;
        QStringList left;
    };
    // The rows share one database, so their order matters: each starts from what the one before
    // left. In the last, 300 bytes from "middle" fall short of 301, so "newest" goes too and 1000
    // are freed.
    const Row rows[] = {
        {0, 0, {"middle", "newest", "oldest"}},
        {1, 500, {"middle", "newest"}},       // less than the oldest: exactly that one
        {301, 1000, {}},                       // passes the amount with its last deletion
    };
    for (const Row& r : rows) {
        // The amount is printed with a failure to tell which row it was.
        EXPECT_EQ(runTask(cleanup->cleanup(CleanupPolicy::byDate, r.ask)), r.freed) << r.ask;
        EXPECT_EQ(mediaIds(*w.db), r.left) << r.ask;
    }
}

// Seeds one series with two numbered episodes, a special and a stalled download, plus an episode
// of the same series id on another source.
TEST_F(DownloadsPage, SeriesPageBySeasonWithItsActions) {
    // e2 is stored before e1 and is the newer one, yet the page must list e1 first: episodes go by
    // number.
    w.store(w.finishedEpisode(QStringLiteral("e2"), w.a, QStringLiteral("sh"), 1, 2, 3));
    w.store(w.finishedEpisode(QStringLiteral("e1"), w.a, QStringLiteral("sh"), 1, 1, 2));
    // No season number, which puts this episode under "Specials", ahead of season 1.
    auto special = w.finishedEpisode(QStringLiteral("sp"), w.a, QStringLiteral("sh"), std::nullopt, 1, 1);
    special.resolution = QStringLiteral("original");
    w.store(special);
    // Same series id but another source, so it must be neither counted nor deleted on this page.
    w.store(w.finishedEpisode(QStringLiteral("elsewhere"), w.b, QStringLiteral("sh"), 1, 3, 1));
    auto stalled = w.episodeTask(QStringLiteral("t1"), w.a, QStringLiteral("sh"), 2, 1, download_status::stalled, 4);
    // Shows up as the 2 in "Stalled, retrying 2 of 3".
    stalled.recoveryAttempts = 2;
    w.store(stalled);
    w.start();
    // A position stored for e1: half watched.
    auto positions = runTask(w.container().future(playbackProgressStoreProvider));
    LocalPlaybackProgress p;
    p.sourceId = w.a->id().value;
    p.mediaId = QStringLiteral("e1");
    p.mediaType = QStringLiteral("episode");
    p.positionSeconds = 600;
    p.durationSeconds = 1200;
    p.updatedAt = w.at(0);
    positions->save(p);

    // Source, series and title are set before the start, in place of the arguments the pushed page
    // gets.
    SeriesDownloadsViewModel model;
    model.setSourceId(w.a->id().value);
    model.setSeriesId(QStringLiteral("sh"));
    model.setTitle(QStringLiteral("The Show"));
    model.startWith(w.container());
    // Four episodes are e1, e2, the special and the stalled t1. The two seasons are those with
    // finished episodes; season 2 exists only in the queue.
    ASSERT_TRUE(spinUntil([&] { return model.episodeCount() == 4 && model.seasons().size() == 2; }));
    EXPECT_EQ(model.episodesBadge(), QStringLiteral("4 Eps"));
    // Specials, season 1 and season 2: the badge also counts the season that is still downloading.
    EXPECT_EQ(model.seasonsBadge(), QStringLiteral("3 Seasons"));
    // Three finished episodes of 1 KB each; the other source's copy is left out.
    EXPECT_EQ(model.sizeBadge(), QStringLiteral("3.0 KB"));
    // Not sorted as text, which would give the exact reverse: "1080p", "720p", "original".
    EXPECT_EQ(model.qualities(), (QStringList{"original", "720p", "1080p"}));
    const QVariantMap specials = model.seasons()[0].toMap();
    EXPECT_EQ(specials.value(QStringLiteral("label")).toString(), QStringLiteral("Specials"));
    const QVariantMap first = model.seasons()[1].toMap();
    EXPECT_EQ(first.value(QStringLiteral("label")).toString(), QStringLiteral("Season 1"));
    EXPECT_EQ(first.value(QStringLiteral("count")).toString(), QStringLiteral("(2 episodes)"));
    const QVariantList episodes = first.value(QStringLiteral("episodes")).toList();
    EXPECT_EQ(episodes[0].toMap().value(QStringLiteral("itemId")).toString(), QStringLiteral("e1"));
    // 600 of 1200 seconds. The next episode has no stored position, which is reported as -1 and
    // not as 0.
    EXPECT_DOUBLE_EQ(episodes[0].toMap().value(QStringLiteral("resume")).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(episodes[1].toMap().value(QStringLiteral("resume")).toDouble(), -1);
    // One season in the queue: no season header.
    ASSERT_EQ(model.queue().size(), 1);
    const QVariantMap queued = model.queue()[0].toMap();
    EXPECT_EQ(queued.value(QStringLiteral("label")).toString(), QString());
    EXPECT_EQ(queued.value(QStringLiteral("rows")).toList()[0].toMap().value(QStringLiteral("stateLabel")).toString(),
              QStringLiteral("Stalled, retrying 2 of 3"));
    EXPECT_EQ(model.metrics().value(QStringLiteral("t1")).toString(), QStringLiteral("0%  \u00B7  Unknown size"));

    // The second argument depends on the kind: a season number here, a task id for "cancelOne" and
    // an item id for "deleteEpisode".
    EXPECT_EQ(model.confirmation(QStringLiteral("deleteSeason"), 1).value(QStringLiteral("body")).toString(),
              QStringLiteral("Delete 2 episodes from Season 1 of \"The Show\"?"));
    EXPECT_EQ(model.confirmation(QStringLiteral("cancelOne"), QStringLiteral("t1")).value(QStringLiteral("body")).toString(),
              QStringLiteral("Stop downloading S02E01?"));

    QSignalSpy pushes(&model, &SeriesDownloadsViewModel::pushRequested);
    model.play(QStringLiteral("e1"));
    ASSERT_EQ(pushes.size(), 1);
    // For an episode the play location also carries its show and season.
    EXPECT_TRUE(pushes[0][0].toString().endsWith(QStringLiteral("&showId=sh&seasonNumber=1"))) << pushes[0][0].toString().toStdString();

    model.confirmed(QStringLiteral("deleteEpisode"), QStringLiteral("e2"));
    ASSERT_TRUE(spinUntil([&] { return model.episodeCount() == 3; }));
    QSignalSpy popped(&model, &SeriesDownloadsViewModel::popRequested);
    // Deleting everything leaves the page without content, so it asks to be closed. This kind
    // needs no argument, hence the empty QVariant.
    model.confirmed(QStringLiteral("deleteAll"), QVariant());
    ASSERT_TRUE(spinUntil([&] { return popped.size() == 1; }));
    EXPECT_EQ(mediaIds(*w.db), QStringList{QStringLiteral("elsewhere")}) << "another source's copy stays";
}

// The list is taken by value, so the coroutine owns its copy and the caller's may go away before
// the task is read.
QCoro::Task<std::vector<DownloadOption>> optionsLater(std::vector<DownloadOption> options) {
    co_return options;
}

QCoro::Task<std::vector<DownloadOption>> failingOptions() {
    throw std::runtime_error("server down");
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself instead of being stored in the task.
    co_return {};
}

TEST(QualityDialog, StatesSelectionAndTheChosenOption) {
    // Loading, then the options: ready first; nothing chosen until the view
    // asks after its first frame; Download needs a choice.
    QualityDialogModel model(QStringLiteral("The Film"));
    EXPECT_EQ(model.state(), QStringLiteral("loading"));
    EXPECT_FALSE(model.canDownload());
    // The one ready option is given second, to show that it is moved to the front; 0.426 becomes
    // "Transcoding 43%" by rounding.
    std::vector<DownloadOption> given{test::downloadOption("720p", kGib), test::downloadOption("1080p", 2 * kGib, QStringLiteral("ready")),
                                      test::downloadOption("480p", kGib / 4, QStringLiteral("transcoding"), 0.426)};
    model.load(optionsLater(given));
    ASSERT_TRUE(spinUntil([&] { return model.state() == QLatin1String("options"); }));
    // Options alone are not enough: nothing is selected yet.
    EXPECT_FALSE(model.canDownload());
    model.selectInitial();
    // A copy of the list as it is now, taken after selectInitial() so that it includes the
    // selected mark.
    const QVariantList tiles = model.options();
    ASSERT_EQ(tiles.size(), 3);
    // 1080p comes first because it is ready, and the initial selection has picked it.
    EXPECT_EQ(tiles[0].toMap().value(QStringLiteral("resolution")).toString(), QStringLiteral("1080p"));
    EXPECT_TRUE(tiles[0].toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(tiles[2].toMap().value(QStringLiteral("badge")).toString(), QStringLiteral("Transcoding 43%"));
    EXPECT_TRUE(model.canDownload());
    model.select(QStringLiteral("480p"));
    // Succeeds since an option is selected, and puts the model in its starting state, where the
    // choice is locked.
    ASSERT_TRUE(model.download());
    EXPECT_EQ(model.chosen()->resolution, QStringLiteral("480p"));
    EXPECT_TRUE(model.starting());
    EXPECT_FALSE(model.canDownload());
    model.select(QStringLiteral("720p"));  // ignored while starting
    EXPECT_EQ(model.chosen()->resolution, QStringLiteral("480p"));

    // A lone original is one question and can be downloaded at once.
    QualityDialogModel original(QStringLiteral("The Film"));
    // 1572864 is 1.5 times 1048576, hence "1.5 MB" in the question; the container appears in
    // capitals.
    auto lone = test::downloadOption("original", 1572864);
    lone.container = QStringLiteral("mkv");
    original.setOptions({lone});
    EXPECT_EQ(original.state(), QStringLiteral("original"));
    EXPECT_EQ(original.confirmText(), QStringLiteral("Download original, 1.5 MB MKV?"));
    // True without a call to select() or selectInitial(), as there is just one thing to choose.
    EXPECT_TRUE(original.canDownload());

    // A failure shows its text and only Cancel; no options, likewise.
    QualityDialogModel failed(QStringLiteral("The Film"));
    failed.load(failingOptions());
    ASSERT_TRUE(spinUntil([&] { return failed.state() == QLatin1String("error"); }));
    // The exception's own text has to reach the user, though other words may stand around it.
    EXPECT_TRUE(failed.errorText().contains(QStringLiteral("server down"))) << failed.errorText().toStdString();
    EXPECT_FALSE(failed.canDownload());
    // Calling download() regardless is refused with false.
    EXPECT_FALSE(failed.download());
    QualityDialogModel none(QStringLiteral("The Film"));
    // A list with no entries is a state of its own, distinct from "error".
    none.setOptions({});
    EXPECT_EQ(none.state(), QStringLiteral("empty"));
    EXPECT_FALSE(none.canDownload());
}

}  // namespace
}  // namespace tavro
