#include "player/presentation/screens/detail/season_download.h"

#include "player/core/downloads/download_providers.h"
#include "player/core/downloads/queue_source_season.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/media_source.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"

#include <QDebug>
#include <QPointer>

namespace tavro {

namespace {

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QCoro::Task<std::vector<DownloadOption>> optionsAlreadyHere(std::vector<DownloadOption> options) {
    co_return options;
}

// The first child with a default version of the first season that has one.
QCoro::Task<std::optional<ItemRef>> probeEpisode(std::shared_ptr<MediaSource> source, std::vector<SeasonView> seasons) {
    for (const SeasonView& season : seasons) {
        const ItemRef ref = season.target.ref;
        const std::optional<Cursor> firstPage;
        const Page<ItemSummary> page = co_await source->children(ref, firstPage);
        for (const ItemSummary& child : page.items) {
            if (child.defaultVersionId) {
                std::optional<ItemRef> probe = child.ref;
                co_return probe;
            }
        }
    }
    co_return std::nullopt;
}

// "original" without a choice to make; none when the user dismissed the
// dialog or the page went.
QCoro::Task<std::optional<QString>> chooseResolution(std::shared_ptr<MediaSource> source, QPointer<QObject> page,
                                                     ShowView show, std::vector<SeasonView> seasons) {
    const QString original = QStringLiteral("original");
    Downloadable* downloadable = source->as<Downloadable>();
    if (!downloadable) co_return original;
    const std::optional<ItemRef> probe = co_await probeEpisode(source, seasons);
    if (!probe) co_return original;
    const ItemRef probeRef = *probe;
    std::vector<DownloadOption> options = co_await downloadable->downloadOptions(probeRef);
    if (options.size() < 2) {
        const QString only = options.empty() ? original : options.front().resolution;
        co_return only;
    }
    if (!page) co_return std::nullopt;
    const auto texts = currentAppLocalizations();
    const QString title = seasons.size() == 1 ? texts->showDownloadPickerSeason(show.title, seasons.front().number)
                                              : texts->showDownloadPickerAllSeasons(show.title);
    QCoro::Task<std::vector<DownloadOption>> offered = optionsAlreadyHere(std::move(options));
    const std::optional<DownloadOption> chosen = co_await pickDownloadOption(page.data(), std::move(offered), title);
    if (!chosen) co_return std::nullopt;
    const QString resolution = chosen->resolution;
    co_return resolution;
}

}  // namespace

DownloadMetadata seasonEpisodeDownloadMetadata(const ShowView& show, int season, const ItemSummary& episode) {
    DownloadMetadata m;
    const int seasonNumber = episode.parentIndex.value_or(season);
    m.title = show.title + QStringLiteral(" - S") + twoDigits(seasonNumber) + QStringLiteral("E") +
              twoDigits(episode.index.value_or(0)) + QStringLiteral(": ") + episode.title;
    m.mediaType = MediaType::episode;
    if (episode.poster) m.posterRef = episode.poster->value;
    if (show.backdrop) m.backdropRef = show.backdrop->ref.value;
    if (episode.backdrop) m.thumbnailRef = episode.backdrop->value;
    m.overview = episode.overview;
    if (episode.durationSeconds) m.runtimeMinutes = *episode.durationSeconds / 60;
    m.seasonNumber = seasonNumber;
    m.episodeNumber = episode.index;
    m.showId = show.target.ref.id;
    m.showTitle = show.title;
    if (show.poster) m.showPosterRef = show.poster->ref.value;
    m.airDate = episode.airDate;
    return m;
}

QCoro::Task<void> downloadShowSeasons(ProviderContainer& container, QObject* page, ShowView show,
                                      std::vector<SeasonView> seasons, std::function<void(QString, QString)> toast) {
    QPointer<QObject> guard(page);
    ProviderContainer* const c = &container;
    const std::shared_ptr<MediaSource> source = c->read(mediaSourceProvider(show.target.ref.sourceId));
    const std::shared_ptr<DownloadService> service = co_await c->future(downloadManagerProvider);
    if (!guard) co_return;
    const auto texts = currentAppLocalizations();
    if (!source) {
        toast(texts->showSourceUnavailable(), QStringLiteral("error"));
        co_return;
    }
    BulkDownloadResult total;
    bool failed = false;
    try {
        const std::optional<QString> resolution = co_await chooseResolution(source, guard, show, seasons);
        if (!resolution) co_return;
        for (const SeasonView& season : seasons) {
            const int number = season.number;
            DownloadMetadataFor metadataFor = [show, number](const ItemSummary& episode) {
                return seasonEpisodeDownloadMetadata(show, number, episode);
            };
            const ItemRef parent = season.target.ref;
            const BulkDownloadResult r = co_await queueSourceSeason(*service, metadataFor, resolution, parent, *source);
            total.queued += r.queued;
            total.skipped += r.skipped;
            total.failed += r.failed;
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Failed to list season episodes: ") + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!guard) co_return;
    if (failed) {
        toast(texts->showSeasonListFailed(), QStringLiteral("error"));
        co_return;
    }
    const bool nothingButFailures = total.queued == 0 && total.failed > 0;
    toast(texts->showDownloadQueued(total.queued, total.skipped, total.failed),
          nothingButFailures ? QStringLiteral("error") : QStringLiteral("info"));
}

}  // namespace tavro
