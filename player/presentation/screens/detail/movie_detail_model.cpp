#include "player/presentation/screens/detail/movie_detail_model.h"

#include "player/domain/detail_mapping.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/detail/detail_actions.h"

#include <algorithm>

namespace tavro {

MovieDetailModel::MovieDetailModel(QObject* parent) : DetailPageModel(parent) {
    retranslateOnLocaleChange(this, [this] {
        if (view_) show(*view_);
    });
    setKind(QStringLiteral("movie"));
}

void MovieDetailModel::begin() {
    movieSub_ = container().listen(
        sourceMovieProvider(ref()),
        [this](const auto&, const AsyncValue<MovieView>& value) {
            if (value.hasValue() && !value.hasError()) {
                show(value.value());
            } else if (value.hasError() && !value.isLoading()) {
                showError(currentAppLocalizations()->detailLoadFailedMovie(), value.error());
            } else {
                showLoading();
            }
        },
        {.fireImmediately = true});
    watchSimilar(ref());
}

void MovieDetailModel::show(const MovieView& view) {
    view_ = view;
    const auto texts = currentAppLocalizations();
    const AppFormatters formats(*texts);
    state_ = QStringLiteral("content");
    title_ = view.title;
    subtitle_ = view.year ? QString::number(*view.year) : QString();
    overview_ = view.overview.value_or(QString());
    features_ = view.capabilities;

    tags_.clear();
    // A clip that rounds to no minutes has no runtime tag rather than "0m".
    if (view.runtimeMinutes && *view.runtimeMinutes > 0)
        tags_ << formats.runtime(qint64(*view.runtimeMinutes) * 60 * 1'000'000);
    // No resolution tag: the play control beside the title already names the
    // resolution of the file it plays.
    if (view.contentRating) tags_ << *view.contentRating;
    for (const QString& genre : view.genres) tags_ << genre;
    ratingText_ = view.rating ? QString::number(*view.rating, 'f', 1) : QString();

    watched_ = view.progress && view.progress->watched;
    favorite_ = view.isFavorite;
    canPlay_ = !view.files.empty();
    hasInfo_ = features_.contains(DetailFeature::mediaInfo) && !view.files.empty();
    trailerUrl_ = view.trailerUrl;
    resume_ = view.progress && !view.progress->watched && view.progress->percentage > 0;

    watchedCaption_.clear();
    progress_ = -1;
    progressCaption_.clear();
    if (watched_) {
        const auto when = view.lastWatchedAt();
        watchedCaption_ = when ? texts->movieWatchedOn(formats.watchedDate(
                                     when->toLocalTime(), container().read(clockProvider)->now().toLocalTime()))
                               : texts->commonWatched();
    } else if (view.progress && view.progress->percentage > 0) {
        progress_ = std::clamp(view.progress->percentage / 100.0, 0.0, 1.0);
        progressCaption_ = remainingCaption(*view.progress);
    }
    setCastOf(view.cast);
    setFiles(view.files);
    setArtwork(view.backdrop, view.poster);
    const bool canDownload = features_.contains(DetailFeature::download) && !view.files.empty();
    download()->setItem(container(), canDownload ? std::optional(view.target.ref) : std::nullopt,
                        movieDownloadMetadata(view));
    Q_EMIT changed();
}

void MovieDetailModel::retry() {
    spawnGuarded(QStringLiteral("movie refresh"), container().notifier(sourceMovieProvider(ref()))->refresh());
}

void MovieDetailModel::toggleWatched() {
    if (!view_) return;
    reportWriteFailure(container().notifier(sourceMovieProvider(ref()))->setWatched(!watched_), true);
}

void MovieDetailModel::toggleFavorite() {
    reportWriteFailure(container().notifier(sourceMovieProvider(ref()))->toggleFavorite(), false);
}

void MovieDetailModel::openInfo() {
    if (!hasInfo_) return;
    Q_EMIT mediaInfoRequested(sourceId(), kind(), itemId());
}

void MovieDetailModel::playFile(const MediaFile& file) {
    if (!view_) return;
    spawnGuarded(QStringLiteral("movie player"),
                 pushPlayer(container(), this, view_->target, moviePlayerLocation(*view_, file)));
}

}  // namespace tavro
