// Where finished downloads live, what their files are called, and the local
// copies of their artwork.
#include "player/core/downloads/native_download_service.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tavro {

namespace {

// Holds the one process-wide override. It is returned by reference so that the setter below can
// assign through it, and it stays empty until then.
std::optional<QString>& directoryOverride() {
    static std::optional<QString> directory;
    return directory;
}

// Everything but ASCII letters, digits, "_", "-" and white space.
QString cleaned(const QString& text) {
    // The hyphen stands last in the class so that it is literal and not a range. Slashes, dots and
    // accented letters all go: "Amélie: 2" becomes "Amlie 2".
    static const QRegularExpression unwanted(QStringLiteral("[^A-Za-z0-9_\\s-]"));
    QString out = text;
    return out.remove(unwanted);
}

constexpr qsizetype kMaxNameBytes = 255;

}  // namespace

// Only computes the path; the folder need not exist yet.
QString defaultDownloadDirectory() {
    if (directoryOverride()) return *directoryOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/downloads");
}

// Passing nullopt returns to the platform's folder. The setting lasts for the whole process, so a
// test that sets it affects later ones until it is reset.
void setDownloadDirectoryForTests(std::optional<QString> directory) { directoryOverride() = std::move(directory); }

// Joins title, resolution, time and extension: "Heat: 2" at 1080p, time 1700 and "mkv" give "Heat
// 2_1080p_1700.mkv". The time keeps two downloads of one title apart, as long as they differ in
// milliseconds.
QString downloadFileName(const DownloadTask& task, const QString& extension, qint64 nowMs) {
    static const QRegularExpression safeExtension(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    // An extension with a dot, a slash or more than ten characters is replaced as a whole, not
    // trimmed.
    const QString ext = safeExtension.match(extension).hasMatch() ? extension : QStringLiteral("mp4");
    const QString tail = u'_' + cleaned(task.resolution).left(32) + u'_' + QString::number(nowMs) + u'.' + ext;
    // Leave room for the artwork suffixes (".backdrop.jpg") next to the file.
    const qsizetype room = kMaxNameBytes - tail.size() - qsizetype(sizeof(".backdrop.jpg") - 1);
    // Cleaned text is ASCII: one byte per character.
    return cleaned(task.title).left(std::max<qsizetype>(0, room)) + tail;
}

// Appends to the full name, extension included: "a.mp4" and "poster" give "a.mp4.poster.jpg". The
// images therefore lie beside the video.
QString downloadArtworkPath(const QString& filePath, const QString& kind) {
    return filePath + u'.' + kind + QStringLiteral(".jpg");
}

// Fetches up to three images, then writes their paths to the task and the media record. The
// records may change or vanish while the images load, so they are read again afterwards.
QCoro::Task<void> NativeDownloadService::saveArtwork(DownloadTask task) {
    if (!artwork_ || !task.filePath) co_return;
    // Keeps the service alive across the awaits below, even if its owner lets go of it meanwhile.
    auto self = shared_from_this();
    // An episode prefers the poster of its show and falls back to its own.
    const std::optional<QString> posterRef =
        task.mediaType == QStringLiteral("episode") && task.showPosterUrl ? task.showPosterUrl : task.posterUrl;
    const std::optional<QString> backdropRef = task.backdropUrl;
    const std::optional<QString> thumbRef = task.thumbnailUrl;
    const QString posterKind = QStringLiteral("poster");
    const QString backdropKind = QStringLiteral("backdrop");
    const QString thumbKind = QStringLiteral("thumb");
    // The images load one after another, and a failed one yields nullopt without stopping the
    // next.
    const std::optional<QString> poster = co_await fetchArtwork(task, posterRef, posterKind);
    const std::optional<QString> backdrop = co_await fetchArtwork(task, backdropRef, backdropKind);
    const std::optional<QString> thumb = co_await fetchArtwork(task, thumbRef, thumbKind);
    if (!poster && !backdrop && !thumb) co_return;

    if (!disposed_ && db_ && db_->getMedia(task.id)) {
        // Changes a fresh copy of the stored task, because the task passed in dates from before
        // the downloads and could overwrite newer fields.
        if (const auto stored = db_->getTask(task.id)) {
            DownloadTask::Changes c;
            c.posterPath = poster;
            c.backdropPath = backdrop;
            c.thumbnailPath = thumb;
            const DownloadTask withPaths = stored->copyWith(c);
            co_await db_->saveTask(withPaths);
        }
        // Read once more, since saving the task was another point where a deletion could come in
        // between.
        const auto media = db_->getMedia(task.id);
        if (!disposed_ && media) {
            const DownloadedMedia withArtwork = media->withArtwork(poster, backdrop, thumb);
            co_await db_->saveMedia(withArtwork);
            co_return;
        }
    }
    // Deleted (or shut down) meanwhile: the images belong to nobody.
    for (const auto* path : {&poster, &backdrop, &thumb}) deleteFileQuietly(*path);
}

// Returns the path of the saved image, or nullopt when there is no reference, no address or an
// error. Errors end here, so artwork cannot make a finished download fail. The arguments are taken
// by value because they must survive the suspensions.
QCoro::Task<std::optional<QString>> NativeDownloadService::fetchArtwork(DownloadTask task,
                                                                        std::optional<QString> reference,
                                                                        QString kind) {
    if (!reference || reference->isEmpty() || disposed_) co_return std::nullopt;
    const QString path = downloadArtworkPath(*task.filePath, kind);
    try {
        const QString ref = *reference;
        // Turns the stored reference into a URL and the headers to send with it; no result means
        // that there is nothing to fetch.
        const std::optional<ArtworkFetch> where = co_await artwork_(task, ref);
        if (!where) co_return std::nullopt;
        HttpClientRequest request;
        request.url = QUrl(where->url);
        for (auto it = where->headers.cbegin(); it != where->headers.cend(); ++it)
            request.headers.set(it.key().toUtf8(), it.value().toUtf8());
        const HttpClientResponse response = co_await http_.send(std::move(request));
        QFile file(path);
        // A short write, such as on a full disk, counts as a failure, so that no truncated image
        // is recorded.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(response.body) != response.body.size())
            throw std::runtime_error("cannot write " + path.toStdString());
        co_return path;
    } catch (...) {
        // Clears away what a failed write left behind. If no file was created, remove() just
        // returns false.
        QFile::remove(path);
        qWarning().noquote() << QStringLiteral("[Downloads] Artwork skipped: ") +
                                    describeException(std::current_exception());
    }
    co_return std::nullopt;
}

}  // namespace tavro
