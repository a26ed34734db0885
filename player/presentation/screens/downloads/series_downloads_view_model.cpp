/*
 * Keeps the downloads of one series, picked by source and series id, and turns them into the
 * values a QML page binds to. Provider listeners set up in start() store the latest media, tasks,
 * speeds and progress store; rebuild() then filters and groups the two lists by season, and the
 * getters derive badges, artwork and rows from those groups at each read. Metrics are the
 * exception: they are cached and have their own signal. User actions go out as signals or as a
 * DownloadAction run against the container, which must be set before they do anything.
 */
#include "player/presentation/screens/downloads/series_downloads_view_model.h"

#include "player/core/playback/local_playback_progress.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"


namespace tavro {

namespace {

// Walks the seasons and their members in order and returns the first non-empty path held in the
// given member field, so one loop serves both posters and backdrops. An empty string counts as no
// path: with the values none, "" and "/a.jpg" the result is "/a.jpg".
std::optional<QString> firstPath(const std::vector<SeasonGroup<DownloadedMedia>>& seasons,
                  std::optional<QString> DownloadedMedia::*field) {
    for (const auto& g : seasons)
        for (const auto& m : g.members)
            if (m.*field && !(m.*field)->isEmpty()) return m.*field;
    return std::nullopt;
}

}  // namespace

SeriesDownloadsViewModel::SeriesDownloadsViewModel(QObject* parent) : QObject(parent) {
    // metrics_ stores values already built with the localized texts, so it has to be rebuilt for a
    // new locale. The other texts are looked up whenever their getter runs.
    retranslateOnLocaleChange(this, [this] {
        rebuildMetrics();
    });
}

// Work started through startDownloadAction shares this flag and can outlive the model; clearing it
// lets a holder tell that the model is gone.
SeriesDownloadsViewModel::~SeriesDownloadsViewModel() {
    *shown_ = false;
}

void SeriesDownloadsViewModel::setSourceId(const QString& id) {
    // The ids are fixed once listening has begun. This setter only announces the input and
    // regroups nothing, so a later change would leave finished_ and active_ filled for the old
    // source.
    if (started_ || id == source_.value) return;
    source_ = SourceId{id};
    Q_EMIT inputChanged();
}

void SeriesDownloadsViewModel::setSeriesId(const QString& id) {
    if (started_ || id == seriesId_) return;
    seriesId_ = id;
    Q_EMIT inputChanged();
}

// Unlike the ids, the title may change after the start, since it filters nothing and only goes
// into the confirmation texts.
void SeriesDownloadsViewModel::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    Q_EMIT inputChanged();
}

void SeriesDownloadsViewModel::classBegin() {
    container_ = ProviderScope::of(this);
}

// QML calls this after the initial properties are set, so start() sees the ids. Without a
// container from classBegin() the model stays idle until startWith() supplies one.
void SeriesDownloadsViewModel::componentComplete() {
    if (container_) start();
}

void SeriesDownloadsViewModel::startWith(ProviderContainer& container) {
    container_ = &container;
    start();
}

void SeriesDownloadsViewModel::start() {
    // An empty series id returns before started_ is set, so the ids can still be assigned and
    // start() called again. Once started, further calls do nothing and no listener is registered
    // twice.
    if (started_ || seriesId_.isEmpty()) return;
    started_ = true;
    // The latest list stays in use while a provider reloads or after it
    // failed; none yet counts as empty.
    queueSub_ = container_->listen(
        downloadQueueProvider,
        [this](const auto&, const AsyncValue<std::vector<DownloadTask>>& value) {
            if (!value.hasValue()) return;
            tasks_ = value.value();
            rebuild();
        },
        {.fireImmediately = true});
    mediaSub_ = container_->listen(
        downloadedMediaProvider,
        [this](const auto&, const AsyncValue<std::vector<DownloadedMedia>>& value) {
            if (!value.hasValue()) return;
            media_ = value.value();
            rebuild();
        },
        {.fireImmediately = true});
    speedSub_ = container_->listen(
        downloadSpeedInfoProvider,
        [this](const auto&, const AsyncValue<std::map<QString, DownloadSpeedInfo>>& value) {
            // Speeds are not kept the way the lists are: without a value the map becomes empty, so
            // no outdated speed stays in the metrics.
            speeds_ = value.hasValue() ? value.value() : std::map<QString, DownloadSpeedInfo>{};
            rebuildMetrics();
        },
        {.fireImmediately = true});
    positionsSub_ = container_->listen(
        playbackProgressStoreProvider,
        [this](const auto&, const AsyncValue<std::shared_ptr<PlaybackProgressStore>>& value) {
            positions_ = value.hasValue() ? value.value() : nullptr;
            // The season groups do not depend on the progress store, so nothing is regrouped; the
            // signal alone makes the page read seasons() again with its resume fractions.
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    // The list callbacks return early while their providers have no value. This call still groups
    // whatever is there, possibly two empty lists, and emits changed().
    rebuild();
}

// Regroups both lists from the stored copies, whichever of them changed. The groups are replaced
// as a whole, so pointers from finishedEpisode() and activeEpisode() must not be held across a
// call.
void SeriesDownloadsViewModel::rebuild() {
    finished_ = seriesMediaSeasons(media_, source_, seriesId_);
    active_ = seriesTaskSeasons(tasks_, source_, seriesId_);
    // Metrics are derived from active_, so they are refreshed after the grouping and before
    // changed() makes the page read the new queue.
    rebuildMetrics();
    Q_EMIT changed();
}

// Builds one entry per active task, keyed by task id. Speed updates come through here alone, so
// they emit metricsChanged() and leave the queue and season rows untouched.
void SeriesDownloadsViewModel::rebuildMetrics() {
    const auto texts = currentAppLocalizations();
    QVariantMap metrics;
    for (const auto& g : active_)
        for (const DownloadTask& t : g.members) metrics.insert(t.id, downloadQueueMetrics(*texts, t, speeds_));
    // An unchanged map emits nothing, which spares the bindings a reevaluation when an update
    // concerns only downloads outside this series.
    if (metrics == metrics_) return;
    metrics_ = metrics;
    Q_EMIT metricsChanged();
}

// Counts finished and still downloading episodes together: 8 finished and 2 active give 10. The
// badge and the body of the "deleteAll" confirmation both use this number.
int SeriesDownloadsViewModel::episodeCount() const {
    int count = 0;
    for (const auto& g : finished_) count += int(g.members.size());
    for (const auto& g : active_) count += int(g.members.size());
    return count;
}

QString SeriesDownloadsViewModel::episodesBadge() const {
    return currentAppLocalizations()->downloadsHeroEpisodes(episodeCount());
}

QString SeriesDownloadsViewModel::seasonsBadge() const {
    const int seasons = seriesSeasonCount(finished_, active_);
    // The badge is empty for zero or one season and appears from two on.
    return seasons > 1 ? currentAppLocalizations()->downloadsHeroSeasons(seasons) : QString();
}

// Sums the file sizes of finished episodes only; tasks still downloading add nothing.
QString SeriesDownloadsViewModel::sizeBadge() const {
    qint64 total = 0;
    for (const auto& g : finished_)
        for (const auto& m : g.members) total += m.fileSize;
    return formatDownloadBytes(total);
}

void SeriesDownloadsViewModel::setPosterUrl(const QString& url) {
    if (url == posterUrl_) return;
    posterUrl_ = url;
    Q_EMIT inputChanged();
    // poster() falls back on this URL but is notified by changed(), so inputChanged() alone would
    // leave the shown artwork as it was. setBackdropUrl() does the same for backdrop().
    Q_EMIT changed();
}

void SeriesDownloadsViewModel::setBackdropUrl(const QString& url) {
    if (url == backdropUrl_) return;
    backdropUrl_ = url;
    Q_EMIT inputChanged();
    Q_EMIT changed();
}

QVariantMap SeriesDownloadsViewModel::poster() const {
    return downloadArtworkValue(firstPath(finished_, &DownloadedMedia::posterPath), posterUrl_);
}

QVariantMap SeriesDownloadsViewModel::backdrop() const {
    return downloadArtworkValue(firstPath(finished_, &DownloadedMedia::backdropPath), backdropUrl_);
}

QVariantList SeriesDownloadsViewModel::queue() const {
    const auto texts = currentAppLocalizations();
    QVariantList sections;
    // Season headers are needed only to tell several seasons apart. With one season, label and
    // count stay empty strings while the rows are still filled.
    const bool headers = active_.size() > 1;
    for (const auto& g : active_) {
        QVariantList rows;
        for (const DownloadTask& t : g.members) {
            // The progress is held within 0 to 1, so a computed 1.03 reaches the page as 1.0. Live
            // speed figures are not part of the row; the page finds them in metrics under the same
            // taskId.
            rows << QVariantMap{{QStringLiteral("taskId"), t.id},
                                {QStringLiteral("code"), t.episodeCode()},
                                {QStringLiteral("title"), t.title},
                                {QStringLiteral("progress"), std::clamp(downloadTaskProgress(t), 0.0, 1.0)},
                                {QStringLiteral("stateLabel"), downloadStateLabel(*texts, t)}};
        }
        sections << QVariantMap{
            {QStringLiteral("label"), headers ? seasonLabel(*texts, g.season) : QString()},
            {QStringLiteral("count"), headers ? texts->downloadsSeasonDownloadingCount(qint64(g.members.size())) : QString()},
            {QStringLiteral("rows"), rows}};
    }
    return sections;
}

QVariantList SeriesDownloadsViewModel::seasons() const {
    const auto texts = currentAppLocalizations();
    QVariantList out;
    for (const auto& g : finished_) {
        const QString label = seasonLabel(*texts, g.season);
        QVariantList episodes;
        for (const DownloadedMedia& m : g.members) {
            // Stays -1 when there is no progress store, no stored entry or no usable duration,
            // which differs from 0, an entry at the very beginning.
            double resume = -1;
            if (positions_) {
                const auto stored = positions_->get(progressKey(m.itemRef()));
                // The duration check prevents a division by zero. A position of 600 in 2400
                // seconds gives 0.25, and a position past the end is held at 1.
                if (stored && stored->durationSeconds > 0)
                    resume = std::clamp(double(stored->positionSeconds) / stored->durationSeconds, 0.0, 1.0);
            }
            episodes << QVariantMap{{QStringLiteral("itemId"), m.itemId},
                                    {QStringLiteral("code"), m.episodeCode()},
                                    {QStringLiteral("title"), m.title},
                                    {QStringLiteral("size"), m.fileSizeDisplay()},
                                    {QStringLiteral("artwork"), downloadArtworkValue(m.thumbnailPath, m.thumbnailUrl)},
                                    {QStringLiteral("resolution"), m.resolution},
                                    {QStringLiteral("resume"), resume}};
        }
        out << QVariantMap{{QStringLiteral("season"), g.season},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("count"), texts->downloadsSeasonEpisodeCount(qint64(g.members.size()))},
                           {QStringLiteral("deleteTooltip"), texts->downloadsDeleteSeasonTooltip(label)},
                           {QStringLiteral("episodes"), episodes}};
    }
    return out;
}

// Returns a pointer into finished_, or null for an unknown id. It is valid only until the next
// rebuild(), so callers use it at once and copy what they need to keep.
const DownloadedMedia* SeriesDownloadsViewModel::finishedEpisode(const QString& itemId) const {
    for (const auto& g : finished_)
        for (const auto& m : g.members)
            if (m.itemId == itemId) return &m;
    return nullptr;
}

const DownloadTask* SeriesDownloadsViewModel::activeEpisode(const QString& taskId) const {
    for (const auto& g : active_)
        for (const auto& t : g.members)
            if (t.id == taskId) return &t;
    return nullptr;
}

void SeriesDownloadsViewModel::play(const QString& itemId) {
    // An id that is no longer among the finished episodes is ignored. The location is computed
    // before the signal is emitted, so the pointer is not needed while handlers run.
    if (const auto* m = finishedEpisode(itemId)) Q_EMIT pushRequested(downloadedPlayLocation(*m));
}

void SeriesDownloadsViewModel::resume(const QString& taskId) {
    if (!container_) return;
    DownloadAction a;
    a.kind = DownloadAction::resume;
    a.taskId = taskId;
    startDownloadAction(*container_, shown_, std::move(a));
}

// Only builds the dialog texts and changes nothing; confirmed() takes the same kind and value to
// act. An unknown kind, or an episode or task that has meanwhile left the lists, yields an empty
// map.
QVariantMap SeriesDownloadsViewModel::confirmation(const QString& kind, const QVariant& what) const {
    const auto texts = currentAppLocalizations();
    auto answer = [](const QString& title, const QString& body, const QString& refuse, const QString& confirm) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("body"), body},
                           {QStringLiteral("refuse"), refuse},
                           {QStringLiteral("confirm"), confirm}};
    };
    if (kind == QLatin1String("deleteAll"))
        return answer(texts->downloadsDeleteAllEpisodesTitle(),
                      texts->downloadsDeleteAllEpisodesBody(episodeCount(), title_), texts->commonCancel(),
                      texts->downloadsDeleteAllAction());
    if (kind == QLatin1String("deleteSeason")) {
        const int season = what.toInt();
        qint64 count = 0;
        // Only finished episodes of the season are counted; the count stays 0 when the season has
        // none.
        for (const auto& g : finished_)
            if (g.season == season) count = qint64(g.members.size());
        const QString label = seasonLabel(*texts, season);
        return answer(texts->downloadsDeleteSeasonTitle(label), texts->downloadsDeleteSeasonBody(count, label, title_),
                      texts->commonCancel(), texts->commonDelete());
    }
    if (kind == QLatin1String("cancelOne")) {
        const auto* t = activeEpisode(what.toString());
        if (!t) return {};
        return answer(texts->downloadsCancelDownloadTitle(), texts->downloadsCancelEpisodeBody(t->episodeCode()),
                      texts->downloadsKeep(), texts->downloadsCancelDownloadAction());
    }
    if (kind == QLatin1String("deleteEpisode")) {
        const auto* m = finishedEpisode(what.toString());
        if (!m) return {};
        return answer(texts->downloadsDeleteEpisodeTitle(), texts->downloadsDeleteEpisodeBody(m->episodeCode()),
                      texts->commonCancel(), texts->commonDelete());
    }
    return {};
}

// Translates the confirmed kind into one DownloadAction. Source and series are filled in for every
// kind, the remaining fields only where the kind needs them.
void SeriesDownloadsViewModel::confirmed(const QString& kind, const QVariant& what) {
    if (!container_) return;
    DownloadAction a;
    a.source = source_;
    a.showId = seriesId_;
    std::function<void()> done;
    if (kind == QLatin1String("deleteAll")) {
        a.kind = DownloadAction::deleteSeries;
        // Only deleting the whole series leaves the page; for the other kinds done stays empty.
        done = [this] { Q_EMIT popRequested(); };
    } else if (kind == QLatin1String("deleteSeason")) {
        a.kind = DownloadAction::deleteSeason;
        a.season = what.toInt();
    } else if (kind == QLatin1String("cancelOne")) {
        a.kind = DownloadAction::cancel;
        a.taskId = what.toString();
    } else if (kind == QLatin1String("deleteEpisode")) {
        const auto* m = finishedEpisode(what.toString());
        // The episode may have disappeared while the dialog was open. Its itemRef() is needed for
        // the action, so without it nothing is started.
        if (!m) return;
        a.kind = DownloadAction::deleteItems;
        a.items.push_back(m->itemRef());
    } else {
        return;
    }
    startDownloadAction(*container_, shown_, std::move(a), std::move(done));
}

}  // namespace tavro
