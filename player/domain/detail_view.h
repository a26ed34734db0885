#pragma once

// What the detail pages of films, shows, seasons and episodes show, already in
// display units, with the actions the page offers.
#include "player/domain/enum_names.h"
#include "player/domain/media_source.h"
#include "player/domain/media_track.h"
#include "player/domain/page.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace tavro {

enum class DetailFeature { watched, favorite, download, mediaInfo, seasonDownload };
TAVRO_ENUM_NAMES(DetailFeature, "watched", "favorite", "download", "mediaInfo", "seasonDownload");

inline size_t qHash(DetailFeature f, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(f), seed);
}
using DetailFeatures = QSet<DetailFeature>;

// watchedState -> watched, favorites -> favorite, mediaInfo -> mediaInfo,
// downloadable -> download and seasonDownload.
DetailFeatures detailFeaturesOf(const SourceCapabilities& capabilities);

// Seconds / 60 rounded half away from zero; none without a duration.
std::optional<int> runtimeMinutesOf(std::optional<int> durationSeconds);

struct CastView {
    QString name;
    std::optional<QString> role;
    std::optional<SourceArt> photo;

    friend bool operator==(const CastView&, const CastView&) = default;
};

struct MovieView {
    SourceTarget target;
    QString title;
    std::optional<int> year;
    std::optional<QString> overview;
    std::optional<int> runtimeMinutes;
    std::vector<QString> genres;
    std::optional<QString> contentRating;
    std::optional<double> rating;
    std::optional<SourceArt> backdrop;
    std::optional<SourceArt> poster;
    std::optional<Progress> progress;
    std::vector<MediaFile> files;
    bool isFavorite = false;
    std::optional<QString> trailerUrl;
    std::vector<CastView> cast;
    DetailFeatures capabilities;

    std::optional<std::chrono::minutes> runtimeDuration() const;
    // The progress's time parsed; none when absent or malformed.
    std::optional<QDateTime> lastWatchedAt() const;
    // clearProgress wins over a given progress; absent values keep the field.
    MovieView copyWith(std::optional<bool> isFavorite, std::optional<Progress> progress = std::nullopt,
                       bool clearProgress = false) const;

    friend bool operator==(const MovieView&, const MovieView&) = default;
};

struct SeasonView {
    int number = 0;
    SourceTarget target;
    std::optional<WatchStatus> watchStatus;
    // Set by every season built from a source.
    bool fromSource = true;

    friend bool operator==(const SeasonView&, const SeasonView&) = default;
};

struct ShowView {
    SourceTarget target;
    QString title;
    std::optional<int> year;
    std::optional<QString> overview;
    std::vector<QString> genres;
    std::optional<QString> contentRating;
    std::optional<double> rating;
    std::optional<SourceArt> backdrop;
    std::optional<SourceArt> poster;
    std::vector<SeasonView> seasons;
    std::optional<QString> nextUpEpisodeId;
    std::optional<int> nextUpSeasonNumber;
    bool isFavorite = false;
    std::optional<QString> trailerUrl;
    std::vector<CastView> cast;
    DetailFeatures capabilities;

    // One decimal ("8.0"); empty without a rating.
    QString ratingDisplay() const;
    QString yearDisplay() const;
    // Given values replace the fields; they cannot be cleared through it.
    ShowView copyWith(std::optional<bool> isFavorite, std::optional<QString> nextUpEpisodeId = std::nullopt,
                      std::optional<int> nextUpSeasonNumber = std::nullopt) const;

    friend bool operator==(const ShowView&, const ShowView&) = default;
};

// An episode's code ("S01E02") and the title it is played and shown under
// ("Show - S01E02"): one form wherever an episode is opened from.
QString episodeCode(int seasonNumber, int episodeNumber);
QString episodeFullTitle(const QString& showTitle, int seasonNumber, int episodeNumber);

struct EpisodeView {
    SourceTarget target;
    std::optional<SourceTarget> showTarget;
    QString showTitle;
    int seasonNumber = 0;
    int episodeNumber = 0;
    QString title;
    std::optional<QString> overview;
    std::optional<QString> airDate;
    std::optional<int> runtimeMinutes;
    std::optional<SourceArt> still;
    std::optional<SourceArt> showBackdrop;
    std::optional<SourceArt> showPoster;
    std::optional<Progress> progress;
    std::vector<MediaFile> files;
    bool hasFiles = false;
    DetailFeatures capabilities;

    std::optional<std::chrono::minutes> runtimeDuration() const;
    // "S01E02"; wider numbers are not cut.
    QString episodeCode() const;
    // "<show title> - <episode code>"
    QString fullTitle() const { return episodeFullTitle(showTitle, seasonNumber, episodeNumber); }
    const QString& id() const { return target.ref.id; }
    EpisodeView copyWith(std::optional<std::vector<MediaFile>> files, std::optional<Progress> progress = std::nullopt,
                         bool clearProgress = false) const;

    friend bool operator==(const EpisodeView&, const EpisodeView&) = default;
};

}  // namespace tavro
