/*
 * Feeds the line that reports a file source's scan and the reading of its file details. The model
 * observes one provider for each and keeps a shown copy of both states: attach subscribes,
 * followed decides whether a new state is shown at once or waits for a timer, and take copies it
 * and emits changed. The texts are made from those copies, so they agree with one another between
 * two takes. In QML, attach has no effect until componentComplete has run.
 */
#include "player/presentation/screens/detail/files_scan_banner.h"

#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QLocale>

#include <algorithm>

namespace tavro {

namespace {
QString grouped(const AppLocalizations& texts, qint64 n) {
    return QLocale(texts.localeName()).toString(n);
}

// Whether going from one state to the next only moves the counts of a scan
// or a reading that runs before and after.
bool onlyCountsMove(const ScanState& scanBefore, const ProbeProgress& probeBefore, const ScanState& scan,
                    const ProbeProgress& probe) {
    // A start or an end is news and not progress, so it must not wait for the interval.
    if (scanBefore.running != scan.running || probeBefore.running != probe.running) return false;
    // Walking folders, then settling files: a step of the scan, not a count.
    if (scanBefore.walking != scan.walking) return false;
    if (scanBefore.skippedItems != scan.skippedItems || scanBefore.error != scan.error) return false;
    const bool scanMoves = scanBefore.foldersRead != scan.foldersRead || scanBefore.filesDone != scan.filesDone ||
                           scanBefore.filesTotal != scan.filesTotal;
    const bool probeMoves = probeBefore.done != probe.done || probeBefore.total != probe.total;
    // Counts that move while their side stands still are no progress either. If filesDone goes
    // from 5 to 6 with no scan running, this is false and the new state is shown at once.
    return (!scanMoves || scan.running) && (!probeMoves || probe.running);
}
}  // namespace

QString filesScanProgressText(const AppLocalizations& texts, const ScanState& scan) {
    if (scan.walking) return texts.filesScanReadingFolders(grouped(texts, scan.foldersRead));
    return texts.filesScanProgress(grouped(texts, scan.filesDone), grouped(texts, scan.filesTotal));
}

QString filesProbeProgressText(const AppLocalizations& texts, const ProbeProgress& probe) {
    return texts.filesProbeProgress(grouped(texts, probe.done), grouped(texts, probe.total));
}

// No QML parser calls classBegin or componentComplete here, so the container is given and
// complete_ starts true, which lets attach subscribe right away.
FilesScanBannerModel::FilesScanBannerModel(ProviderContainer& container, const SourceId& sourceId, QObject* parent)
    : QObject(parent), container_(&container), sourceId_(sourceId), complete_(true) {
    retranslateOnLocaleChange(this);
    attach();
}

void FilesScanBannerModel::setSourceId(const QString& id) {
    if (sourceId_.value == id) return;
    sourceId_ = SourceId{id};
    attach();
    // take inside attach has already emitted when it subscribed. This one covers the case where
    // attach returned early, as it does before componentComplete.
    Q_EMIT changed();
}

void FilesScanBannerModel::setScanOnly(bool scanOnly) {
    if (scanOnly_ == scanOnly) return;
    scanOnly_ = scanOnly;
    attach();
    Q_EMIT changed();
}

void FilesScanBannerModel::classBegin() {
    container_ = ProviderScope::of(this);
}

void FilesScanBannerModel::componentComplete() {
    complete_ = true;
    attach();
}

void FilesScanBannerModel::attach() {
    // Cleared before the early return, so a model without a container or an id does not offer a
    // rescan.
    rescannable_ = false;
    if (!complete_ || !container_ || sourceId_.value.isEmpty()) return;
    rescannable_ = isScannedFilesSource(*container_, sourceId_);
    scan_.observe(*container_, filesScanProvider(sourceId_), this, &FilesScanBannerModel::followed);
    if (scanOnly_) probe_.reset();
    else probe_.observe(*container_, filesProbeQueueProvider(sourceId_), this, &FilesScanBannerModel::followed);
    // Goes straight to take, not through followed, so a new source's state does not wait out the
    // interval begun by the previous one.
    take();
}

void FilesScanBannerModel::followed() {
    if (!container_) return;
    const ScanState scan = scan_.valueOr(ScanState());
    const ProbeProgress probe = scanOnly_ ? ProbeProgress() : probe_.valueOr(ProbeProgress());
    if (!takenAtMs_ || !onlyCountsMove(shownScan_, shownProbe_, scan, probe)) {
        take();
        return;
    }
    // The waiting timer reads the newest values when it fires, so states published until then need
    // nothing more.
    if (pending_) return;
    // With a take at 1000 ms and a count published at 1180, since is 180 and the timer gets the
    // remaining 320, so the line moves at 1500. A count published at 1600 with no take in between
    // would be shown directly.
    const qint64 since = container_->read(clockProvider)->monotonicMs() - *takenAtMs_;
    if (since >= progressInterval.count()) {
        take();
        return;
    }
    pending_ = container_->read(timerFactoryProvider)
                   ->singleShot(std::chrono::milliseconds(progressInterval.count() - since), [this] { take(); });
}

void FilesScanBannerModel::take() {
    // When a start or an end is shown at once, this drops a timer still waiting to show the older
    // counts.
    pending_.reset();
    shownScan_ = scan_.valueOr(ScanState());
    shownProbe_ = scanOnly_ ? ProbeProgress() : probe_.valueOr(ProbeProgress());
    if (container_) takenAtMs_ = container_->read(clockProvider)->monotonicMs();
    Q_EMIT changed();
}

void FilesScanBannerModel::rescan() {
    if (container_ && rescannable_) startFilesRescan(*container_, sourceId_, QStringLiteral("Rescan"));
}

bool FilesScanBannerModel::shown() const {
    const ScanState s = scan();
    return s.running || s.skippedItems >= 1 || probe().running || !diskFullText().isEmpty();
}

QString FilesScanBannerModel::scanText() const {
    const ScanState s = scan();
    return s.running ? filesScanProgressText(*currentAppLocalizations(), s) : QString();
}

QString FilesScanBannerModel::skippedText() const {
    const ScanState s = scan();
    if (s.running || s.skippedItems < 1) return {};
    return currentAppLocalizations()->filesScanSkippedItems(s.skippedItems);
}

QString FilesScanBannerModel::diskFullText() const {
    const ScanState s = scan();
    if (s.running || !isDiskFullError(s.error)) return {};
    return currentAppLocalizations()->filesScanDiskFull();
}

double FilesScanBannerModel::probeShare() const {
    const ProbeProgress p = probe();
    // No total yet means a share of 0 and no division by zero. 3 of 40 gives 0.075; the clamp
    // holds the share at 1 should done pass total.
    if (!p.running || p.total <= 0) return 0;
    return std::clamp(static_cast<double>(p.done) / p.total, 0.0, 1.0);
}

QString FilesScanBannerModel::probeText() const {
    const ProbeProgress p = probe();
    // A running scan has the line to itself; the reading's text returns when the scan ends.
    if (scan().running || !p.running) return {};
    return filesProbeProgressText(*currentAppLocalizations(), p);
}

}  // namespace tavro
