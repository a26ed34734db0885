/*
 * Turns the download providers' values into plain maps and lists that the downloads page can bind
 * to, and turns the page's taps into download actions or navigation signals. start() subscribes to
 * the providers; each callback stores the newest value and then calls rebuild(), or just
 * rebuildLines() for speeds. rebuild() also fills groupList_, the list behind the tiles, and the
 * view's tile indexes point into it. Taps come back as strings with such an index or a task id,
 * and run() hands the resulting action to the container. Until a container is set, by QML or
 * startWith(), nothing is rebuilt or run.
 */
#include "player/presentation/screens/downloads/downloads_view_model.h"

#include "player/core/navigation/navigator.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

namespace tavro {

namespace {

// The free case leaves the switch, so the last return serves it and also any value outside the
// enum.
QString segmentKind(StorageBarSegment::Kind kind) {
    switch (kind) {
    case StorageBarSegment::used: return QStringLiteral("used");
    case StorageBarSegment::inProgress: return QStringLiteral("inProgress");
    case StorageBarSegment::queued: return QStringLiteral("queued");
    case StorageBarSegment::free: break;
    }
    return QStringLiteral("free");
}

// An action that starts with "confirm:" carries a kind that confirmation() and confirmed() know;
// the others are strings for act(). The char pointers are read as Latin-1, so keep them ASCII.
QVariantMap sheetRow(const char* key, const QString& text, const char* icon, const char* action, bool danger = false,
                     const QString& subtitle = {}) {
    return {{QStringLiteral("key"), QLatin1String(key)},  {QStringLiteral("text"), text},
            {QStringLiteral("subtitle"), subtitle},       {QStringLiteral("icon"), QLatin1String(icon)},
            {QStringLiteral("danger"), danger},           {QStringLiteral("action"), QLatin1String(action)}};
}

// The result points into the AsyncValue passed in, so it holds only until that value is changed or
// destroyed. Null means that no value is there yet.
template <typename T>
const T* latest(const AsyncValue<T>& value) {
    return value.hasValue() ? &value.value() : nullptr;
}

}  // namespace

// The maps hold finished, translated texts, so a change of language has to build them again.
// Before a container is set, rebuild() returns at once.
DownloadsViewModel::DownloadsViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this, [this] {
        rebuild();
    });
}

// run() hands this flag to each action it starts. An action that ends after the page is gone can
// read false there instead of touching this object.
DownloadsViewModel::~DownloadsViewModel() {
    *shown_ = false;
}

// QML calls this before it sets the object's properties and componentComplete() after, so the
// container is known before the subscriptions begin.
void DownloadsViewModel::classBegin() {
    container_ = ProviderScope::of(this);
}

// Outside a provider scope there is no container: nothing is subscribed and state stays "loading".
void DownloadsViewModel::componentComplete() {
    if (container_) start();
}

// For callers that create the model in C++, where QML's two hooks don't run. The container is kept
// as a plain pointer, so it must outlive the model's use of it.
void DownloadsViewModel::startWith(ProviderContainer& container) {
    container_ = &container;
    start();
}

void DownloadsViewModel::start() {
    // Both ways in end here, and a second start would subscribe to everything again.
    if (started_) return;
    started_ = true;
    // fireImmediately runs each callback during its own listen call. rebuild() therefore runs
    // while later lists still have their starting values, which count as loading and not as empty.
    quotaSub_ = container_->listen(
        storageQuotaStatusProvider,
        [this](const auto&, const AsyncValue<StorageQuotaStatus>& value) {
            // Loading or failed hides the header; a reload keeps the last one.
            if (value.isData() || (value.isLoading() && value.hasValue())) quota_ = value.value();
            else if (!value.isLoading()) quota_.reset();
            rebuild();
        },
        {.fireImmediately = true});
    queueSub_ = container_->listen(
        downloadQueueProvider,
        [this](const auto&, const AsyncValue<std::vector<DownloadTask>>& value) {
            // The whole AsyncValue is kept, not just the list, since rebuild() has to tell
            // loading, failed and loaded apart.
            queue_ = value;
            rebuild();
        },
        {.fireImmediately = true});
    mediaSub_ = container_->listen(
        downloadedMediaProvider,
        [this](const auto&, const AsyncValue<std::vector<DownloadedMedia>>& value) {
            media_ = value;
            rebuild();
        },
        {.fireImmediately = true});
    failedSub_ = container_->listen(
        failedDownloadsProvider,
        [this](const auto&, const AsyncValue<std::vector<DownloadTask>>& value) {
            // Only settled data fills the rail; loading or failure leaves it empty.
            failedTasks_ = value.isData() ? value.value() : std::vector<DownloadTask>{};
            rebuild();
        },
        {.fireImmediately = true});
    speedSub_ = container_->listen(
        downloadSpeedInfoProvider,
        [this](const auto&, const AsyncValue<std::map<QString, DownloadSpeedInfo>>& value) {
            // Speeds show up only in the progress lines, so a new speed skips the grid and spares
            // the view from reading every tile again.
            speeds_ = value.hasValue() ? value.value() : std::map<QString, DownloadSpeedInfo>{};
            rebuildLines();
        },
        {.fireImmediately = true});
    sourcesSub_ = container_->listen(
        sourcesProvider,
        [this](const auto&, const SourceList& sources) {
            sources_ = sources;
            rebuild();
        },
        {.fireImmediately = true});
}

// Made on each read. New failed tasks and a new language both go through rebuild(), whose
// changed() makes QML read it again.
QString DownloadsViewModel::failedTitle() const {
    return currentAppLocalizations()->downloadsFailedTitle(qint64(failedTasks_.size()));
}

// Works from the stored values alone, so it doesn't matter which provider reports first. groups_
// and groupList_ are filled in the same order: tile 2 in the view is groupList_[2].
void DownloadsViewModel::rebuild() {
    if (!container_) return;
    const auto texts = currentAppLocalizations();
    const AppFormatters formats(*texts);

    // The storage header.
    storage_.clear();
    if (quota_) {
        const StorageQuotaStatus& q = *quota_;
        QVariantMap s;
        s.insert(QStringLiteral("figure"), storageUsedFigure(q));
        // Full is tested before warning, so a status that is both is shown as "danger".
        s.insert(QStringLiteral("accent"), q.isFull      ? QStringLiteral("danger")
                                           : q.isWarning ? QStringLiteral("warning")
                                                         : QStringLiteral("primary"));
        s.insert(QStringLiteral("warning"), q.isWarning);
        s.insert(QStringLiteral("full"), q.isFull);
        QVariantList segments;
        // Without a limit, or with a limit of 0, there is no whole to divide, so the segment list
        // stays empty and the view has no bar to draw.
        if (q.maxBytes && *q.maxBytes > 0) {
            for (const StorageBarSegment& seg : storageBarSegments(q))
                segments << QVariantMap{{QStringLiteral("kind"), segmentKind(seg.kind)},
                                        {QStringLiteral("weight"), seg.weight}};
        }
        s.insert(QStringLiteral("segments"), segments);
        QVariantList legend;
        // Amounts of zero get no legend entry: with nothing in progress and 5 MB queued, the
        // legend has one line.
        if (q.inProgressBytes > 0)
            legend << QVariantMap{{QStringLiteral("kind"), QStringLiteral("inProgress")},
                                  {QStringLiteral("text"),
                                   texts->downloadsBreakdownDownloading(StorageSettings::formatBytes(q.inProgressBytes))}};
        if (q.queuedBytes > 0)
            legend << QVariantMap{{QStringLiteral("kind"), QStringLiteral("queued")},
                                  {QStringLiteral("text"),
                                   texts->downloadsBreakdownQueued(StorageSettings::formatBytes(q.queuedBytes))}};
        s.insert(QStringLiteral("legend"), legend);
        storage_ = s;
    }

    // The failed rail.
    failed_.clear();
    for (const DownloadTask& t : failedTasks_) {
        // A task may carry no readable failure; the card then shows the general fallback text.
        const auto failure = t.failure();
        // An episode prefers its show's poster, if it has one. Other media, and episodes without
        // one, use their own poster address.
        const bool episodeWithShowPoster = t.mediaType == QLatin1String("episode") && t.showPosterUrl;
        failed_ << QVariantMap{
            {QStringLiteral("id"), t.id},
            {QStringLiteral("title"), t.title},
            {QStringLiteral("artwork"),
             downloadArtworkValue(t.posterPath, episodeWithShowPoster ? t.showPosterUrl : t.posterUrl)},
            {QStringLiteral("error"), failure ? formats.downloadFailureText(*failure) : texts->downloadsFailedFallback()},
        };
    }

    // The grid: a list that failed counts as empty.
    const std::vector<DownloadTask> none;
    // The pointers below may refer to these two empty lists, so both have to live until the end of
    // the function.
    const std::vector<DownloadedMedia> noMedia;
    // Only a settled failure counts as empty. While a failed list is loading again, latest() gives
    // the value still held, or null if there is none.
    const auto* tasks = queue_.hasError() && !queue_.isLoading() ? &none : latest(queue_);
    const auto* media = media_.hasError() && !media_.isLoading() ? &noMedia : latest(media_);
    // A list that is not there yet is grouped as empty, so tiles from the other list can show
    // before it arrives.
    groupList_ = groupDownloads(tasks ? *tasks : none, media ? *media : noMedia, texts->downloadsUnknownSeries());
    queuedCount_ = tasks ? queuedDownloadCount(*tasks) : 0;
    // Decided once for the whole grid, so either every tile gets a server name or none does.
    const bool serverLine = groupsNeedServerLine(groupList_);
    groups_.clear();
    for (const DownloadGroup& g : groupList_) {
        const bool series = g.type == DownloadGroupType::series;
        // The id alone may occur on two sources, so the key has both: source "a" and series "sh"
        // give "a|sh".
        QVariantMap tile{{QStringLiteral("key"), g.sourceId.value + u'|' + g.id},
                         {QStringLiteral("sourceId"), g.sourceId.value},
                         {QStringLiteral("title"), g.title},
                         {QStringLiteral("series"), series},
                         {QStringLiteral("artwork"), downloadArtworkValue(g.posterPath, g.posterUrl)},
                         {QStringLiteral("count"), g.memberCount()},
                         {QStringLiteral("active"), g.active()},
                         {QStringLiteral("server"), serverLine ? downloadServerName(sources_, g.sourceId,
                                                                                    texts->downloadsRemovedServer())
                                                               : QString()}};
        // An active group must have at least one task. The first one speaks for the tile, so a
        // series with three running episodes shows the progress of one.
        if (g.active()) {
            const DownloadTask& t = g.tasks.front();
            const double progress = downloadTaskProgress(t);
            tile.insert(QStringLiteral("taskId"), t.id);
            tile.insert(QStringLiteral("progress"), progress);
            tile.insert(QStringLiteral("percent"), downloadPercentText(progress));
            // A series tile has to say which episode is running; a film's title already does, so
            // both fields stay empty there.
            tile.insert(QStringLiteral("episodeCode"), series ? t.episodeCode() : QString());
            tile.insert(QStringLiteral("taskTitle"), series ? t.title : QString());
            tile.insert(QStringLiteral("stateLabel"), downloadStateLabel(*texts, t));
        } else {
            tile.insert(QStringLiteral("line"), downloadFinishedLine(*texts, g));
        }
        groups_ << tile;
    }
    // Tiles win over loading: one queued film gives "content" even while the finished media are
    // still on their way. "empty" needs both lists, where a failed one counts as there.
    const bool listsLoading = !tasks || !media;
    state_ = !groupList_.empty() ? QStringLiteral("content")
             : listsLoading      ? QStringLiteral("loading")
                                 : QStringLiteral("empty");
    // The lines come before changed(), so a view that reads the new tiles finds a line for each
    // active one.
    rebuildLines();
    Q_EMIT changed();
}

// Keyed by the id of the group's first task, the same id the tile carries as "taskId".
void DownloadsViewModel::rebuildLines() {
    const auto texts = currentAppLocalizations();
    QVariantMap lines;
    for (const DownloadGroup& g : groupList_) {
        if (!g.active()) continue;
        const DownloadTask& t = g.tasks.front();
        lines.insert(t.id, downloadBytesAndSpeed(*texts, t, speeds_, QStringLiteral(" \u00B7 ")));
    }
    // Speeds can change without altering a text, for instance through rounding. Equal lines then
    // send no signal.
    if (lines == progressLines_) return;
    progressLines_ = lines;
    Q_EMIT progressLinesChanged();
}

// An index outside the grid, such as -1, gives no rows.
QVariantList DownloadsViewModel::sheetRows(int index) const {
    if (index < 0 || index >= int(groupList_.size())) return {};
    const auto texts = currentAppLocalizations();
    const DownloadGroup& g = groupList_[std::size_t(index)];
    if (g.active()) {
        const QString& status = g.tasks.front().status;
        QVariantList rows;
        // A task offers either resume or pause, never both, by its present status.
        if (download_status::isResumable(status))
            rows << sheetRow("downloads-sheet-resume", texts->downloadsResumeDownload(), "play", "resume");
        else
            rows << sheetRow("downloads-sheet-pause", texts->downloadsPauseDownload(), "pause", "pause");
        rows << sheetRow("downloads-sheet-restart", texts->downloadsRestartDownload(), "refresh", "restart", false,
                         texts->downloadsRestartDownloadSubtitle());
        rows << sheetRow("downloads-sheet-cancel", texts->downloadsCancelDownloadAction(), "cancel", "confirm:cancelOne",
                         true);
        return rows;
    }
    // From here on the tile has no active download: a film can be played or deleted, while a
    // series leads to its episodes.
    if (g.type == DownloadGroupType::movie)
        return {sheetRow("downloads-sheet-play", texts->commonPlay(), "play", "play"),
                sheetRow("downloads-sheet-delete", texts->commonDelete(), "delete", "confirm:deleteMovie", true)};
    return {sheetRow("downloads-sheet-episodes", texts->downloadsViewEpisodes(), "list", "series"),
            sheetRow("downloads-sheet-delete-all", texts->downloadsDeleteAllEpisodesTitle(), "delete",
                     "confirm:deleteSeries", true)};
}

// The series test comes first, so a series with a running download still opens its page. Only
// other tiles ask about cancelling.
void DownloadsViewModel::open(int index) {
    if (index < 0 || index >= int(groupList_.size())) return;
    const DownloadGroup& g = groupList_[std::size_t(index)];
    if (g.type == DownloadGroupType::series) act(QStringLiteral("series"), index);
    else if (g.active()) Q_EMIT confirmationRequested(QStringLiteral("cancelOne"), index);
    else act(QStringLiteral("play"), index);
}

void DownloadsViewModel::act(const QString& action, int index) {
    if (index < 0 || index >= int(groupList_.size())) return;
    const DownloadGroup& g = groupList_[std::size_t(index)];
    if (action == QLatin1String("play")) {
        // The first of a film's copies is played; a tile without finished media does nothing.
        if (!g.media.empty()) Q_EMIT pushRequested(downloadedPlayLocation(g.media.front()));
        return;
    }
    if (action == QLatin1String("series")) {
        Q_EMIT seriesRequested({{QStringLiteral("sourceId"), g.sourceId.value},
                                {QStringLiteral("seriesId"), g.id},
                                {QStringLiteral("title"), g.title},
                                {QStringLiteral("posterUrl"), g.posterUrl.value_or(QString())},
                                {QStringLiteral("backdropUrl"), g.backdropUrl.value_or(QString())}});
        return;
    }
    // The remaining actions work on the first task, the one whose progress the tile shows. Without
    // a task there is nothing to act on, and an unknown string is dropped below.
    if (g.tasks.empty()) return;
    DownloadAction a;
    a.taskId = g.tasks.front().id;
    if (action == QLatin1String("pause")) a.kind = DownloadAction::pause;
    else if (action == QLatin1String("resume")) a.kind = DownloadAction::resume;
    else if (action == QLatin1String("restart")) a.kind = DownloadAction::restart;
    else return;
    run(std::move(a));
}

// Cards are named by task id, not by index, so a rebuild of the rail between drawing and tap can't
// shift the action to another card. "dismiss" is sent as a cancel of that task.
void DownloadsViewModel::actOnFailed(const QString& action, const QString& taskId) {
    DownloadAction a;
    a.taskId = taskId;
    if (action == QLatin1String("retry")) a.kind = DownloadAction::retry;
    else if (action == QLatin1String("dismiss")) a.kind = DownloadAction::cancel;
    else if (action == QLatin1String("retryAll")) a.kind = DownloadAction::retryAllFailed;
    else if (action == QLatin1String("dismissAll")) a.kind = DownloadAction::dismissAllFailed;
    else if (action == QLatin1String("resume")) a.kind = DownloadAction::resume;
    else return;
    run(std::move(a));
}

// Only reads; nothing happens to a download until confirmed() gets the same kind and index.
QVariantMap DownloadsViewModel::confirmation(const QString& kind, int index) const {
    const auto texts = currentAppLocalizations();
    auto answer = [](const QString& title, const QString& body, const QString& refuse, const QString& confirm) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("body"), body},
                           {QStringLiteral("refuse"), refuse},
                           {QStringLiteral("confirm"), confirm}};
    };
    // Tested before the index, because it concerns the whole queue: callers pass -1 here.
    if (kind == QLatin1String("cancelAll"))
        return answer(texts->downloadsCancelAllQueuedTitle(), texts->downloadsCancelAllQueuedBody(queuedCount_),
                      texts->downloadsKeep(), texts->downloadsCancelAllAction());
    if (index < 0 || index >= int(groupList_.size())) return {};
    const DownloadGroup& g = groupList_[std::size_t(index)];
    if (kind == QLatin1String("deleteSeries"))
        return answer(texts->downloadsDeleteAllEpisodesTitle(),
                      texts->downloadsDeleteAllEpisodesBody(g.memberCount(), g.title), texts->commonCancel(),
                      texts->downloadsDeleteAllAction());
    if (kind == QLatin1String("deleteMovie"))
        return answer(texts->downloadsDeleteDownloadTitle(), texts->downloadsDeleteDownloadBody(g.title),
                      texts->commonCancel(), texts->commonDelete());
    // Needs an active tile, since the text uses its first task. Any other case ends in the empty
    // map below.
    if (kind == QLatin1String("cancelOne") && g.active())
        return answer(texts->downloadsCancelDownloadTitle(), texts->downloadsCancelBody(g.tasks.front().title),
                      texts->downloadsKeep(), texts->downloadsCancelDownloadAction());
    return {};
}

// The tile is looked up again at the moment of the yes. If the download ended while the dialog was
// open, "cancelOne" finds no active tile and does nothing.
void DownloadsViewModel::confirmed(const QString& kind, int index) {
    DownloadAction a;
    if (kind == QLatin1String("cancelAll")) {
        a.kind = DownloadAction::cancelAllQueued;
        run(std::move(a));
        return;
    }
    if (index < 0 || index >= int(groupList_.size())) return;
    const DownloadGroup& g = groupList_[std::size_t(index)];
    if (kind == QLatin1String("deleteSeries")) {
        // A series is named by source and show id, so a series with the same id on another source
        // is not meant.
        a.kind = DownloadAction::deleteSeries;
        a.source = g.sourceId;
        a.showId = g.id;
    } else if (kind == QLatin1String("deleteMovie")) {
        a.kind = DownloadAction::deleteItems;
        // Takes every copy in the tile: a film kept in 720p and 1080p gives two items to delete.
        for (const DownloadedMedia& m : g.media) a.items.push_back(m.itemRef());
    } else if (kind == QLatin1String("cancelOne") && g.active()) {
        a.kind = DownloadAction::cancel;
        a.taskId = g.tasks.front().id;
    } else {
        return;
    }
    run(std::move(a));
}

// Byte counts travel as doubles, the number type of JavaScript, which is exact up to 2^53. An
// invalid QVariant for maxBytes stands for no limit.
QVariantMap DownloadsViewModel::storageSheetInput() const {
    if (!quota_) return {};
    const StorageSettings& s = quota_->storageSettings;
    return {{QStringLiteral("maxBytes"), s.maxBytes ? QVariant(double(*s.maxBytes)) : QVariant()},
            {QStringLiteral("warningThreshold"), s.warningThreshold},
            {QStringLiteral("autoCleanup"), s.autoCleanupEnabled},
            {QStringLiteral("policy"), s.cleanupPolicyName},
            {QStringLiteral("usedBytes"), double(quota_->usedBytes)}};
}

// The navigator comes from the scope around context, so pass an object that lives inside the page;
// without a navigator nothing is pushed.
void DownloadsViewModel::pushSeriesPage(QObject* context, const QVariantMap& series) {
    auto* navigator =
        qobject_cast<Navigator*>(InheritedScope::lookup(context, QStringLiteral("navigator")).value<QObject*>());
    if (!navigator) return;
    PageSpec page;
    page.name = QStringLiteral("downloads_series");
    // The new page takes over the location of the page beneath it, so pushing it leaves the
    // reported location as it was.
    if (const NavRoute* top = navigator->topPage()) {
        page.location = top->location();
        page.matchedLocation = top->matchedLocation();
    }
    // Source and series together make the key: "sh" on two sources gives two different pages, such
    // as "downloads-series-a|sh" and "downloads-series-b|sh".
    page.pageKey = QStringLiteral("downloads-series-") + series.value(QStringLiteral("sourceId")).toString() + u'|' +
                   series.value(QStringLiteral("seriesId")).toString();
    page.source = QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/SeriesDownloadsScreen.qml"));
    page.arguments = series;
    navigator->pushPage(page);
}

// Each action on the download service leaves through here, together with the flag that the
// destructor clears.
void DownloadsViewModel::run(DownloadAction action) {
    if (!container_) return;
    startDownloadAction(*container_, shown_, std::move(action));
}

}  // namespace tavro
