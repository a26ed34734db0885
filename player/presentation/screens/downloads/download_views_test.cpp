// What the downloads pages derive from the records: grouping into tiles,
// progress and byte texts, the storage bar, a series' seasons, the storage
// limit choices, the quality options and the play location of a copy.
#include "player/presentation/screens/downloads/download_views.h"

#include "player/l10n/localizations.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QTimeZone>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A fixed start, so that the minutes passed to the builders below decide the order of records,
// whatever the clock says.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
constexpr qint64 gib = 1073741824;
constexpr qint64 mib = 1048576;

// The item id is the id plus "-item", so a test can tell which of the two a key was made from. An
// empty source leaves the source id unset, and no show title is set, which the grouping test
// relies on.
DownloadTask task(const QString& id, const QString& source, const QString& mediaType, int minutes,
                  std::optional<QString> showId = std::nullopt) {
    DownloadTask t;
    t.id = id;
    t.itemId = id + QStringLiteral("-item");
    t.title = QStringLiteral("Task ") + id;
    t.mediaType = mediaType;
    t.status = download_status::downloading;
    t.createdAt = t0.addSecs(minutes * 60);
    if (!source.isEmpty()) t.sourceId = source;
    t.showId = showId;
    return t;
}

// The counterpart of task() for finished downloads, with the minutes setting the download time.
// The size of 1536 bytes is 1.5 × 1024, which the movie tile shows as "1.5 KB".
DownloadedMedia media(const QString& id, const QString& source, const QString& mediaType, int minutes,
                      std::optional<QString> showId = std::nullopt) {
    DownloadedMedia m;
    m.id = id;
    m.itemId = id + QStringLiteral("-item");
    m.title = QStringLiteral("Media ") + id;
    m.mediaType = mediaType;
    m.fileSize = 1536;
    m.downloadedAt = t0.addSecs(minutes * 60);
    if (!source.isEmpty()) m.sourceId = source;
    m.showId = showId;
    return m;
}

// Packs source, id, type and member count into one text, such as "a:owner:s1|show(S2)" for a
// series with two members, so one comparison checks the grouping and the order of the tiles
// together.
QStringList keysOf(const std::vector<DownloadGroup>& groups) {
    QStringList keys;
    for (const auto& g : groups)
        keys << g.sourceId.value + u'|' + g.id + (g.type == DownloadGroupType::series ? QStringLiteral("(S") : QStringLiteral("(M")) +
                    QString::number(g.memberCount()) + u')';
    return keys;
}

TEST(DownloadViews, GroupsBySourceAndShowNewestFirst) {
    const QString a = QStringLiteral("a:owner:s1"), b = QStringLiteral("b:owner:s1");
    auto orphan = media(QStringLiteral("lone"), a, QStringLiteral("episode"), 1);  // no show id
    orphan.showTitle.reset();
    // The show's title and poster differ from the episode's, so the checks below can tell which of
    // them reached the tile.
    auto finished = media(QStringLiteral("e1"), a, QStringLiteral("episode"), 5, QStringLiteral("show"));
    finished.showTitle = QStringLiteral("The Show");
    finished.showPosterUrl = QStringLiteral("https://x/show.jpg");
    finished.posterUrl = QStringLiteral("https://x/episode.jpg");
    // The times run from 0 to 6 minutes across both lists. Taking the latest of each group gives
    // two-item 6, show 5, film 4, the show on the other source 3 and lone 1, which is the expected
    // order.
    const std::vector<DownloadTask> tasks{
        task(QStringLiteral("q1"), a, QStringLiteral("episode"), 2, QStringLiteral("show")),
        task(QStringLiteral("other"), b, QStringLiteral("episode"), 3, QStringLiteral("show")),
        task(QStringLiteral("film"), QString(), QStringLiteral("movie"), 4),
    };
    const std::vector<DownloadedMedia> done{finished, orphan,
                                            media(QStringLiteral("two"), a, QStringLiteral("movie"), 0),
                                            media(QStringLiteral("two"), a, QStringLiteral("movie"), 6)};
    const auto groups = groupDownloads(tasks, done, QStringLiteral("Unknown Series"));
    // The same series on two sources is two tiles; an episode without a
    // show id is a series of its own; a record without a source is the
    // legacy own server's; two copies of one film share a tile.
    EXPECT_EQ(keysOf(groups), (QStringList{QStringLiteral("a:owner:s1|two-item(M2)"), QStringLiteral("a:owner:s1|show(S2)"),
                                           QStringLiteral("tavro|film-item(M1)"), QStringLiteral("b:owner:s1|show(S1)"),
                                           QStringLiteral("a:owner:s1|lone-item(S1)")}));
    // A series tile made by its task takes the task's show fields; the
    // show poster, never the episode's.
    const DownloadGroup& show = groups[1];
    // The task q1 comes first and has no show title, so the tile gets the fallback although the
    // finished episode in the same group has "The Show".
    EXPECT_EQ(show.title, QStringLiteral("Unknown Series"));
    EXPECT_EQ(show.tasks.front().id, QStringLiteral("q1"));
    // 300 seconds are the 5 minutes of the finished episode, later than the 2 minutes of the task
    // that opened the group.
    EXPECT_EQ(show.latest, t0.addSecs(300));
    EXPECT_EQ(groups[4].title, QStringLiteral("Unknown Series"));
    EXPECT_TRUE(groupsNeedServerLine(groups));
    // The first two tiles, the film pair and the show, are both from "a:owner:s1".
    const std::vector<DownloadGroup> oneSource(groups.begin(), groups.begin() + 2);
    EXPECT_FALSE(groupsNeedServerLine(oneSource));

    // Without a task in front of it, the finished episode opens the group, and its own show title
    // and show poster are used.
    const auto byMedia = groupDownloads({}, {finished}, QStringLiteral("Unknown Series"));
    EXPECT_EQ(byMedia.front().title, QStringLiteral("The Show"));
    EXPECT_EQ(byMedia.front().posterUrl, QStringLiteral("https://x/show.jpg"));
}

TEST(DownloadViews, ServerNamesAndGridColumns) {
    // The source's id is put together from account, profile and server id, which gives the
    // "a:owner:s1" looked up below.
    Source s;
    s.account.id = QStringLiteral("a");
    s.profile.id = QStringLiteral("owner");
    s.server.id = QStringLiteral("s1");
    s.server.name = QStringLiteral("Attic");
    EXPECT_EQ(downloadServerName({s}, SourceId{QStringLiteral("a:owner:s1")}, QStringLiteral("Removed server")),
              QStringLiteral("Attic"));
    // Differs from the configured source in the account part alone, which is enough for no match.
    EXPECT_EQ(downloadServerName({s}, SourceId{QStringLiteral("gone:owner:s1")}, QStringLiteral("Removed server")),
              QStringLiteral("Removed server"));

    // Pairs the limits with the widths just above them: 1400 still gives 7 columns and 400 still
    // gives 2.
    const std::pair<double, int> widths[] = {{1401, 8}, {1400, 7}, {1201, 7}, {1001, 6}, {801, 5},
                                             {601, 4},  {401, 3},  {400, 2},  {0, 2}};
    for (const auto& [width, columns] : widths) EXPECT_EQ(downloadGridColumns(width), columns) << width;
}

TEST(DownloadViews, ProgressBytesAndSpeedTexts) {
    const auto texts = currentAppLocalizations();
    auto progressive = task(QStringLiteral("p"), QString(), QStringLiteral("movie"), 0);
    progressive.isProgressive = true;
    progressive.transcodeProgress = 1.0;
    progressive.downloadProgress = 0.5;
    // Set apart from the weighted value on purpose: reading this field would give 10% instead of
    // 65%.
    progressive.progress = 0.1;
    EXPECT_DOUBLE_EQ(downloadTaskProgress(progressive), 0.65);
    EXPECT_EQ(downloadPercentText(downloadTaskProgress(progressive)), QStringLiteral("65%"));

    // Half of 1 GiB, so the bytes done come out as 512.0 MB.
    auto half = task(QStringLiteral("h"), QString(), QStringLiteral("movie"), 0);
    half.progress = 0.5;
    half.fileSize = gib;
    // Has neither a size nor progress, which leads to the "Unknown size" text.
    auto unknown = task(QStringLiteral("u"), QString(), QStringLiteral("movie"), 0);
    unknown.status = download_status::queued;
    // 3 × 1048576 / 2 is 1572864 bytes, or 1.5 MB. With no progress the line shows the size alone
    // instead of done and total.
    auto sized = task(QStringLiteral("s"), QString(), QStringLiteral("movie"), 0);
    sized.fileSize = 3 * mib / 2;
    // Covers the three cases of the lookup: a speed of 1536 bytes per second, a speed of 0 and,
    // for "s", no entry at all. The last two must both leave out the speed.
    const std::map<QString, DownloadSpeedInfo> speeds{{QStringLiteral("h"), {1536}}, {QStringLiteral("u"), {0}}};
    struct Row {
        DownloadTask task;
        QString tile;
        QString metrics;
    };
    const Row rows[] = {
        {half, QStringLiteral("512.0 MB / 1.00 GB \u00B7 1.5 KB/s"),
         QStringLiteral("50%  \u00B7  512.0 MB / 1.00 GB  \u00B7  1.5 KB/s")},
        {unknown, QStringLiteral("Unknown size"), QStringLiteral("0%  \u00B7  Unknown size")},
        {sized, QStringLiteral("1.5 MB"), QStringLiteral("0%  \u00B7  1.5 MB")},
    };
    // The tile passes a separator with single spaces, while the queue row uses its own with double
    // spaces, so the two texts differ in more than the percentage.
    for (const Row& r : rows) {
        EXPECT_EQ(downloadBytesAndSpeed(*texts, r.task, speeds, QStringLiteral(" \u00B7 ")), r.tile) << r.task.id.toStdString();
        EXPECT_EQ(downloadQueueMetrics(*texts, r.task, speeds), r.metrics) << r.task.id.toStdString();
    }

    // One and two episodes check the singular and the plural form of the count.
    DownloadGroup series;
    series.type = DownloadGroupType::series;
    series.media = {media(QStringLiteral("1"), QString(), QStringLiteral("episode"), 0)};
    EXPECT_EQ(downloadFinishedLine(*texts, series), QStringLiteral("1 episode"));
    series.media.push_back(series.media.front());
    EXPECT_EQ(downloadFinishedLine(*texts, series), QStringLiteral("2 episodes"));
    // The type is left at its default, which is movie, so the line is a file size and not a count.
    DownloadGroup movie;
    movie.media = {media(QStringLiteral("m"), QString(), QStringLiteral("movie"), 0)};
    EXPECT_EQ(downloadFinishedLine(*texts, movie), QStringLiteral("1.5 KB"));

    auto queued = unknown;
    auto pending = unknown;
    pending.status = download_status::pending;
    // The third task is downloading and must not be counted.
    EXPECT_EQ(queuedDownloadCount({queued, pending, half}), 2);

    auto stalled = half;
    stalled.status = download_status::stalled;
    stalled.recoveryAttempts = 2;
    auto interrupted = half;
    interrupted.status = download_status::interrupted;
    // A state without a banner, to show that the label stays empty for it.
    auto paused = half;
    paused.status = download_status::paused;
    EXPECT_EQ(downloadStateLabel(*texts, stalled), QStringLiteral("Stalled, retrying 2 of 3"));
    EXPECT_EQ(downloadStateLabel(*texts, interrupted), QStringLiteral("Interrupted, resuming"));
    EXPECT_EQ(downloadStateLabel(*texts, paused), QString());
}

TEST(DownloadViews, StorageBarAndFigure) {
    // Builds a quota status from the used bytes and the limit, then writes the running and waiting
    // bytes over it, so each row states all four inputs directly.
    auto status = [](qint64 used, std::optional<qint64> max, qint64 running, qint64 waiting) {
        StorageSettings settings;
        settings.maxBytes = max;
        StorageQuotaStatus s = storageQuotaStatus(used, settings, {});
        s.inProgressBytes = running;
        s.queuedBytes = waiting;
        return s;
    };
    using S = StorageBarSegment;
    struct Row {
        StorageQuotaStatus status;
        std::vector<S> segments;
        QString figure;
    };
    // In the first row 0.25, 0.5 and 1 of 4 GiB are 0.0625, 0.125 and 0.25, leaving 0.5625; the
    // halves round up to 63 and 563. In the second, 3 of 2 GiB is cut to 1, so the running
    // download has no room and gets no segment. The last two rows have no usable limit: any use
    // fills the bar, none leaves it free, and the figure drops the " / " part.
    const Row rows[] = {
        {status(gib / 4, 4 * gib, gib / 2, gib), {{S::used, 63}, {S::inProgress, 125}, {S::queued, 250}, {S::free, 563}},
         QStringLiteral("256.0 MB / 4.0 GB")},
        // Full: the used part alone.
        {status(3 * gib, 2 * gib, gib, 0), {{S::used, 1000}}, QStringLiteral("3.0 GB / 2.0 GB")},
        // The queue cannot push the bar past its end.
        {status(gib, 2 * gib, 0, 5 * gib), {{S::used, 500}, {S::queued, 500}}, QStringLiteral("1.0 GB / 2.0 GB")},
        {status(gib, std::nullopt, 0, 0), {{S::used, 1000}}, QStringLiteral("1.0 GB")},
        {status(0, 0, 0, 0), {{S::free, 1000}}, QStringLiteral("0 B")},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(storageBarSegments(r.status), r.segments) << r.figure.toStdString();
        EXPECT_EQ(storageUsedFigure(r.status), r.figure);
    }
    // The second row, with 3 GiB used of 2.
    EXPECT_TRUE(rows[1].status.isFull);
}

TEST(DownloadViews, SeriesMembershipOrderAndSeasons) {
    const SourceId a{QStringLiteral("a:owner:s1")};
    // The show id defaults to "show"; passing nullopt makes a record that can only match by its
    // item id.
    auto episode = [&](const QString& id, const QString& source, std::optional<qint64> season,
                       std::optional<qint64> number, std::optional<QString> show = QStringLiteral("show")) {
        auto m = media(id, source, QStringLiteral("episode"), 0, show);
        m.seasonNumber = season;
        m.episodeNumber = number;
        m.resolution = QStringLiteral("1080p");
        return m;
    };
    // No season number, so it has to turn up in season 0. Its other resolution lets the quality
    // check below see the order of seasons.
    auto special = episode(QStringLiteral("sp"), a.value, std::nullopt, 1);
    special.resolution = QStringLiteral("original");
    // Episode 2 stands before episode 1 so that the sort has something to do. Of the six, only the
    // first three belong to "show" on source a: one is from another source, and the last two have
    // no show id and item ids "show-item" and "x-item".
    const std::vector<DownloadedMedia> all{
        episode(QStringLiteral("e2"), a.value, 1, 2),
        episode(QStringLiteral("e1"), a.value, 1, 1),
        special,
        episode(QStringLiteral("elsewhere"), QStringLiteral("b:owner:s1"), 1, 3),
        episode(QStringLiteral("show"), a.value, 2, 1, std::nullopt),  // item id "show-item"
        episode(QStringLiteral("x"), a.value, 3, 1, std::nullopt),
    };
    auto seasons = seriesMediaSeasons(all, a, QStringLiteral("show"));
    // An assertion that stops the test, because the lines after it index into the result.
    ASSERT_EQ(seasons.size(), 2u);
    EXPECT_EQ(seasons[0].season, 0);
    EXPECT_EQ(seasons[0].members.front().id, QStringLiteral("sp"));
    EXPECT_EQ(seasons[1].members.front().id, QStringLiteral("e1"));
    EXPECT_EQ(seasons[1].members.back().id, QStringLiteral("e2"));
    // Without a show id, the item id names the series.
    EXPECT_TRUE(belongsToSeries(all[4], a, QStringLiteral("show-item")));
    // The show id matches, but the source doesn't.
    EXPECT_FALSE(belongsToSeries(all[3], a, QStringLiteral("show")));

    // An active episode in season 2, which none of the finished members have, with a resolution
    // they do have.
    auto running = task(QStringLiteral("r"), a.value, QStringLiteral("episode"), 0, QStringLiteral("show"));
    running.seasonNumber = 2;
    running.resolution = QStringLiteral("1080p");
    const auto active = seriesTaskSeasons({running}, a, QStringLiteral("show"));
    // Season 0 comes first, so "original" leads; the 1080p of the active task adds no second
    // entry.
    EXPECT_EQ(seriesQualities(seasons, active), (QStringList{QStringLiteral("original"), QStringLiteral("1080p")}));
    // Seasons 0 and 1 from the finished list and 2 from the active one.
    EXPECT_EQ(seriesSeasonCount(seasons, active), 3);

    const auto texts = currentAppLocalizations();
    EXPECT_EQ(seasonLabel(*texts, 0), QStringLiteral("Specials"));
    EXPECT_EQ(seasonLabel(*texts, 2), QStringLiteral("Season 2"));
}

TEST(DownloadViews, PlayLocationOfACopy) {
    auto m = media(QStringLiteral("m"), QStringLiteral("a:owner:s1"), QStringLiteral("episode"), 0, QStringLiteral("sh"));
    m.itemId = QStringLiteral("ep1");
    // The ampersand must arrive encoded as %26, or it would end the title and start another
    // parameter.
    m.title = QStringLiteral("Pilot & more");
    m.seasonNumber = 2;
    EXPECT_EQ(downloadedPlayLocation(m),
              QStringLiteral("/s/a:owner:s1/player/ep1?kind=episode&fileId=offline&title=Pilot+%26+more&showId=sh&seasonNumber=2"));
    // Without a source the location names "tavro", and without a show id and a season those two
    // parameters are missing.
    auto film = media(QStringLiteral("f"), QString(), QStringLiteral("movie"), 0);
    film.itemId = QStringLiteral("f1");
    film.title = QStringLiteral("Film");
    EXPECT_EQ(downloadedPlayLocation(film), QStringLiteral("/s/tavro/player/f1?kind=movie&fileId=offline&title=Film"));
}

TEST(DownloadViews, ArtworkPrefersAnExistingLocalFile) {
    // Removes the folder and the poster in it when it goes out of scope, so it has to live until
    // the last row has been checked.
    QTemporaryDir dir;
    const QString poster = dir.filePath(QStringLiteral("film.poster.jpg"));
    // The file must really exist, since the choice looks at the disk; its content doesn't matter.
    QFile file(poster);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // A path in the same folder that is never created, standing for a poster that has been
    // deleted.
    const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
    const QString remote = QStringLiteral("https://art/poster.jpg");
    struct Row {
        std::optional<QString> local;
        std::optional<QString> remote;
        DownloadArtworkChoice choice;
    };
    // An existing file wins over a valid remote address, and a missing one gives way to http or
    // https. Addresses with the file or ftp scheme are turned down, which leaves both fields
    // empty.
    const Row rows[] = {
        {poster, remote, {poster, QString()}},
        {gone, remote, {QString(), remote}},
        {gone, QStringLiteral("http://art/p.jpg"), {QString(), QStringLiteral("http://art/p.jpg")}},
        {gone, QStringLiteral("file:///etc/passwd"), {}},
        {std::nullopt, QStringLiteral("ftp://art/p.jpg"), {}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(chooseDownloadArtwork(r.local, r.remote), r.choice) << r.remote.value_or(QString()).toStdString();
}

TEST(DownloadViews, StorageLimitChoices) {
    const auto texts = currentAppLocalizations();
    // Reduces the choices to their labels, which carry the size, the order and the full mark at
    // once.
    auto labels = [&](std::optional<qint64> selected, qint64 used) {
        QStringList out;
        for (const auto& c : storageLimitChoices(*texts, selected, used)) out << c.label;
        return out;
    };
    EXPECT_EQ(labels(std::nullopt, 0), (QStringList{"No limit", "1.0 GB", "2.0 GB", "5.0 GB", "10.0 GB", "20.0 GB"}));
    // With 1.5 GiB used, only the 1 GiB choice is below it. The selected 2 GiB is already in the
    // list and must not appear twice.
    EXPECT_EQ(labels(2 * gib, 3 * gib / 2),
              (QStringList{"No limit", "1.0 GB (Full)", "2.0 GB", "5.0 GB", "10.0 GB", "20.0 GB"}));
    // A stored limit that is none of the choices is shown as what it is.
    const auto odd = storageLimitChoices(*texts, 3 * gib, 0);
    EXPECT_EQ(labels(3 * gib, 0), (QStringList{"No limit", "1.0 GB", "2.0 GB", "3.0 GB", "5.0 GB", "10.0 GB", "20.0 GB"}));
    // Position 3 follows "No limit", 1 and 2 GiB. The stored number itself is checked here, since
    // saving depends on it and not on the label.
    EXPECT_EQ(odd[3].bytes, 3 * gib);
}

TEST(DownloadViews, QualityOptions) {
    const auto texts = currentAppLocalizations();
    // The size is an estimate; without a status the option is neither ready nor being transcoded.
    auto option = [](const char* resolution, qint64 size, std::optional<QString> status = std::nullopt,
                     std::optional<double> progress = std::nullopt) {
        DownloadOption o;
        o.resolution = QLatin1String(resolution);
        o.label = QLatin1String(resolution);
        o.estimatedSize = size;
        o.transcodeStatus = status;
        o.transcodeProgress = progress;
        return o;
    };
    // The actual size is half the estimate, so the size text shows which of the two was used.
    auto ready = option("1080p", 2 * gib, QStringLiteral("ready"));
    ready.actualSize = gib;
    // The ready option stands second, so sorting has to move it, while 720p must stay ahead of
    // 480p as given.
    const std::vector<DownloadOption> given{option("720p", gib), ready,
                                            option("480p", 300 * mib, QStringLiteral("transcoding"), 0.426)};
    const auto sorted = sortDownloadOptions(given);
    QStringList order;
    for (const auto& o : sorted) order << o.resolution;
    EXPECT_EQ(order, (QStringList{"1080p", "720p", "480p"}));
    EXPECT_EQ(initialDownloadResolution(sorted), QStringLiteral("1080p"));
    // Nothing is ready here, so the first option is taken.
    EXPECT_EQ(initialDownloadResolution(sortDownloadOptions({option("720p", 1)})), QStringLiteral("720p"));
    EXPECT_EQ(initialDownloadResolution({}), std::nullopt);

    struct Row {
        DownloadOption option;
        QString badge;
        QString size;
    };
    // The ready row shows the actual 1 GiB without "~"; the others show their estimate. A progress
    // of 0.426 rounds to 43%, and a missing one reads 0%. One byte below 1 GiB is still written in
    // MB and rounds up to 1024.0 there.
    const Row rows[] = {
        {sorted[0], QStringLiteral("Ready"), QStringLiteral("1.00 GB")},
        {sorted[1], QString(), QStringLiteral("~1.00 GB")},
        {sorted[2], QStringLiteral("Transcoding 43%"), QStringLiteral("~300.0 MB")},
        {option("x", gib - 1, QStringLiteral("transcoding")), QStringLiteral("Transcoding 0%"), QStringLiteral("~1024.0 MB")},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(downloadOptionBadge(*texts, r.option), r.badge) << r.option.resolution.toStdString();
        EXPECT_EQ(downloadOptionSize(r.option), r.size) << r.option.resolution.toStdString();
    }

    // 1572864 bytes are 1.5 × 1048576, shown as 1.5 MB.
    auto original = option("original", 1572864);
    EXPECT_TRUE(isLoneOriginal({original}));
    // Two originals fail on the count, and the single 720p below fails on the resolution.
    EXPECT_FALSE(isLoneOriginal({original, original}));
    EXPECT_FALSE(isLoneOriginal({option("720p", 1)}));
    EXPECT_EQ(loneOriginalConfirmation(*texts, original), QStringLiteral("Download original, 1.5 MB?"));
    // Given in lower case to check that the question shows it in capitals.
    original.container = QStringLiteral("mkv");
    EXPECT_EQ(loneOriginalConfirmation(*texts, original), QStringLiteral("Download original, 1.5 MB MKV?"));
}

}  // namespace
}  // namespace tavro
