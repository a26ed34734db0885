#include "player/presentation/screens/detail/files_scan_banner.h"

#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QLocale>

namespace tavro {

namespace {
QString grouped(const AppLocalizations& texts, qint64 n) {
    return QLocale(texts.localeName()).toString(n);
}
}  // namespace

QString filesScanProgressText(const AppLocalizations& texts, const ScanState& scan) {
    if (scan.walking) return texts.filesScanReadingFolders(grouped(texts, scan.foldersRead));
    return texts.filesScanProgress(grouped(texts, scan.filesDone), grouped(texts, scan.filesTotal));
}

QString filesProbeProgressText(const AppLocalizations& texts, const ProbeProgress& probe) {
    return texts.filesProbeProgress(grouped(texts, probe.done), grouped(texts, probe.total));
}

FilesScanBannerModel::FilesScanBannerModel(ProviderContainer& container, const SourceId& sourceId, QObject* parent)
    : QObject(parent), container_(&container), sourceId_(sourceId), complete_(true) {
    retranslateOnLocaleChange(this);
    attach();
}

void FilesScanBannerModel::setSourceId(const QString& id) {
    if (sourceId_.value == id) return;
    sourceId_ = SourceId{id};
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
    rescannable_ = false;
    if (!complete_ || !container_ || sourceId_.value.isEmpty()) return;
    rescannable_ = isScannedFilesSource(*container_, sourceId_);
    scan_.observe(*container_, filesScanProvider(sourceId_), this, &FilesScanBannerModel::changed);
    probe_.observe(*container_, filesProbeQueueProvider(sourceId_), this, &FilesScanBannerModel::changed);
}

void FilesScanBannerModel::rescan() {
    if (container_ && rescannable_) startFilesRescan(*container_, sourceId_, QStringLiteral("Rescan"));
}

bool FilesScanBannerModel::shown() const {
    const ScanState s = scan();
    return s.running || s.skippedItems >= 1 || probe().running;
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

QString FilesScanBannerModel::probeText() const {
    const ProbeProgress p = probe();
    if (scan().running || !p.running) return {};
    return filesProbeProgressText(*currentAppLocalizations(), p);
}

}  // namespace tavro
