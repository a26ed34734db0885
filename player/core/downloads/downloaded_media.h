#pragma once

// A finished download: what offline playback, the library of offline items
// and the storage figures read.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro {

struct DownloadedMedia {
    QString id;
    QString itemId;
    QString title;
    QString resolution;
    QString filePath;
    qint64 fileSize = 0;
    QString mediaType = QStringLiteral("movie");
    std::optional<QString> posterUrl;
    QDateTime downloadedAt;
    std::optional<QString> overview;
    std::optional<int> durationMinutes;
    QStringList genres;
    std::optional<double> rating;
    std::optional<QString> backdropUrl;
    std::optional<int> year;
    std::optional<QString> contentRating;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    std::optional<QString> showId;
    std::optional<QString> showTitle;
    std::optional<QString> showPosterUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> airDate;
    std::optional<QString> sourceId;
    std::optional<QString> itemKind;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::optional<QString> thumbnailPath;

    friend bool operator==(const DownloadedMedia&, const DownloadedMedia&) = default;
};

}  // namespace tavro
