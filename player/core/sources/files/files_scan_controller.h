#pragma once

// The scans of one file source: every library root with the scanner, then
// matching, the scan time, the paired devices' revision, the media-info
// refresh and the screens' queries. One run at a time, at most one queued.
#include "player/core/queries/query_key.h"
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/domain/source_id.h"
#include "player/foundation/async/coalesced_runner.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/notifier.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// The progress of scanning one file source, as the library screens show it.
struct ScanState {
    bool running = false;
    bool walking = false;  // reading folders (true) or settling videos (false)
    int foldersRead = 0;
    int skippedItems = 0;  // set when a run ends
    int filesDone = 0;
    int filesTotal = 0;
    std::exception_ptr error;  // the last failure of the run; set when it ends

    friend bool operator==(const ScanState& a, const ScanState& b) {
        return a.running == b.running && a.walking == b.walking && a.foldersRead == b.foldersRead &&
               a.skippedItems == b.skippedItems && a.filesDone == b.filesDone && a.filesTotal == b.filesTotal &&
               a.error == b.error;
    }
};

// What a scan run needs of its file source; the files media source
// implements it.
class ScannableFilesSource {
public:
    virtual ~ScannableFilesSource() = default;
    virtual const QString& accountId() const = 0;
    // Folders lent by a paired device are never scanned here.
    virtual bool isLent() const = 0;
    virtual std::shared_ptr<FileSystemBackend> backend() const = 0;
    virtual std::shared_ptr<FileLibraryIndex> index() const = 0;
    // No failure: every root was read.
    virtual void reportReachability(const std::optional<BackendFailure>& failure) = 0;
    virtual QCoro::Task<void> matchPending() = 0;
};

// The wall clock of file sources; tests put a fake one in its place.
extern const Provider<Clock*> filesClockProvider;

// Raises the revision of a shared file account so that paired devices pull its
// library again. Never fails. The peer link puts its host here.
using PeerFilesRevisionBump = std::function<QCoro::Task<void>(QString accountId)>;
extern const Provider<PeerFilesRevisionBump> peerFilesRevisionBumpProvider;

// Whether a scan is due: never scanned, or the last one more than six hours
// (21,600 s, compared in microseconds) before `now`.
bool filesRescanDue(const std::optional<QDateTime>& lastScan, const QDateTime& now);

// The queries that depend on title groups: libraries, browse, item, children,
// continue watching, recently added and unwatched of the source.
std::vector<InvalidationTarget> groupLandedTargets(const SourceId& sourceId);

class FilesScanController : public Notifier<ScanState> {
public:
    explicit FilesScanController(SourceId sourceId);

    ScanState build() override { return ScanState{}; }

    // Completes when a run that started at or after this call has finished.
    // Failures are reported in the state and the log, never thrown.
    QCoro::Task<void> rescan();

    const SourceId& sourceId() const { return sourceId_; }

private:
    QCoro::Task<void> run();
    void publishProgress(bool walking);

    SourceId sourceId_;
    std::unique_ptr<CoalescedRunner> runner_;
    // Counters of the current run.
    int done_ = 0;
    int total_ = 0;
    int foldersRead_ = 0;
};

extern const ProviderFamily<NotifierProvider<FilesScanController>, SourceId> filesScanProvider;

// Schedules a scan of the source for right after the current work unless one
// is running. The builder of file sources calls it after building an own (not
// lent) source, so files added while the application was closed show at
// start.
void scanFilesOnOpen(const Ref& ref, const SourceId& sourceId);

// The same when a scan is due; the builder calls it on every connection
// refresh.
void scanFilesIfDue(const Ref& ref, const SourceId& sourceId, const FileLibraryIndex& index);

// A file source of this device's own: one that scans (a lent one never does
// here). False for any other source and for one that cannot be read.
bool isScannedFilesSource(ProviderContainer& container, const SourceId& sourceId);

// Starts a scan of an own file source without waiting for it (Retry, the
// Rescan action); any other source is left alone. A failure is logged with
// `what` ("Rescan", "Retry").
void startFilesRescan(ProviderContainer& container, const SourceId& sourceId, const QString& what);

}  // namespace tavro
