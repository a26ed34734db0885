#pragma once

// The downloads page for its QML view: the storage header, the failed rail,
// the tiles of the grid and the queued count, rebuilt whenever a download
// list changes, and the page's actions on the download service.
//
//   DownloadsViewModel { id: model }
//   // state: "loading" (lists not there yet), "empty", "content"
#include "player/core/downloads/download_providers.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/downloads/download_actions.h"
#include "player/presentation/screens/downloads/download_views.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace tavro {

class DownloadsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QVariantMap storage READ storage NOTIFY changed)
    Q_PROPERTY(QVariantList failed READ failed NOTIFY changed)
    Q_PROPERTY(QString failedTitle READ failedTitle NOTIFY changed)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    Q_PROPERTY(QVariantMap progressLines READ progressLines NOTIFY progressLinesChanged)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY changed)

public:
    explicit DownloadsViewModel(QObject* parent = nullptr);
    ~DownloadsViewModel() override;

    QString state() const { return state_; }
    // Empty while the quota is loading or failed; else "figure", "accent"
    // ("danger", "warning", "primary"), "warning", "segments" [{kind,
    // weight}], "legend" [{kind, text}].
    QVariantMap storage() const { return storage_; }
    QVariantList failed() const { return failed_; }
    QString failedTitle() const;
    QVariantList groups() const { return groups_; }
    // The bytes-and-speed line of each active tile, by task id.
    QVariantMap progressLines() const { return progressLines_; }
    int queuedCount() const { return queuedCount_; }

    Q_INVOKABLE int columnsFor(double width) const { return downloadGridColumns(width); }
    // The rows of a tile's option sheet: [{key, text, subtitle, icon,
    // danger, action}].
    Q_INVOKABLE QVariantList sheetRows(int index) const;
    // A tap on a tile: plays, opens the series or asks to cancel.
    Q_INVOKABLE void open(int index);
    // A sheet row's or a rail button's action on a tile or failed card.
    Q_INVOKABLE void act(const QString& action, int index);
    // The texts of a confirmation ("cancelAll", "deleteSeries",
    // "deleteMovie", "cancelOne"): {title, body, refuse, confirm}.
    Q_INVOKABLE QVariantMap confirmation(const QString& kind, int index) const;
    // The user said yes to that confirmation.
    Q_INVOKABLE void confirmed(const QString& kind, int index);
    Q_INVOKABLE void actOnFailed(const QString& action, const QString& taskId);
    // Pushes a series' page on the navigator `context` lives in.
    Q_INVOKABLE void pushSeriesPage(QObject* context, const QVariantMap& series);
    // The storage settings sheet's starting values.
    Q_INVOKABLE QVariantMap storageSheetInput() const;

    void startWith(ProviderContainer& container);
    void classBegin() override;
    void componentComplete() override;
    const std::vector<DownloadGroup>& groupList() const { return groupList_; }

Q_SIGNALS:
    void changed();
    void progressLinesChanged();
    void pushRequested(const QString& location);
    // A series tile: {sourceId, seriesId, title, posterUrl, backdropUrl}.
    void seriesRequested(const QVariantMap& series);
    // The cancel-one dialog of a movie tile with a running download.
    void confirmationRequested(const QString& kind, int index);

private:
    void start();
    void rebuild();
    void rebuildLines();
    void run(DownloadAction action);

    ProviderContainer* container_ = nullptr;
    bool started_ = false;
    QString state_ = QStringLiteral("loading");
    QVariantMap storage_;
    QVariantList failed_;
    QVariantList groups_;
    QVariantMap progressLines_;
    int queuedCount_ = 0;
    std::vector<DownloadGroup> groupList_;
    std::optional<StorageQuotaStatus> quota_;
    AsyncValue<std::vector<DownloadTask>> queue_ = AsyncValue<std::vector<DownloadTask>>::loading();
    AsyncValue<std::vector<DownloadedMedia>> media_ = AsyncValue<std::vector<DownloadedMedia>>::loading();
    std::vector<DownloadTask> failedTasks_;
    std::map<QString, DownloadSpeedInfo> speeds_;
    SourceList sources_;
    ProviderSubscription<AsyncValue<StorageQuotaStatus>> quotaSub_;
    ProviderSubscription<AsyncValue<std::vector<DownloadTask>>> queueSub_;
    ProviderSubscription<AsyncValue<std::vector<DownloadTask>>> failedSub_;
    ProviderSubscription<AsyncValue<std::vector<DownloadedMedia>>> mediaSub_;
    ProviderSubscription<AsyncValue<std::map<QString, DownloadSpeedInfo>>> speedSub_;
    ProviderSubscription<SourceList> sourcesSub_;
    std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

}  // namespace tavro
