/*
 * Turns source data into what the detail pages display: capabilities become page actions, seconds
 * become minutes, and numbers become short texts. Missing input stays missing, passing through as
 * nullopt or an empty string rather than a zero. The copyWith methods leave the original untouched
 * and return a changed copy, so a view is updated by replacing it.
 */
#include "player/domain/detail_view.h"

#include <cmath>

namespace tavro {

DetailFeatures detailFeaturesOf(const SourceCapabilities& capabilities) {
    DetailFeatures features;
    // Capabilities without a branch here, such as searchable, add no feature.
    if (capabilities.contains(SourceCapability::watchedState)) features.insert(DetailFeature::watched);
    if (capabilities.contains(SourceCapability::favorites)) features.insert(DetailFeature::favorite);
    if (capabilities.contains(SourceCapability::mediaInfo)) features.insert(DetailFeature::mediaInfo);
    if (capabilities.contains(SourceCapability::downloadable)) {
        features.insert(DetailFeature::download);
        features.insert(DetailFeature::seasonDownload);
    }
    return features;
}

std::optional<int> runtimeMinutesOf(std::optional<int> durationSeconds) {
    if (!durationSeconds) return std::nullopt;
    // Dividing by 60.0 keeps the fraction for lround: 5370 s is 89.5 and gives 90, while integer
    // division would cut it to 89.
    return static_cast<int>(std::lround(*durationSeconds / 60.0));
}

namespace {

std::optional<std::chrono::minutes> asDuration(std::optional<int> minutes) {
    if (!minutes) return std::nullopt;
    return std::chrono::minutes(*minutes);
}

}  // namespace

std::optional<std::chrono::minutes> MovieView::runtimeDuration() const {
    return asDuration(runtimeMinutes);
}

std::optional<QDateTime> MovieView::lastWatchedAt() const {
    if (!progress || !progress->lastWatchedAt) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*progress->lastWatchedAt, Qt::ISODateWithMs);
    // Text that does not parse yields an invalid QDateTime, which must not reach callers as a
    // value.
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

MovieView MovieView::copyWith(std::optional<bool> newIsFavorite, std::optional<Progress> newProgress,
                              bool clearProgress) const {
    MovieView copy = *this;
    if (newIsFavorite) copy.isFavorite = *newIsFavorite;
    // A separate flag is needed because an absent newProgress already means "keep the old one".
    if (clearProgress) {
        copy.progress.reset();
    } else if (newProgress) {
        copy.progress = std::move(newProgress);
    }
    return copy;
}

QString ShowView::ratingDisplay() const {
    return rating ? QString::number(*rating, 'f', 1) : QString();
}

QString ShowView::yearDisplay() const {
    return year ? QString::number(*year) : QString();
}

ShowView ShowView::copyWith(std::optional<bool> newIsFavorite, std::optional<QString> newNextUpEpisodeId,
                            std::optional<int> newNextUpSeasonNumber) const {
    ShowView copy = *this;
    if (newIsFavorite) copy.isFavorite = *newIsFavorite;
    // The episode id and season number are replaced independently, so giving only one keeps the
    // other's old value.
    if (newNextUpEpisodeId) copy.nextUpEpisodeId = std::move(newNextUpEpisodeId);
    if (newNextUpSeasonNumber) copy.nextUpSeasonNumber = newNextUpSeasonNumber;
    return copy;
}

std::optional<std::chrono::minutes> EpisodeView::runtimeDuration() const {
    return asDuration(runtimeMinutes);
}

QString episodeCode(int seasonNumber, int episodeNumber) {
    // The width of 2 is a minimum filled with zeros: season 1, episode 102 gives "S01E102".
    return QStringLiteral("S%1E%2").arg(seasonNumber, 2, 10, QChar(u'0')).arg(episodeNumber, 2, 10, QChar(u'0'));
}

QString episodeFullTitle(const QString& showTitle, int seasonNumber, int episodeNumber) {
    return showTitle + QStringLiteral(" - ") + episodeCode(seasonNumber, episodeNumber);
}

// The tavro:: qualifier is required: unqualified, the name would find this member, which takes no
// arguments.
QString EpisodeView::episodeCode() const { return tavro::episodeCode(seasonNumber, episodeNumber); }

EpisodeView EpisodeView::copyWith(std::optional<std::vector<MediaFile>> newFiles, std::optional<Progress> newProgress,
                                  bool clearProgress) const {
    EpisodeView copy = *this;
    if (newFiles) copy.files = std::move(*newFiles);
    if (clearProgress) {
        copy.progress.reset();
    } else if (newProgress) {
        copy.progress = std::move(newProgress);
    }
    return copy;
}

}  // namespace tavro
