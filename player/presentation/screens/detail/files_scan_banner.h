#pragma once

// The line over a file source's library while it is scanned, after a scan
// that skipped unreadable items or could not be stored for a full disk, and
// while file details are read in the background. FilesScanBanner.qml draws it; it shows nothing when none of
// the three holds, so it can be placed anywhere. FilesRescanButton.qml starts
// a scan through it.
//
// The counts of a running scan or reading move at most every
// `progressInterval`: details are read hundreds of files a second, and the
// window, drawn again whole for each count, drew a frame per file (with the
// library grid under the line, 50 ms of a core each on a software
// rasterizer). A scan or a reading that starts or ends, and what a scan
// skipped, and a scan going from its folders to its files, show at once.
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>

#include <chrono>
#include <memory>

namespace tavro {

class AppLocalizations;

// "Reading folders: 1,234" while the scan walks, else "Scanning 5 of 1,200";
// numbers grouped the way the app's language writes them.
QString filesScanProgressText(const AppLocalizations& texts, const ScanState& scan);
// "Reading file details 3 of 40".
QString filesProbeProgressText(const AppLocalizations& texts, const ProbeProgress& probe);

class FilesScanBannerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    // The scan alone (the home page's line): the reading of details is not
    // followed, so the line changes nothing while details are read.
    Q_PROPERTY(bool scanOnly READ scanOnly WRITE setScanOnly NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString scanText READ scanText NOTIFY changed)
    // Empty unless the last scan skipped items and none runs now.
    Q_PROPERTY(QString skippedText READ skippedText NOTIFY changed)
    // Empty unless the last scan could not be stored for a full disk and
    // none runs now: the library shows what was stored before it.
    Q_PROPERTY(QString diskFullText READ diskFullText NOTIFY changed)
    // Empty unless details are read and no scan runs.
    Q_PROPERTY(QString probeText READ probeText NOTIFY changed)
    // The share of the files read so far, 0 to 1.
    Q_PROPERTY(double probeShare READ probeShare NOTIFY changed)
    // A file source of this device's own: it can be scanned again.
    Q_PROPERTY(bool rescannable READ rescannable NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds progressInterval{500};

    explicit FilesScanBannerModel(QObject* parent = nullptr) : QObject(parent) {}
    // A model made in C++ (tests).
    FilesScanBannerModel(ProviderContainer& container, const SourceId& sourceId, QObject* parent = nullptr);

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    bool scanOnly() const { return scanOnly_; }
    void setScanOnly(bool scanOnly);
    bool shown() const;
    bool scanning() const { return scan().running; }
    QString scanText() const;
    QString skippedText() const;
    QString diskFullText() const;
    QString probeText() const;
    double probeShare() const;
    bool rescannable() const { return rescannable_; }

    // Reads the source's folders again now (queued behind a running scan).
    Q_INVOKABLE void rescan();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void attach();
    // The scan or the reading published a new state.
    void followed();
    // What the line shows becomes what was published last.
    void take();
    ScanState scan() const { return shownScan_; }
    ProbeProgress probe() const { return shownProbe_; }

    ProviderContainer* container_ = nullptr;
    SourceId sourceId_;
    bool complete_ = false;
    bool scanOnly_ = false;
    bool rescannable_ = false;
    ObservedValue<ScanState> scan_;
    ObservedValue<ProbeProgress> probe_;
    ScanState shownScan_;
    ProbeProgress shownProbe_;
    std::optional<qint64> takenAtMs_;  // monotonic
    std::unique_ptr<Timer> pending_;
};

}  // namespace tavro
