/*
 * Runs the scans of a file source and decides when one starts. rescan() goes through the
 * coalescing runner to run(), which scans the roots one after another, reports reachability,
 * matches titles, stores the scan time, raises the revision and invalidates queries, in that
 * order. A failing root does not stop the others; its error is kept and published with the final
 * state. The progress counters are members shared by run() and the scanner callbacks, which is
 * sound because runs do not overlap. The free functions at the end start scans in the background
 * for opening, refreshing and retrying.
 */
#include "player/core/sources/files/files_scan_controller.h"

#include "player/core/queries/invalidator.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"
#include "player/core/sources/files/media_names.h"
#include "player/core/sources/files/scan/file_scanner.h"
#include "player/core/sources/reconnect/app_foreground.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box_exception.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <map>

namespace tavro {

namespace {

QString wholeSeconds(const QElapsedTimer& timer) { return QString::number(timer.elapsed() / 1000); }

QString describe(std::exception_ptr error) { return describeException(error); }

// The run's error: the latest failure (with `firstOnly`, the first), except
// that a disk found full wins and stays: the banner says so, and what another
// step did wrong matters less until there is room.
void noteFailure(std::exception_ptr& kept, std::exception_ptr failure, bool firstOnly = false) {
    // Three cases follow. A kept full-disk error is never replaced. With `firstOnly`, another kept
    // error gives way just to a full disk. Otherwise the new failure takes the place of the old
    // one.
    if (kept && (isDiskFullError(kept) || (firstOnly && !isDiskFullError(failure)))) return;
    kept = std::move(failure);
}

// Drops cached details of files that are gone and starts probing the files
// that have none, in the background.
void refreshMediaInfo(const Ref& ref, const SourceId& sourceId, ScannableFilesSource& source) {
    // Details are an extra: a failure here is logged and goes no further, so it neither shows as
    // the run's error nor keeps the queries from being invalidated.
    try {
        auto cache = ref.read(filesMediaInfoCacheProvider);
        if (!cache) return;
        QSet<QString> keys;
        for (const IndexedFile& file : *source.index()->files()) keys.insert(file.key);
        cache->sweep(source.accountId(), keys);
        auto queue = ref.notifier(filesProbeQueueProvider(sourceId));
        // The probing is not awaited, so the scan can end while files are still being probed.
        spawnGuarded(QStringLiteral("files probe queue"), [queue]() { return queue->enqueueStale(); });
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FilesScan] %1: file details not refreshed: %2")
                                    .arg(sourceId.value, describe(std::current_exception()));
    }
}

}  // namespace

bool filesRescanDue(const std::optional<QDateTime>& lastScan, const QDateTime& now) {
    if (!lastScan) return true;
    // QDateTime holds milliseconds: "more than 21,600 s" in microseconds is
    // more than 21,600,000 ms, whatever the sub-millisecond part.
    return now.toMSecsSinceEpoch() - lastScan->toMSecsSinceEpoch() > 21'600'000;
}

std::vector<InvalidationTarget> groupLandedTargets(const SourceId& sourceId) {
    std::vector<InvalidationTarget> targets;
    for (const char* op : {"libraries", "browse", "item", "children", "continueWatching", "recentlyAdded", "unwatched"})
        targets.push_back(SourceKeys::family(sourceId, QString::fromLatin1(op)));
    return targets;
}

FilesScanController::FilesScanController(SourceId sourceId) : sourceId_(std::move(sourceId)) {
    // The runner belongs to the controller, so `this` is valid whenever the runner starts a run;
    // run() then takes shared ownership for the time it is suspended.
    runner_ = std::make_unique<CoalescedRunner>([this] { return run(); });
}

QCoro::Task<void> FilesScanController::rescan() {
    // Holds the controller, and with it the runner, until the awaited run has ended, even if its
    // other owners let go.
    auto self = shared<FilesScanController>();
    co_await self->runner_->trigger();
}

void FilesScanController::publishProgress(bool walking) {
    if (!mounted()) return;
    // Starting from a fresh state clears the error and the skipped count of the previous run as
    // soon as a new one begins.
    ScanState next;
    next.running = true;
    next.walking = walking;
    next.foldersRead = foldersRead_;
    next.filesDone = done_;
    next.filesTotal = total_;
    setState(next);
}

QCoro::Task<void> FilesScanController::run() {
    auto self = shared<FilesScanController>();
    if (!mounted()) co_return;
    const Ref ref = this->ref();

    std::shared_ptr<MediaSource> media;
    try {
        media = ref.read(mediaSourceProvider(sourceId_));
    } catch (...) {
        // A source that cannot be read ends the run before any state is published, so the screens
        // keep what they showed.
        co_return;
    }
    // `source` is a plain pointer into the object that `media` owns; `media` has to stay in scope
    // until the end of the run. The cast gives null for sources that are not file sources.
    auto* source = dynamic_cast<ScannableFilesSource*>(media.get());
    if (!source || source->isLent()) co_return;

    auto index = source->index();
    // The services are read before the first co_await. After it, just refreshMediaInfo reads
    // providers, under its own catch.
    auto scanner = std::make_shared<FileScanner>(source->backend(), ref.read(mediaNamesProvider), index,
                                                 ref.read(appForegroundProvider), *ref.read(filesClockProvider));
    auto invalidator = ref.read(invalidatorProvider);
    auto bumpRevision = ref.read(peerFilesRevisionBumpProvider);
    Clock* clock = ref.read(filesClockProvider);
    const QString accountId = source->accountId();

    done_ = total_ = foldersRead_ = 0;
    publishProgress(false);

    QElapsedTimer runWatch;
    runWatch.start();
    int baseTotal = 0;
    int baseFolders = 0;
    int scanned = 0;
    int skippedSum = 0;
    std::optional<BackendFailure> reachability;
    std::exception_ptr lastError;
    bool aborted = false;
    // A copy, so roots added or removed while the run is suspended do not disturb the loop; they
    // count from the next run on.
    const std::vector<LibraryRoot> roots = index->roots();

    try {
        QStringList rootTexts;
        for (const LibraryRoot& root : roots)
            rootTexts << QStringLiteral("%1 %2 %3").arg(root.id, toName(root.kind), root.path);
        const auto lastScan = index->lastScanAt();
        qInfo().noquote() << QStringLiteral("[FilesScan] %1: scanning %2 folders (%3), last scan %4")
                                 .arg(sourceId_.value)
                                 .arg(roots.size())
                                 .arg(rootTexts.join(QStringLiteral("; ")),
                                      lastScan ? lastScan->toString(Qt::ISODateWithMs) : QStringLiteral("never"));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FilesScan] Scan failed: %1").arg(describe(std::current_exception()));
        noteFailure(lastError, std::current_exception());
        // Skips the roots and the closing steps. The run still publishes its end state, so
        // `running` does not stay true.
        aborted = true;
    }

    for (const LibraryRoot& root : roots) {
        if (aborted) break;
        publishProgress(true);
        QElapsedTimer rootWatch;
        rootWatch.start();
        try {
            // The scanner counts from zero for each root, so the base is captured by value to make
            // the counters run on. With 10 videos in the first root and 5 in the second, the
            // second begins at 10 of 15, not 0 of 5.
            const FileScanner::OnFolder onFolder = [self, baseFolders](int n) {
                self->foldersRead_ = baseFolders + n;
                self->publishProgress(true);
            };
            const FileScanner::OnProgress onProgress = [self, baseTotal](int done, int total) {
                self->done_ = baseTotal + done;
                self->total_ = baseTotal + total;
                self->publishProgress(false);
            };
            ScanDelta delta = co_await scanner->scan(root, onFolder, onProgress);
            skippedSum += static_cast<int>(delta.skipped.size());
            ++scanned;
            qInfo().noquote() << QStringLiteral("[FilesScan] %1 scanned in %2s: %3 added, %4 changed, %5 removed, %6 skipped")
                                     .arg(root.id, wholeSeconds(rootWatch))
                                     .arg(delta.added.size())
                                     .arg(delta.changed.size())
                                     .arg(delta.removed.size())
                                     .arg(delta.skipped.size());
        } catch (const BackendFailure& failure) {
            qWarning().noquote() << QStringLiteral("[FilesScan] %1 not scanned after %2s: %3")
                                        .arg(root.id, wholeSeconds(rootWatch), failure.toString());
            noteFailure(lastError, std::current_exception());
            // Keeps the first backend failure unless a lost permission comes later. Unreachable
            // then not found reports unreachable; not found then permission lost reports the lost
            // permission. The run's error follows another rule and takes the latest.
            if (!reachability || failure.kind() == BackendFailureKind::permissionLost) reachability = failure;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[FilesScan] %1 failed: %2")
                                        .arg(root.id, describe(std::current_exception()));
            noteFailure(lastError, std::current_exception());
        }
        // Also done after a failed root, so whatever it had counted stays in the totals and the
        // next root goes on from there. The base is the total rather than the done count, so
        // videos left unsettled are passed over.
        baseTotal = total_;
        baseFolders = foldersRead_;
    }

    try {
        // Jumps to the outer catch, which stays silent for an aborted run because its failure is
        // already logged and noted.
        if (aborted) throw std::logic_error("aborted");
        source->reportReachability(reachability);
        // Matching has a catch of its own so that its failure does not cost the scan time, the
        // revision or the invalidation below. It runs even when no root could be read.
        try {
            co_await source->matchPending();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[FilesScan] Matching failed: %1")
                                        .arg(describe(std::current_exception()));
            // A root's failure, noted earlier, is kept over this one, except when this one is a
            // full disk.
            noteFailure(lastError, std::current_exception(), true);
        }
        // When there are roots and all of them failed, the old scan time stays, so scanFilesIfDue
        // does not take the failed attempt for a scan. One scanned root out of several is enough
        // to record the time.
        if (roots.empty() || scanned > 0) {
            index->setLastScanAt(clock->now().toLocalTime());
            co_await bumpRevision(accountId);
            refreshMediaInfo(ref, sourceId_, *source);
        }
        auto landed = groupLandedTargets(sourceId_);
        co_await invalidator->invalidate(landed);

        const IndexedFilesSnapshot files = index->files();
        // Ordered by root id, which makes the log line stable. A root without files does not
        // appear in it.
        std::map<QString, int> perRoot;
        int unparsed = 0;
        for (const IndexedFile& file : *files) {
            ++perRoot[file.rootId];
            if (!file.parsed) ++unparsed;
        }
        QStringList perRootTexts;
        for (const auto& [rootId, count] : perRoot) perRootTexts << QStringLiteral("%1: %2").arg(rootId).arg(count);
        qInfo().noquote() << QStringLiteral("[FilesScan] %1: done in %2s, %3 of %4 folders scanned, %5 files indexed {%6}, %7 with names that did not parse")
                                 .arg(sourceId_.value, wholeSeconds(runWatch))
                                 .arg(scanned)
                                 .arg(roots.size())
                                 .arg(files->size())
                                 .arg(perRootTexts.join(QStringLiteral(", ")))
                                 .arg(unparsed);
    } catch (...) {
        if (!aborted) {
            qWarning().noquote() << QStringLiteral("[FilesScan] Scan failed: %1")
                                        .arg(describe(std::current_exception()));
            noteFailure(lastError, std::current_exception(), true);
        }
    }

    if (mounted()) {
        // `running` and `walking` keep their default of false. The counters are carried over, so
        // the totals of the finished run stay visible.
        ScanState end;
        end.foldersRead = foldersRead_;
        end.skippedItems = skippedSum;
        end.filesDone = done_;
        end.filesTotal = total_;
        end.error = lastError;
        setState(end);
    }
}

void scanFilesOnOpen(const Ref& ref, const SourceId& sourceId) {
    // The timer fires after this function has returned, so it needs a Ref of its own; the mounted
    // check covers an owner that went away in between.
    Ref entry = ref;
    QTimer::singleShot(0, [entry, sourceId] {
        if (!entry.mounted()) return;
        auto controller = entry.notifier(filesScanProvider(sourceId));
        // Calling rescan() during a run would queue a second one; on opening, the run in progress
        // is enough.
        if (entry.read(filesScanProvider(sourceId)).running) return;
        spawnGuarded(QStringLiteral("files scan on open"), [controller]() -> QCoro::Task<void> {
            try {
                co_await controller->rescan();
            } catch (...) {
                qWarning().noquote() << QStringLiteral("[FilesSource] Scan on open failed: %1")
                                            .arg(describeException(std::current_exception()));
            }
        });
    });
}

void scanFilesIfDue(const Ref& ref, const SourceId& sourceId, const FileLibraryIndex& index) {
    if (!filesRescanDue(index.lastScanAt(), ref.read(filesClockProvider)->now())) return;
    scanFilesOnOpen(ref, sourceId);
}

bool isScannedFilesSource(ProviderContainer& container, const SourceId& sourceId) {
    try {
        const std::shared_ptr<MediaSource> media = container.read(mediaSourceProvider(sourceId));
        const auto* files = dynamic_cast<const ScannableFilesSource*>(media.get());
        // A null source fails the cast and gives false, like a source of another kind.
        return files && !files->isLent();
    } catch (...) {
        return false;
    }
}

void startFilesRescan(ProviderContainer& container, const SourceId& sourceId, const QString& what) {
    if (!isScannedFilesSource(container, sourceId)) return;
    // There is no check for a running scan, unlike in scanFilesOnOpen: a rescan asked for during a
    // run queues a follow-up, which sees files that the current run has already passed.
    auto controller = container.notifier(filesScanProvider(sourceId));
    spawnGuarded(QStringLiteral("files rescan"), [controller, what]() -> QCoro::Task<void> {
        try {
            co_await controller->rescan();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[FilesSource] %1 failed: %2")
                                        .arg(what, describeException(std::current_exception()));
        }
    });
}

const Provider<Clock*> filesClockProvider{"filesClockProvider", [](Ref) { return &Clock::system(); }};

const Provider<PeerFilesRevisionBump> peerFilesRevisionBumpProvider{
    "peerFilesRevisionBumpProvider", [](Ref) -> PeerFilesRevisionBump {
        // The default completes at once, so run() can await it without asking whether a peer link
        // is present.
        return [](QString) -> QCoro::Task<void> { co_return; };
    }};

const ProviderFamily<NotifierProvider<FilesScanController>, SourceId> filesScanProvider{
    "filesScanProvider", [](const SourceId& id) { return std::make_shared<FilesScanController>(id); }};

}  // namespace tavro
