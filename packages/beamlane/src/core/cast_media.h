#pragma once

// The records a cast session is asked to play, and the body the HTTP/1.0
// file server serves with byte ranges.
#include "player/foundation/http/validators.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace beamlane {

enum class CastMediaType { hls, mp4, mkv, mpegTs };

// "hls", "mp4", "mkv", "mpegTs".
QString name(CastMediaType type);
// "CastMediaType.hls" and so on.
QString toString(CastMediaType type);

struct CastSubtitle {
    QString url;  // http(s) URL, or "file://" and a local path
    std::optional<QString> label;
    std::optional<QString> language;

    bool operator==(const CastSubtitle&) const = default;
};

struct CastMedia {
    QString url;
    CastMediaType type = CastMediaType::mp4;
    std::optional<QString> title;
    std::chrono::milliseconds startPosition{0};
    QList<CastSubtitle> subtitles;  // in the order the receiver numbers them

    bool operator==(const CastMedia&) const = default;
};

// The bytes of one range of a MediaSource, piece by piece.
class MediaSourceReader {
public:
    virtual ~MediaSourceReader() = default;
    // The next piece, or an empty array at the end. May throw when the
    // underlying read fails.
    virtual QCoro::Task<QByteArray> next() = 0;
};

// A body with a known size and type whose ranges can be read.
struct MediaSource {
    qint64 size = 0;
    QString mimeType;
    // What tells one version of the body from another (ETag and
    // Last-Modified), when known.
    std::optional<tavro::FileValidators> validators;
    // Opens the bytes from `start` (inclusive) to `end` (exclusive).
    std::function<std::unique_ptr<MediaSourceReader>(qint64 start, qint64 end)> open;

    // "MediaSource(video/mp4, 1000 bytes)".
    QString toString() const;

    // A source over a local file, read in pieces of `pieceBytes`. The file is
    // opened by each reader; a missing file makes next() throw.
    static MediaSource forFile(const QString& path, const QString& mimeType, qint64 pieceBytes = 256 * 1024);
};

}  // namespace beamlane
