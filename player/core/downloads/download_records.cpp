#include "player/core/downloads/download_records.h"

#include <cmath>

namespace tavro {

namespace download_status {

bool isActive(const QString& s) {
    return s == pending || s == queued || s == downloading || s == transcoding || s == paused || s == interrupted ||
           s == stalled;
}
bool isRunning(const QString& s) { return s == downloading || s == transcoding; }
bool isRecoverable(const QString& s) {
    return s == pending || s == downloading || s == transcoding || s == interrupted || s == stalled;
}
bool isResumable(const QString& s) { return s == paused || s == interrupted || s == stalled; }
bool isRetryable(const QString& s) { return s == failed || s == cancelled; }
bool isWaiting(const QString& s) { return s == queued || s == pending; }

}  // namespace download_status

namespace {

QString twoDigits(std::optional<qint64> n) {
    return n ? QStringLiteral("%1").arg(*n, 2, 10, QLatin1Char('0')) : QStringLiteral("??");
}

template <typename T>
void take(std::optional<T>& field, const std::optional<T>& change) {
    if (change) field = change;
}
template <typename T>
void take(T& field, const std::optional<T>& change) {
    if (change) field = *change;
}

SourceId sourceOf(const std::optional<QString>& sourceId) {
    return sourceId ? SourceId{*sourceId} : SourceId::legacyTavro();
}

}  // namespace

QString episodeCodeOf(std::optional<qint64> season, std::optional<qint64> episode) {
    return u'S' + twoDigits(season) + u'E' + twoDigits(episode);
}

QString formatDownloadBytes(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes < 1073741824) return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

DownloadTask DownloadTask::copyWith(const Changes& c) const {
    DownloadTask t = *this;
    take(t.progress, c.progress);
    take(t.status, c.status);
    take(t.filePath, c.filePath);
    take(t.fileSize, c.fileSize);
    take(t.error, c.error);
    take(t.completedAt, c.completedAt);
    take(t.transcodeJobId, c.transcodeJobId);
    take(t.transcodeProgress, c.transcodeProgress);
    take(t.downloadProgress, c.downloadProgress);
    take(t.isProgressive, c.isProgressive);
    take(t.downloadedBytes, c.downloadedBytes);
    take(t.lastProgressAt, c.lastProgressAt);
    take(t.recoveryAttempts, c.recoveryAttempts);
    take(t.sourceId, c.sourceId);
    take(t.posterPath, c.posterPath);
    take(t.backdropPath, c.backdropPath);
    take(t.thumbnailPath, c.thumbnailPath);
    if (c.clearError) t.error.reset();
    if (c.clearFilePath) t.filePath.reset();
    if (c.clearTranscodeJobId) t.transcodeJobId.reset();
    return t;
}

MediaType DownloadTask::type() const { return mediaType == u"episode" ? MediaType::episode : MediaType::movie; }

std::optional<DownloadFailure> DownloadTask::failure() const {
    if (!error) return std::nullopt;
    return DownloadFailure::decode(*error);
}

SourceId DownloadTask::source() const { return sourceOf(sourceId); }

ItemRef DownloadTask::itemRef() const { return ItemRef{source(), downloadItemKind(itemKind, mediaType), itemId}; }

bool DownloadTask::matches(const ItemRef& ref) const { return ref.sourceId == source() && ref.id == itemId; }

std::optional<QString> DownloadTask::fileSizeDisplay() const {
    if (!fileSize) return std::nullopt;
    return formatDownloadBytes(*fileSize);
}

std::optional<QString> DownloadTask::progressBytesDisplay() const {
    std::optional<qint64> done = downloadedBytes;
    if (!done && fileSize && *fileSize > 0 && progress > 0) done = std::llround(progress * double(*fileSize));
    if (!done || *done <= 0) return std::nullopt;
    QString text = formatDownloadBytes(*done);
    if (fileSize && *fileSize > 0) text += QStringLiteral(" / ") + formatDownloadBytes(*fileSize);
    return text;
}

DownloadedMedia DownloadedMedia::fromTask(const DownloadTask& task, const QDateTime& now) {
    if (!task.filePath || !task.fileSize) throw std::logic_error("a downloaded item needs the task's file and size");
    DownloadedMedia m;
    static_cast<DownloadDescription&>(m) = task;
    m.id = task.id;
    m.itemId = task.itemId;
    m.title = task.title;
    m.resolution = task.resolution;
    m.filePath = *task.filePath;
    m.fileSize = *task.fileSize;
    m.mediaType = task.mediaType;
    m.posterUrl = task.posterUrl;
    m.downloadedAt = task.completedAt.value_or(now);
    m.overview = task.overview;
    m.durationMinutes = task.durationMinutes;
    m.genres = task.genres.value_or(QStringList());
    m.sourceId = task.sourceId;
    m.itemKind = task.itemKind;
    m.posterPath = task.posterPath;
    m.backdropPath = task.backdropPath;
    m.thumbnailPath = task.thumbnailPath;
    return m;
}

DownloadedMedia DownloadedMedia::withArtwork(std::optional<QString> poster, std::optional<QString> backdrop,
                                             std::optional<QString> thumbnail) const {
    DownloadedMedia m = *this;
    m.posterPath = std::move(poster);
    m.backdropPath = std::move(backdrop);
    m.thumbnailPath = std::move(thumbnail);
    return m;
}

SourceId DownloadedMedia::source() const { return sourceOf(sourceId); }

ItemRef DownloadedMedia::itemRef() const { return ItemRef{source(), downloadItemKind(itemKind, mediaType), itemId}; }

}  // namespace tavro
