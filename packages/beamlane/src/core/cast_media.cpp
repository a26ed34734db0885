/*
 * Turns a local file into a body whose byte ranges can be read piece by piece, and gives media
 * types their printable names. forFile() takes the size and validators once, when the source is
 * made. The open function it stores makes a separate reader for each range, so readers share no
 * file position.
 */
#include "packages/beamlane/src/core/cast_media.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <stdexcept>

namespace beamlane {

QString name(CastMediaType type) {
    switch (type) {
    case CastMediaType::hls: return QStringLiteral("hls");
    case CastMediaType::mp4: return QStringLiteral("mp4");
    case CastMediaType::mkv: return QStringLiteral("mkv");
    case CastMediaType::mpegTs: return QStringLiteral("mpegTs");
    }
    return {};
}

QString toString(CastMediaType type) { return QStringLiteral("CastMediaType.") + name(type); }

QString MediaSource::toString() const {
    return QStringLiteral("MediaSource(%1, %2 bytes)").arg(mimeType).arg(size);
}

namespace {

class FileRangeReader final : public MediaSourceReader {
public:
    FileRangeReader(QString path, qint64 start, qint64 end, qint64 pieceBytes)
        : file_(path), position_(start), end_(end), pieceBytes_(pieceBytes) {}

    QCoro::Task<QByteArray> next() override {
        if (position_ >= end_) co_return QByteArray();
        // Opening waits for the first next(), after the check for an empty range, so an empty
        // range never touches the file.
        if (!file_.isOpen()) {
            if (!file_.open(QIODevice::ReadOnly) || !file_.seek(position_))
                throw std::runtime_error("cannot read " + file_.fileName().toStdString());
        }
        // A 300 KiB range in 256 KiB pieces asks for 262144 bytes, then for the remaining 45056.
        QByteArray piece = file_.read(std::min(pieceBytes_, end_ - position_));
        // A file that shrank under the reader ends the range early rather than
        // padding it: the receiver sees a short body.
        if (piece.isEmpty()) {
            // Marks the range as finished, so a call after the throw returns the empty end marker
            // instead of reading again.
            position_ = end_;
            throw std::runtime_error("file ended before the requested range");
        }
        position_ += piece.size();
        co_return piece;
    }

private:
    QFile file_;
    qint64 position_;
    qint64 end_;
    qint64 pieceBytes_;
};

}  // namespace

MediaSource MediaSource::forFile(const QString& path, const QString& mimeType, qint64 pieceBytes) {
    MediaSource source;
    source.size = QFileInfo(path).size();
    source.mimeType = mimeType;
    // If stat fails, the QFileInfo size stands and the validators stay unset.
    if (struct stat info {}; ::stat(QFile::encodeName(path).constData(), &info) == 0) {
        source.size = info.st_size;
        source.validators = tavro::fileValidators(
            std::uint64_t(info.st_size), std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            QDateTime::currentSecsSinceEpoch());
    }
    source.open = [path, pieceBytes](qint64 start, qint64 end) -> std::unique_ptr<MediaSourceReader> {
        return std::make_unique<FileRangeReader>(path, start, end, pieceBytes);
    };
    return source;
}

}  // namespace beamlane
