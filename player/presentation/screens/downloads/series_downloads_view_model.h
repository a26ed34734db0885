#pragma once

// The downloads of one series on one source for its QML page: the hero's
// badges and artwork, the qualities, the episodes still downloading and the
// finished ones by season, and the page's actions.
//
//   SeriesDownloadsViewModel { sourceId: ...; seriesId: ...; title: ... }
#include "player/core/downloads/download_providers.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/downloads/download_actions.h"
#include "player/presentation/screens/downloads/download_views.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace tavro {

class SeriesDownloadsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY inputChanged)
    Q_PROPERTY(QString seriesId READ seriesId WRITE setSeriesId NOTIFY inputChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputChanged)
    Q_PROPERTY(int episodeCount READ episodeCount NOTIFY changed)
    Q_PROPERTY(QString episodesBadge READ episodesBadge NOTIFY changed)
    Q_PROPERTY(QString seasonsBadge READ seasonsBadge NOTIFY changed)
    Q_PROPERTY(QString sizeBadge READ sizeBadge NOTIFY changed)
    Q_PROPERTY(QStringList qualities READ qualities NOTIFY changed)
    Q_PROPERTY(QString posterUrl READ posterUrl WRITE setPosterUrl NOTIFY inputChanged)
    Q_PROPERTY(QString backdropUrl READ backdropUrl WRITE setBackdropUrl NOTIFY inputChanged)
    // {local, remote}: the first finished episode's local file, else the
    // series' remote image.
    Q_PROPERTY(QVariantMap poster READ poster NOTIFY changed)
    Q_PROPERTY(QVariantMap backdrop READ backdrop NOTIFY changed)
    // [{label, count, rows: [{taskId, code, title, progress, stateLabel}]}];
    // label empty when the queue has only one season.
    Q_PROPERTY(QVariantList queue READ queue NOTIFY changed)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY metricsChanged)
    // [{season, label, count, deleteTooltip, episodes: [{itemId, code,
    // title, size, thumbnailPath, thumbnailUrl, resolution, resume}]}];
    // resume is the watched fraction, or -1 for no bar.
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY changed)

public:
    explicit SeriesDownloadsViewModel(QObject* parent = nullptr);
    ~SeriesDownloadsViewModel() override;

    QString sourceId() const { return source_.value; }
    void setSourceId(const QString& id);
    QString seriesId() const { return seriesId_; }
    void setSeriesId(const QString& id);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    int episodeCount() const;
    QString episodesBadge() const;
    QString seasonsBadge() const;
    QString sizeBadge() const;
    QStringList qualities() const { return seriesQualities(finished_, active_); }
    QString posterUrl() const { return posterUrl_; }
    void setPosterUrl(const QString& url);
    QString backdropUrl() const { return backdropUrl_; }
    void setBackdropUrl(const QString& url);
    QVariantMap poster() const;
    QVariantMap backdrop() const;
    QVariantList queue() const;
    QVariantMap metrics() const { return metrics_; }
    QVariantList seasons() const;

    // The finished episode's copy plays.
    Q_INVOKABLE void play(const QString& itemId);
    Q_INVOKABLE void resume(const QString& taskId);
    // {title, body, refuse, confirm} of "deleteSeason" (a season number),
    // "deleteAll", "cancelOne" (a task id), "deleteEpisode" (an item id).
    Q_INVOKABLE QVariantMap confirmation(const QString& kind, const QVariant& what) const;
    Q_INVOKABLE void confirmed(const QString& kind, const QVariant& what);

    void startWith(ProviderContainer& container);
    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void inputChanged();
    void changed();
    void metricsChanged();
    void pushRequested(const QString& location);
    // The whole series was deleted.
    void popRequested();

private:
    void start();
    void rebuild();
    void rebuildMetrics();
    const DownloadedMedia* finishedEpisode(const QString& itemId) const;
    const DownloadTask* activeEpisode(const QString& taskId) const;

    ProviderContainer* container_ = nullptr;
    bool started_ = false;
    SourceId source_;
    QString seriesId_;
    QString title_;
    QString posterUrl_;
    QString backdropUrl_;
    std::vector<DownloadedMedia> media_;
    std::vector<DownloadTask> tasks_;
    std::vector<SeasonGroup<DownloadedMedia>> finished_;
    std::vector<SeasonGroup<DownloadTask>> active_;
    std::map<QString, DownloadSpeedInfo> speeds_;
    QVariantMap metrics_;
    std::shared_ptr<PlaybackProgressStore> positions_;
    ProviderSubscription<AsyncValue<std::vector<DownloadTask>>> queueSub_;
    ProviderSubscription<AsyncValue<std::vector<DownloadedMedia>>> mediaSub_;
    ProviderSubscription<AsyncValue<std::map<QString, DownloadSpeedInfo>>> speedSub_;
    ProviderSubscription<AsyncValue<std::shared_ptr<PlaybackProgressStore>>> positionsSub_;
    std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

}  // namespace tavro
