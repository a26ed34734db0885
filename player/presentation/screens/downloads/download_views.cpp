/*
 * Turns the download queue and the list of finished downloads into the values the downloads pages
 * draw. Tasks and finished media go through the same templates, so both follow one rule for which
 * tile or series they belong to. groupDownloads builds the tiles; the series functions filter the
 * flat lists again by source and id and hand season groups on to seriesQualities and
 * seriesSeasonCount. The functions keep no state between calls and return new values. Labels come
 * from the localizations passed in, and the artwork choice also asks the file system.
 */
#include "player/presentation/screens/downloads/download_views.h"

#include "player/domain/source_navigation.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

constexpr qint64 gib = 1073741824;

bool isEpisode(const QString& mediaType) { return mediaType == QLatin1String("episode"); }

// What grouping needs of a task or a finished download.
struct Member {
    SourceId source;
    QString key;
    QString id;
    bool episode;
};

// An episode without a show id falls back to its item id and so becomes a series of its own. The
// source is part of the key, so show id "show" on two sources gives two keys, such as
// "a:owner:s1|show" and "b:owner:s1|show".
template <typename Record>
Member memberOf(const Record& r) {
    Member m{r.source(), {}, {}, isEpisode(r.mediaType)};
    m.id = m.episode && r.showId ? *r.showId : r.itemId;
    m.key = m.source.value + u'|' + m.id;
    return m;
}

// Title and artwork come from this one record, the first seen for its key; later members don't
// fill gaps. A series takes the show's poster URL and never the episode's, while the backdrop and
// the local poster path are copied as they are for both types.
template <typename Record>
DownloadGroup groupFrom(const Member& m, const Record& r, const QString& unknownSeries) {
    DownloadGroup g;
    g.sourceId = m.source;
    g.id = m.id;
    g.type = m.episode ? DownloadGroupType::series : DownloadGroupType::movie;
    if (m.episode) {
        g.title = r.showTitle.value_or(unknownSeries);
        g.posterUrl = r.showPosterUrl;
    } else {
        g.title = r.title;
        g.posterUrl = r.posterUrl;
    }
    g.backdropUrl = r.backdropUrl;
    g.posterPath = r.posterPath;
    return g;
}

// The same fallback as in memberOf for episodes, so the id of a series tile finds that tile's
// members again. The item id counts only when there is no show id at all.
template <typename Record>
bool seriesMember(const Record& r, const SourceId& source, const QString& seriesId) {
    if (r.source() != source) return false;
    return r.showId ? *r.showId == seriesId : r.itemId == seriesId;
}

template <typename Record>
std::vector<SeasonGroup<Record>> seasonsOf(const std::vector<Record>& records, const SourceId& source,
                                           const QString& seriesId) {
    std::vector<Record> members;
    for (const Record& r : records)
        if (seriesMember(r, source, seriesId)) members.push_back(r);
    // The grouping below needs this order. Missing numbers sort as 0, and records with equal
    // season and episode, such as two copies of one episode, keep their order from the input.
    std::stable_sort(members.begin(), members.end(), [](const Record& a, const Record& b) {
        const auto sa = a.seasonNumber.value_or(0), sb = b.seasonNumber.value_or(0);
        if (sa != sb) return sa < sb;
        return a.episodeNumber.value_or(0) < b.episodeNumber.value_or(0);
    });
    std::vector<SeasonGroup<Record>> groups;
    for (Record& r : members) {
        const int season = int(r.seasonNumber.value_or(0));
        // Comparing with the last group alone is enough because the members are sorted; unsorted
        // input would open the same season twice.
        if (groups.empty() || groups.back().season != season) groups.push_back({season, {}});
        // The records are moved out of the local copy, so the caller's list stays untouched.
        groups.back().members.push_back(std::move(r));
    }
    return groups;
}

}  // namespace

std::vector<DownloadGroup> groupDownloads(const std::vector<DownloadTask>& tasks,
                                          const std::vector<DownloadedMedia>& media, const QString& unknownSeries) {
    std::vector<DownloadGroup> groups;
    // Maps a key to a position in the vector, not to a pointer, because push_back may move the
    // groups. The positions hold only until the final sort.
    QHash<QString, std::size_t> index;
    // The returned reference lasts until the next call that adds a group, so each loop below
    // finishes with it before asking for another.
    auto groupOf = [&](const auto& record) -> DownloadGroup& {
        const Member m = memberOf(record);
        auto found = index.constFind(m.key);
        if (found != index.constEnd()) return groups[*found];
        // The size before the push is the position of the new group, so this line has to come
        // first.
        index.insert(m.key, groups.size());
        groups.push_back(groupFrom(m, record, unknownSeries));
        return groups.back();
    };
    // A new group has no valid time yet, so the first record's time is taken without comparing.
    auto later = [](DownloadGroup& g, const QDateTime& at) {
        if (!g.latest.isValid() || at > g.latest) g.latest = at;
    };
    // Tasks go first, so a tile with both tasks and finished media takes its title and artwork
    // from the first task.
    for (const DownloadTask& t : tasks) {
        DownloadGroup& g = groupOf(t);
        g.tasks.push_back(t);
        later(g, t.createdAt);
    }
    for (const DownloadedMedia& m : media) {
        DownloadGroup& g = groupOf(m);
        g.media.push_back(m);
        later(g, m.downloadedAt);
    }
    // Groups with equal times keep the order in which they were first seen.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DownloadGroup& a, const DownloadGroup& b) { return a.latest > b.latest; });
    return groups;
}

// Each group is compared with the first one. An empty list never enters the loop, so front() isn't
// called on it.
bool groupsNeedServerLine(const std::vector<DownloadGroup>& groups) {
    for (const DownloadGroup& g : groups)
        if (g.sourceId != groups.front().sourceId) return true;
    return false;
}

QString downloadServerName(const std::vector<Source>& sources, const SourceId& id, const QString& removed) {
    for (const Source& s : sources)
        if (s.id() == id) return s.server.name;
    return removed;
}

// The limits are exclusive: 1401 gives 8 columns, but 1400 gives 7. Anything up to 400, zero
// included, gives 2.
int downloadGridColumns(double width) {
    if (width > 1400) return 8;
    if (width > 1200) return 7;
    if (width > 1000) return 6;
    if (width > 800) return 5;
    if (width > 600) return 4;
    if (width > 400) return 3;
    return 2;
}

// With the transcode done (1.0) and half downloaded (0.5), this gives 0.3 + 0.35 = 0.65. The
// task's own progress field is ignored when it is progressive, and nothing is clamped.
double downloadTaskProgress(const DownloadTask& task) {
    return task.isProgressive ? task.transcodeProgress * 0.3 + task.downloadProgress * 0.7 : task.progress;
}

// Rounds to the nearest whole number, halves away from zero: 0.426 becomes "43%".
QString downloadPercentText(double progress) {
    return QString::number(std::llround(progress * 100)) + u'%';
}

// Speeds are looked up by task id. A missing entry and a speed of 0 both leave out the separator
// too, so the line never ends in a dangling dot.
QString downloadBytesAndSpeed(const AppLocalizations& texts, const DownloadTask& task,
                              const std::map<QString, DownloadSpeedInfo>& speeds, const QString& separator) {
    const AppFormatters formats(texts);
    QString line = task.progressBytesDisplay().value_or(formats.downloadTaskSize(task.fileSizeDisplay()));
    const auto speed = speeds.find(task.id);
    if (speed != speeds.end() && speed->second.bytesPerSecond > 0)
        line += separator + speed->second.speedDisplay();
    return line;
}

QString downloadQueueMetrics(const AppLocalizations& texts, const DownloadTask& task,
                             const std::map<QString, DownloadSpeedInfo>& speeds) {
    const QString separator = QStringLiteral("  \u00B7  ");
    return downloadPercentText(downloadTaskProgress(task)) + separator +
           downloadBytesAndSpeed(texts, task, speeds, separator);
}

// Only finished episodes are counted, not those still in the queue. A movie with several copies
// shows the first one's size, and one with none gives an empty text.
QString downloadFinishedLine(const AppLocalizations& texts, const DownloadGroup& group) {
    if (group.type == DownloadGroupType::series) return texts.downloadsEpisodeCount(qint64(group.media.size()));
    return group.media.empty() ? QString() : group.media.front().fileSizeDisplay();
}

int queuedDownloadCount(const std::vector<DownloadTask>& tasks) {
    return int(std::count_if(tasks.begin(), tasks.end(),
                             [](const DownloadTask& t) { return download_status::isWaiting(t.status); }));
}

DownloadArtworkChoice chooseDownloadArtwork(const std::optional<QString>& localPath,
                                            const std::optional<QString>& remoteUrl) {
    // The disk is asked on each call, so a recorded poster that has since been deleted falls
    // through to the remote image. A folder at that path doesn't count as a file.
    if (localPath && !localPath->isEmpty() && QFileInfo(*localPath).isFile()) return {*localPath, QString()};
    if (remoteUrl && (remoteUrl->startsWith(QLatin1String("http://")) || remoteUrl->startsWith(QLatin1String("https://"))))
        return {QString(), *remoteUrl};
    return {};
}

// Both keys are present in every result; the side that wasn't chosen holds an empty string or a
// default ArtworkSource.
QVariantMap downloadArtworkValue(const std::optional<QString>& localPath, const std::optional<QString>& remoteUrl) {
    const DownloadArtworkChoice choice = chooseDownloadArtwork(localPath, remoteUrl);
    return {{QStringLiteral("local"), choice.localFile.isEmpty() ? QString() : QUrl::fromLocalFile(choice.localFile).toString()},
            {QStringLiteral("remote"), QVariant::fromValue(choice.remoteUrl.isEmpty() ? ArtworkSource()
                                                                                     : ArtworkSource::fromUrl(choice.remoteUrl))}};
}

std::vector<StorageBarSegment> storageBarSegments(const StorageQuotaStatus& status) {
    // Without a positive maximum the divisor is a single byte, so any use at all fills the bar and
    // none leaves it free.
    const double max = status.maxBytes && *status.maxBytes > 0 ? double(*status.maxBytes) : 1.0;
    // Each part is limited to the room left by those before it, so used space wins over running
    // downloads and those over the queue. With 1 of 2 GiB used and 5 GiB queued, the queue's 2.5
    // is cut to 0.5. It also keeps each upper bound at 0 or more, as clamp requires.
    const double used = std::clamp(double(status.usedBytes) / max, 0.0, 1.0);
    const double inProgress = std::clamp(double(status.inProgressBytes) / max, 0.0, 1.0 - used);
    const double queued = std::clamp(double(status.queuedBytes) / max, 0.0, 1.0 - used - inProgress);
    const double free = std::clamp(1.0 - used - inProgress - queued, 0.0, 1.0);
    std::vector<StorageBarSegment> segments;
    const std::pair<StorageBarSegment::Kind, double> parts[] = {{StorageBarSegment::used, used},
                                                                {StorageBarSegment::inProgress, inProgress},
                                                                {StorageBarSegment::queued, queued},
                                                                {StorageBarSegment::free, free}};
    // Each weight is rounded by itself, so the sum may differ slightly from 1000: parts of 0.0625,
    // 0.125, 0.25 and 0.5625 give 63, 125, 250 and 563, which is 1001. Treat them as proportions.
    for (const auto& [kind, part] : parts)
        if (part > 0) segments.push_back({kind, int(std::lround(part * 1000))});
    return segments;
}

QString storageUsedFigure(const StorageQuotaStatus& status) {
    const QString used = StorageSettings::formatBytes(status.usedBytes);
    const auto& max = status.storageSettings.maxBytes;
    if (!max || *max < 1) return used;
    return used + QStringLiteral(" / ") + StorageSettings::formatBytes(*max);
}

bool belongsToSeries(const DownloadTask& task, const SourceId& source, const QString& seriesId) {
    return seriesMember(task, source, seriesId);
}

bool belongsToSeries(const DownloadedMedia& media, const SourceId& source, const QString& seriesId) {
    return seriesMember(media, source, seriesId);
}

std::vector<SeasonGroup<DownloadTask>> seriesTaskSeasons(const std::vector<DownloadTask>& tasks,
                                                         const SourceId& source, const QString& seriesId) {
    return seasonsOf(tasks, source, seriesId);
}

std::vector<SeasonGroup<DownloadedMedia>> seriesMediaSeasons(const std::vector<DownloadedMedia>& media,
                                                             const SourceId& source, const QString& seriesId) {
    return seasonsOf(media, source, seriesId);
}

// Season 0 also holds the records without a season number, since seasonsOf counts those as 0.
QString seasonLabel(const AppLocalizations& texts, int season) {
    return season == 0 ? texts.downloadsSeasonSpecials() : texts.downloadsSeasonNumber(season);
}

QStringList seriesQualities(const std::vector<SeasonGroup<DownloadedMedia>>& finished,
                            const std::vector<SeasonGroup<DownloadTask>>& active) {
    QStringList qualities;
    // Empty resolutions are skipped. Comparison is by exact text, so the first spelling seen fixes
    // the place in the list.
    auto add = [&](const QString& resolution) {
        if (!resolution.isEmpty() && !qualities.contains(resolution)) qualities << resolution;
    };
    for (const auto& g : finished)
        for (const auto& m : g.members) add(m.resolution);
    for (const auto& g : active)
        for (const auto& t : g.members) add(t.resolution);
    return qualities;
}

// A season with both finished and active episodes counts once, and season 0 counts like the
// others.
int seriesSeasonCount(const std::vector<SeasonGroup<DownloadedMedia>>& finished,
                      const std::vector<SeasonGroup<DownloadTask>>& active) {
    QSet<int> seasons;
    for (const auto& g : finished) seasons.insert(g.season);
    for (const auto& g : active) seasons.insert(g.season);
    return int(seasons.size());
}

// Only these two states give a text; a paused or running task gets an empty one.
QString downloadStateLabel(const AppLocalizations& texts, const DownloadTask& task) {
    if (task.status == download_status::interrupted) return texts.downloadsStateInterrupted();
    if (task.status == download_status::stalled) return texts.downloadsStateStalled(task.recoveryAttempts);
    return QString();
}

// "offline" takes the place of a file id in the location. The extras are appended in the order
// added here, and a missing show id or season leaves its parameter out.
QString downloadedPlayLocation(const DownloadedMedia& media) {
    std::vector<std::pair<QString, QString>> extra;
    if (media.showId) extra.emplace_back(QStringLiteral("showId"), *media.showId);
    if (media.seasonNumber) extra.emplace_back(QStringLiteral("seasonNumber"), QString::number(*media.seasonNumber));
    const std::optional<QString> offline = QStringLiteral("offline");
    return sourcePlayerLocation(media.itemRef(), offline, media.title, extra);
}

std::vector<StorageLimitChoice> storageLimitChoices(const AppLocalizations& texts, std::optional<qint64> selected,
                                                    qint64 usedBytes) {
    // Must stay in ascending order, because upper_bound below relies on it.
    std::vector<qint64> values{gib, 2 * gib, 5 * gib, 10 * gib, 20 * gib};
    // A limit already in the list isn't added twice, and one of 0 or less adds nothing. A stored 3
    // GiB lands between 2 and 5.
    if (selected && *selected > 0 && std::find(values.begin(), values.end(), *selected) == values.end()) {
        values.insert(std::upper_bound(values.begin(), values.end(), *selected), *selected);
    }
    std::vector<StorageLimitChoice> choices{{std::nullopt, texts.downloadsSettingsNoLimit()}};
    for (qint64 v : values) {
        QString label = StorageSettings::formatBytes(v);
        // A limit equal to the used bytes isn't marked, only a smaller one: with 1.5 GiB used, 1
        // GiB is marked and 2 GiB is not.
        if (v < usedBytes) label += u' ' + texts.downloadsSettingsFull();
        choices.push_back({v, label});
    }
    return choices;
}

std::vector<DownloadOption> sortDownloadOptions(const std::vector<DownloadOption>& options) {
    std::vector<DownloadOption> sorted = options;
    // The stable form keeps the given order within the ready options and within the rest.
    std::stable_partition(sorted.begin(), sorted.end(), [](const DownloadOption& o) { return o.isPreTranscoded(); });
    return sorted;
}

bool isLoneOriginal(const std::vector<DownloadOption>& options) {
    return options.size() == 1 && options.front().resolution == QLatin1String("original");
}

// On a list from sortDownloadOptions both paths return the first entry; the search matters for a
// list in another order. An empty list gives no choice.
std::optional<QString> initialDownloadResolution(const std::vector<DownloadOption>& sorted) {
    for (const DownloadOption& o : sorted)
        if (o.isPreTranscoded()) return o.resolution;
    if (sorted.empty()) return std::nullopt;
    return sorted.front().resolution;
}

QString downloadOptionBadge(const AppLocalizations& texts, const DownloadOption& option) {
    if (option.isPreTranscoded()) return texts.downloadOptionReady();
    // A missing transcode progress is shown as 0%.
    if (option.isTranscoding()) return texts.downloadOptionTranscoding(std::llround(option.transcodeProgress.value_or(0) * 100));
    return QString();
}

QString downloadOptionSize(const DownloadOption& option) {
    return option.isPreTranscoded() ? option.formattedDisplaySize() : u'~' + option.formattedSize();
}

// An absent and an empty container are treated alike. Otherwise it is shown in capitals, "mkv" as
// "MKV".
QString loneOriginalConfirmation(const AppLocalizations& texts, const DownloadOption& option) {
    if (!option.container || option.container->isEmpty()) return texts.downloadConfirmOriginal(option.formattedSize());
    return texts.downloadConfirmOriginalWithContainer(option.formattedSize(), option.container->toUpper());
}

}  // namespace tavro
