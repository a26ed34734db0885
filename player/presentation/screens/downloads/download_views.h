#pragma once

// What the downloads pages show, worked out from the download lists: tiles
// grouped by movie and series, their texts, the storage header's figures and
// bar, a series page's episodes by season, the storage sheet's choices and
// the quality dialog's options. Everything here is plain functions over the
// records, so the pages stay thin.
#include "player/core/downloads/download_providers.h"
#include "player/core/downloads/download_records.h"
#include "player/domain/download_plan.h"
#include "player/domain/source_account_record.h"
#include "player/domain/storage_settings.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <map>
#include <optional>
#include <vector>

namespace tavro {

class AppLocalizations;

// -- the downloads screen's grid ---------------------------------------------

enum class DownloadGroupType { movie, series };

struct DownloadGroup {
    SourceId sourceId;
    QString id;  // the show id of a series with one, else the member's item id
    QString title;
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    std::optional<QString> posterPath;
    DownloadGroupType type = DownloadGroupType::movie;
    QDateTime latest;
    std::vector<DownloadTask> tasks;
    std::vector<DownloadedMedia> media;

    int memberCount() const { return int(tasks.size() + media.size()); }
    bool active() const { return !tasks.empty(); }
};

// Tasks first, then finished downloads, gathered by "<source>|<show or item
// id>"; newest first. `unknownSeries` titles a series without a show title.
std::vector<DownloadGroup> groupDownloads(const std::vector<DownloadTask>& tasks,
                                          const std::vector<DownloadedMedia>& media, const QString& unknownSeries);

// Whether the tiles name their server: only when they come from more than
// one source.
bool groupsNeedServerLine(const std::vector<DownloadGroup>& groups);
// The name of the first configured server with the id, or `removed`.
QString downloadServerName(const std::vector<Source>& sources, const SourceId& id, const QString& removed);

// The grid's columns for the scroll view's width.
int downloadGridColumns(double width);

// 0.3 × transcode + 0.7 × download for a progressive task, else its progress.
double downloadTaskProgress(const DownloadTask& task);
// "65%": the progress × 100 without decimals.
QString downloadPercentText(double progress);
// The bytes done (or the size, or "Unknown size") and, when above 0, the
// speed, joined by `separator`.
QString downloadBytesAndSpeed(const AppLocalizations& texts, const DownloadTask& task,
                              const std::map<QString, DownloadSpeedInfo>& speeds, const QString& separator);
// A queue row's metrics: percentage, bytes, speed joined by "  ·  ".
QString downloadQueueMetrics(const AppLocalizations& texts, const DownloadTask& task,
                             const std::map<QString, DownloadSpeedInfo>& speeds);
// The line of a finished tile: a movie's first size, a series' episode count.
QString downloadFinishedLine(const AppLocalizations& texts, const DownloadGroup& group);

// Active tasks waiting to start ("queued", "pending").
int queuedDownloadCount(const std::vector<DownloadTask>& tasks);

// Which artwork a download view draws: an existing local file first, else a
// remote http or https image, else neither (the placeholder).
struct DownloadArtworkChoice {
    QString localFile;
    QString remoteUrl;

    friend bool operator==(const DownloadArtworkChoice&, const DownloadArtworkChoice&) = default;
};
DownloadArtworkChoice chooseDownloadArtwork(const std::optional<QString>& localPath,
                                            const std::optional<QString>& remoteUrl);
// The choice for a view: {local: file URL or "", remote: ArtworkSource}.
QVariantMap downloadArtworkValue(const std::optional<QString>& localPath, const std::optional<QString>& remoteUrl);

// -- the storage header --------------------------------------------------------

struct StorageBarSegment {
    enum Kind { used, inProgress, queued, free };
    Kind kind;
    int weight;  // part × 1000, rounded

    friend bool operator==(const StorageBarSegment&, const StorageBarSegment&) = default;
};

// The parts of the bar above 0, in order used, in progress, queued, free.
std::vector<StorageBarSegment> storageBarSegments(const StorageQuotaStatus& status);
// "used" alone without a maximum (or one below 1), else "used / max".
QString storageUsedFigure(const StorageQuotaStatus& status);

// -- a series' page ------------------------------------------------------------

// A record of a series page: of the page's source, and of its show id (or,
// without one, with the show id as its item id).
bool belongsToSeries(const DownloadTask& task, const SourceId& source, const QString& seriesId);
bool belongsToSeries(const DownloadedMedia& media, const SourceId& source, const QString& seriesId);

template <typename Record>
struct SeasonGroup {
    int season = 0;
    std::vector<Record> members;
};

// The members of the series, by season then episode (missing = 0), split by
// season in ascending order.
std::vector<SeasonGroup<DownloadTask>> seriesTaskSeasons(const std::vector<DownloadTask>& tasks,
                                                         const SourceId& source, const QString& seriesId);
std::vector<SeasonGroup<DownloadedMedia>> seriesMediaSeasons(const std::vector<DownloadedMedia>& media,
                                                             const SourceId& source, const QString& seriesId);

// "Specials" for 0, else "Season <n>".
QString seasonLabel(const AppLocalizations& texts, int season);

// The distinct resolutions of the finished, then the active episodes, in the
// order first seen.
QStringList seriesQualities(const std::vector<SeasonGroup<DownloadedMedia>>& finished,
                            const std::vector<SeasonGroup<DownloadTask>>& active);
// The distinct seasons of both lists.
int seriesSeasonCount(const std::vector<SeasonGroup<DownloadedMedia>>& finished,
                      const std::vector<SeasonGroup<DownloadTask>>& active);

// "Interrupted, resuming", "Stalled, retrying n of 3", or "" for a task that
// needs no banner.
QString downloadStateLabel(const AppLocalizations& texts, const DownloadTask& task);

// The player location of a finished download's copy on this device.
QString downloadedPlayLocation(const DownloadedMedia& media);

// -- the storage sheet -----------------------------------------------------------

struct StorageLimitChoice {
    std::optional<qint64> bytes;  // none: no limit
    QString label;

    friend bool operator==(const StorageLimitChoice&, const StorageLimitChoice&) = default;
};

// "No limit", 1, 2, 5, 10 and 20 GiB (" (Full)" for those below the used
// bytes), and a stored limit that is none of these as a choice of its own in
// size order, so that the sheet shows it and saving keeps it.
std::vector<StorageLimitChoice> storageLimitChoices(const AppLocalizations& texts, std::optional<qint64> selected,
                                                    qint64 usedBytes);

// -- the quality dialog --------------------------------------------------------

// The options with those ready on the server first; otherwise as given.
std::vector<DownloadOption> sortDownloadOptions(const std::vector<DownloadOption>& options);
bool isLoneOriginal(const std::vector<DownloadOption>& options);
// The resolution chosen first: the first ready option's, else the first's.
std::optional<QString> initialDownloadResolution(const std::vector<DownloadOption>& sorted);
// "Ready", "Transcoding 43%", or "".
QString downloadOptionBadge(const AppLocalizations& texts, const DownloadOption& option);
// The actual size of a ready option, else "~" and the estimate.
QString downloadOptionSize(const DownloadOption& option);
// "Download original, 1.5 MB MKV?" and its form without a container.
QString loneOriginalConfirmation(const AppLocalizations& texts, const DownloadOption& option);

}  // namespace tavro
