#pragma once

// The two persistent records of a download: the task, from the request until
// its record is removed, and the downloaded item built from it when the
// transfer is complete.
#include "player/domain/download_failure.h"
#include "player/domain/download_request.h"
#include "player/domain/item_detail.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace tavro {

// Task status texts.
namespace download_status {
inline const QString pending = QStringLiteral("pending");
inline const QString queued = QStringLiteral("queued");
inline const QString downloading = QStringLiteral("downloading");
inline const QString transcoding = QStringLiteral("transcoding");
inline const QString paused = QStringLiteral("paused");
inline const QString interrupted = QStringLiteral("interrupted");
inline const QString stalled = QStringLiteral("stalled");
inline const QString completed = QStringLiteral("completed");
inline const QString failed = QStringLiteral("failed");
inline const QString cancelled = QStringLiteral("cancelled");

bool isActive(const QString& status);       // pending .. stalled
bool isRunning(const QString& status);      // downloading, transcoding
bool isRecoverable(const QString& status);  // pending, downloading, transcoding, interrupted, stalled
bool isResumable(const QString& status);    // paused, interrupted, stalled
bool isRetryable(const QString& status);    // failed, cancelled
bool isWaiting(const QString& status);      // queued, pending
}  // namespace download_status

// "S01E05"; "??" for a missing number.
QString episodeCodeOf(std::optional<qint64> season, std::optional<qint64> episode);
// "1023 B", "1.5 KB", "1.0 MB", "1.00 GB".
QString formatDownloadBytes(qint64 bytes);

// The descriptive fields that a task and its finished record share and that
// pass unchanged from one to the other.
struct DownloadDescription {
    std::optional<double> rating;
    std::optional<QString> backdropUrl;
    std::optional<qint64> year;
    std::optional<QString> contentRating;
    std::optional<qint64> seasonNumber;
    std::optional<qint64> episodeNumber;
    std::optional<QString> showId;
    std::optional<QString> showTitle;
    std::optional<QString> showPosterUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> airDate;

    friend bool operator==(const DownloadDescription&, const DownloadDescription&) = default;
};

struct DownloadTask : DownloadDescription {
    QString id;
    QString itemId;
    QString title;
    QString resolution;
    double progress = 0.0;
    QString status = download_status::pending;
    QString mediaType = QStringLiteral("movie");
    std::optional<QString> filePath;
    std::optional<qint64> fileSize;
    std::optional<QString> reservedText;  // never set by an operation; kept as stored
    std::optional<QString> posterUrl;
    std::optional<QString> error;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;
    std::optional<QString> transcodeJobId;
    double transcodeProgress = 0.0;
    double downloadProgress = 0.0;
    bool isProgressive = false;
    std::optional<qint64> downloadedBytes;
    std::optional<QString> overview;
    std::optional<qint64> durationMinutes;
    std::optional<QStringList> genres;
    std::optional<QDateTime> lastProgressAt;
    qint64 recoveryAttempts = 0;
    std::optional<QString> sourceId;  // none: the own server's legacy "tavro"
    std::optional<QString> itemKind;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::optional<QString> thumbnailPath;

    struct Changes {
        std::optional<double> progress;
        std::optional<QString> status;
        std::optional<QString> filePath;
        std::optional<qint64> fileSize;
        std::optional<QString> error;
        std::optional<QDateTime> completedAt;
        std::optional<QString> transcodeJobId;
        std::optional<double> transcodeProgress;
        std::optional<double> downloadProgress;
        std::optional<bool> isProgressive;
        std::optional<qint64> downloadedBytes;
        std::optional<QDateTime> lastProgressAt;
        std::optional<qint64> recoveryAttempts;
        std::optional<QString> sourceId;
        std::optional<QString> posterPath;
        std::optional<QString> backdropPath;
        std::optional<QString> thumbnailPath;
        bool clearError = false;
        bool clearFilePath = false;
        bool clearTranscodeJobId = false;
    };
    // A value left out keeps the current one; a clear flag empties its field.
    DownloadTask copyWith(const Changes& changes) const;

    MediaType type() const;
    std::optional<DownloadFailure> failure() const;
    SourceId source() const;
    ItemRef itemRef() const;
    // Same source and item id; the kind is not compared.
    bool matches(const ItemRef& ref) const;
    std::optional<QString> fileSizeDisplay() const;
    std::optional<QString> progressBytesDisplay() const;
    QString episodeCode() const { return episodeCodeOf(seasonNumber, episodeNumber); }

    friend bool operator==(const DownloadTask&, const DownloadTask&) = default;
};

struct DownloadedMedia : DownloadDescription {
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
    std::optional<qint64> durationMinutes;
    QStringList genres;
    std::optional<QString> sourceId;
    std::optional<QString> itemKind;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::optional<QString> thumbnailPath;

    // From a finished task, which must have a file path and size.
    static DownloadedMedia fromTask(const DownloadTask& task, const QDateTime& now);
    // A copy with the three local artwork paths replaced (none clears).
    DownloadedMedia withArtwork(std::optional<QString> poster, std::optional<QString> backdrop,
                                std::optional<QString> thumbnail) const;

    SourceId source() const;
    ItemRef itemRef() const;
    QString episodeCode() const { return episodeCodeOf(seasonNumber, episodeNumber); }
    QString fileSizeDisplay() const { return formatDownloadBytes(fileSize); }

    friend bool operator==(const DownloadedMedia&, const DownloadedMedia&) = default;
};

}  // namespace tavro
