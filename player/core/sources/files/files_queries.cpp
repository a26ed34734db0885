/*
 * Turns the paths kept in the index into what playback needs: a full backend path, a MIME type and
 * subtitle streams. The functions keep no changing state and touch no disk; they work on the text
 * of paths alone. filesSidecarStreams ties the others together, cutting names with nameOf, stemOf
 * and extensionOf and joining each sidecar to its root with filesBackendPath.
 */
#include "player/core/sources/files/files_queries.h"

#include <QRegularExpression>

namespace tavro {

namespace files_names {

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// A dot at index 0 does not count, so ".srt" is its own stem and has no extension, while
// "Film.en.srt" gives "Film.en".
QString stemOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 1 ? name.left(dot) : name;
}

std::optional<QString> extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 1) return std::nullopt;
    return name.mid(dot + 1).toLower();
}

}  // namespace files_names

using namespace files_names;

QString filesBackendPath(const LibraryRoot& root, const QString& relativePath) {
    QString base = root.path;
    while (base.size() >= 2 && (base.endsWith(u'/') || base.endsWith(u'\\'))) base.chop(1);
    const QChar separator = base.contains(u'\\') && !base.contains(u'/') ? u'\\' : u'/';
    return base.endsWith(separator) ? base + relativePath : base + separator + relativePath;
}

QString filesMimeOf(const QString& path) {
    const QString name = nameOf(path);
    // Unlike extensionOf, a leading dot counts here, and a name without a dot ends as plain
    // "video/".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (ext == u"mkv") return QStringLiteral("video/x-matroska");
    if (ext == u"mp4" || ext == u"m4v") return QStringLiteral("video/mp4");
    if (ext == u"mov") return QStringLiteral("video/quicktime");
    if (ext == u"mpg" || ext == u"mpeg") return QStringLiteral("video/mpeg");
    if (ext == u"avi") return QStringLiteral("video/x-msvideo");
    if (ext == u"ts" || ext == u"mpegts") return QStringLiteral("video/mp2t");
    if (ext == u"webm") return QStringLiteral("video/webm");
    return QStringLiteral("video/") + ext;
}

std::vector<MediaStreamInfo> filesSidecarStreams(const LibraryRoot& root, const IndexedFile& file) {
    static const QRegularExpression language(QStringLiteral("^[A-Za-z]{2,3}$"));
    const QString videoStem = stemOf(nameOf(file.path));
    std::vector<MediaStreamInfo> streams;
    int i = 0;
    for (const QString& sidecar : file.sidecars) {
        const QString name = nameOf(sidecar);
        const QString stem = stemOf(name);
        std::optional<QString> lang;
        // Just the length of the video's stem is used, plus one for the dot. For "Film.mkv" and
        // "Film.forced.en.srt" the rest is "forced.en"; "forced" is too long to match, so "en" is
        // taken. The first part of two or three letters wins, whether or not it is a real language
        // code.
        if (videoStem.size() < stem.size()) {
            for (const QString& part : stem.mid(videoStem.size() + 1).split(u'.')) {
                if (language.match(part).hasMatch()) {
                    lang = part.toLower();
                    break;
                }
            }
        }
        MediaStreamInfo stream;
        // The number is the sidecar's position in the list, so an id changes when the order does.
        stream.id = QStringLiteral("sidecar-") + QString::number(i++);
        stream.kind = MediaStreamKind::subtitle;
        stream.codec = extensionOf(name);
        stream.language = lang;
        stream.title = name;
        stream.isDefault = false;
        stream.externalPath = filesBackendPath(root, sidecar);
        streams.push_back(std::move(stream));
    }
    return streams;
}

}  // namespace tavro
