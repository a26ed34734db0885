#include "packages/beamlane/src/core/hls_parser.h"

#include <QRegularExpression>
#include <QStringTokenizer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace beamlane {

std::optional<QByteArray> HlsMediaSegment::rangeHeader() const {
    if (!byteRangeLength || !byteRangeOffset) return std::nullopt;
    return "bytes=" + QByteArray::number(*byteRangeOffset) + '-' +
           QByteArray::number(*byteRangeOffset + *byteRangeLength - 1);
}

namespace HlsParser {

namespace {

QStringList trimmedLines(const QString& playlist) {
    QStringList lines = playlist.split(u'\n');
    for (QString& line : lines) line = line.trimmed();
    return lines;
}

bool isUriLine(const QString& trimmed) {
    return !trimmed.isEmpty() && !trimmed.startsWith(u'#');
}

double readDuration(const QString& afterTag) {
    bool ok = false;
    const double value = afterTag.split(u',').first().trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

std::optional<qint64> readWhole(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

HlsAttributes attributesAfterColon(const QString& line) {
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) return {};
    return parseAttributeList(line.mid(colon + 1));
}

const QRegularExpression& uriAttributePattern() {
    static const QRegularExpression pattern(QStringLiteral(R"re((?<=[:,])URI="([^"]*)")re"));
    return pattern;
}

// The line with its first URI attribute pointed at the proxy, when it names
// an http(s) resource.
QString rewriteUriAttribute(const QString& line, const QString& base, const QString& proxyBase, const QString& token,
                            QStringList& placed) {
    const auto match = uriAttributePattern().match(line);
    if (!match.hasMatch()) return line;
    const QString resolved = resolveUrl(match.captured(1), base);
    const QUrl url(resolved, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return line;
    placed.append(resolved);
    return line.left(match.capturedStart(0)) + QStringLiteral("URI=\"") + buildProxyUrl(proxyBase, token, resolved) +
           u'"' + line.mid(match.capturedEnd(0));
}

const QStringList& uriBearingTags() {
    static const QStringList tags = {
        QStringLiteral("#EXT-X-KEY:"),          QStringLiteral("#EXT-X-MAP:"),
        QStringLiteral("#EXT-X-MEDIA:"),        QStringLiteral("#EXT-X-I-FRAME-STREAM-INF:"),
        QStringLiteral("#EXT-X-SESSION-KEY:"),  QStringLiteral("#EXT-X-SESSION-DATA:"),
        QStringLiteral("#EXT-X-PART:"),         QStringLiteral("#EXT-X-PRELOAD-HINT:"),
        QStringLiteral("#EXT-X-RENDITION-REPORT:"),
    };
    return tags;
}

}  // namespace

std::optional<QString> refusalOf(const QString& playlist) {
    const qsizetype lines = playlist.count(u'\n') + 1;
    if (lines <= kMaxPlaylistLines) return std::nullopt;
    return QStringLiteral("%1 lines, more than %2").arg(lines).arg(kMaxPlaylistLines);
}

bool isMasterPlaylist(const QString& playlist) {
    return playlist.contains(QStringLiteral("#EXT-X-STREAM-INF")) ||
           playlist.contains(QStringLiteral("#EXT-X-I-FRAME-STREAM-INF"));
}

bool isCompletePlaylist(const QString& playlist) { return playlist.contains(QStringLiteral("#EXT-X-ENDLIST")); }

bool hasInitializationSection(const QString& playlist) { return playlist.contains(QStringLiteral("#EXT-X-MAP:")); }

bool isEncrypted(const QString& playlist) {
    for (const QString& line : trimmedLines(playlist)) {
        if (!line.startsWith(QStringLiteral("#EXT-X-KEY:"))) continue;
        const auto method = attribute(attributesAfterColon(line), QStringLiteral("METHOD"));
        if (method && *method != QLatin1String("NONE")) return true;
    }
    return false;
}

std::optional<qint64> totalDuration(const QString& playlist) {
    if (!isCompletePlaylist(playlist)) return std::nullopt;
    double sum = 0;
    for (const QString& line : trimmedLines(playlist)) {
        if (line.startsWith(QStringLiteral("#EXTINF:"))) sum += readDuration(line.mid(8));
    }
    if (!std::isfinite(sum)) throw std::runtime_error("playlist durations do not add up to a finite sum");
    if (sum <= 0) return std::nullopt;
    return qint64(std::round(sum * 1000.0));
}

QList<HlsMediaSegment> extractMediaSegments(const QString& playlist, const QString& base) {
    // As the rewriter reads it: in a media playlist every URI line is a
    // segment, of no known duration without its #EXTINF; in a master
    // playlist only those after #EXTINF are.
    const bool mediaPlaylist = !isMasterPlaylist(playlist);
    QList<HlsMediaSegment> segments;
    double pendingDuration = 0;
    bool seenDuration = false;
    std::optional<qint64> pendingLength;
    std::optional<qint64> pendingOffset;
    qint64 nextOffset = 0;
    std::optional<QString> lastRangeUrl;
    for (const QString& line : trimmedLines(playlist)) {
        if (line.isEmpty()) continue;
        if (line.startsWith(QStringLiteral("#EXTINF:"))) {
            pendingDuration = readDuration(line.mid(8));
            seenDuration = true;
        } else if (line.startsWith(QStringLiteral("#EXT-X-BYTERANGE:"))) {
            const QString value = line.mid(17).trimmed();
            const qsizetype at = value.indexOf(u'@');
            pendingLength = readWhole(at < 0 ? value : value.left(at));
            pendingOffset = at < 0 ? std::nullopt : readWhole(value.mid(at + 1));
        } else if (line.startsWith(u'#')) {
            continue;
        } else {
            if (seenDuration || mediaPlaylist) {
                HlsMediaSegment segment;
                segment.url = resolveUrl(line, base);
                segment.duration = pendingDuration;
                if (pendingLength) {
                    const qint64 start = pendingOffset ? *pendingOffset
                                         : (lastRangeUrl && *lastRangeUrl == segment.url) ? nextOffset
                                                                                          : 0;
                    segment.byteRangeLength = pendingLength;
                    segment.byteRangeOffset = start;
                    nextOffset = start + *pendingLength;
                    lastRangeUrl = segment.url;
                }
                segments.append(segment);
            }
            pendingDuration = 0;
            seenDuration = false;
            pendingLength.reset();
            pendingOffset.reset();
        }
    }
    return segments;
}

QList<HlsSegmentEntry> extractSegments(const QString& playlist, const QString& base) {
    QList<HlsSegmentEntry> entries;
    for (const HlsMediaSegment& segment : extractMediaSegments(playlist, base))
        entries.append({segment.duration, segment.url});
    return entries;
}

QList<HlsVariantStream> extractVariantStreams(const QString& playlist, const QString& base) {
    const QStringList lines = trimmedLines(playlist);
    QList<HlsVariantStream> variants;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QStringLiteral("#EXT-X-STREAM-INF:"))) continue;
        const HlsAttributes attributes = attributesAfterColon(lines[i]);
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            if (!isUriLine(lines[j])) continue;
            HlsVariantStream variant;
            variant.url = resolveUrl(lines[j], base);
            variant.bandwidth = readWhole(attribute(attributes, QStringLiteral("BANDWIDTH")).value_or(QString()))
                                    .value_or(0);
            variant.audioGroup = attribute(attributes, QStringLiteral("AUDIO"));
            variant.codecs = attribute(attributes, QStringLiteral("CODECS"));
            variant.resolution = attribute(attributes, QStringLiteral("RESOLUTION"));
            variants.append(variant);
            break;
        }
    }
    std::stable_sort(variants.begin(), variants.end(),
                     [](const HlsVariantStream& a, const HlsVariantStream& b) { return a.bandwidth > b.bandwidth; });
    return variants;
}

QList<HlsVariantEntry> extractVariants(const QString& playlist, const QString& base) {
    QList<HlsVariantEntry> entries;
    for (const HlsVariantStream& v : extractVariantStreams(playlist, base))
        entries.append({v.audioGroup, v.bandwidth, v.url});
    return entries;
}

QList<HlsAudioRendition> extractAudioRenditions(const QString& playlist, const QString& base) {
    QList<HlsAudioRendition> renditions;
    for (const QString& line : trimmedLines(playlist)) {
        if (!line.startsWith(QStringLiteral("#EXT-X-MEDIA:"))) continue;
        const HlsAttributes attributes = attributesAfterColon(line);
        if (attribute(attributes, QStringLiteral("TYPE")) != QStringLiteral("AUDIO")) continue;
        HlsAudioRendition rendition;
        rendition.groupId = attribute(attributes, QStringLiteral("GROUP-ID")).value_or(QString());
        rendition.name = attribute(attributes, QStringLiteral("NAME")).value_or(QString());
        rendition.isDefault = attribute(attributes, QStringLiteral("DEFAULT")) == QStringLiteral("YES");
        if (const auto uri = attribute(attributes, QStringLiteral("URI"))) rendition.uri = resolveUrl(*uri, base);
        renditions.append(rendition);
    }
    return renditions;
}

HlsAttributes parseAttributeList(const QString& text) {
    HlsAttributes attributes;
    qsizetype p = 0;
    while (p < text.size()) {
        const qsizetype equals = text.indexOf(u'=', p);
        if (equals < 0) break;
        const QString name = text.mid(p, equals - p).trimmed();
        QString value;
        if (equals + 1 < text.size() && text[equals + 1] == u'"') {
            const qsizetype close = text.indexOf(u'"', equals + 2);
            if (close < 0) {
                value = text.mid(equals + 2);
                p = text.size();
            } else {
                value = text.mid(equals + 2, close - equals - 2);
                const qsizetype comma = text.indexOf(u',', close + 1);
                p = comma < 0 ? text.size() : comma + 1;
            }
        } else {
            const qsizetype comma = text.indexOf(u',', equals + 1);
            value = text.mid(equals + 1, comma < 0 ? -1 : comma - equals - 1).trimmed();
            p = comma < 0 ? text.size() : comma + 1;
        }
        if (!name.isEmpty() && !attribute(attributes, name)) attributes.append({name, value});
    }
    return attributes;
}

std::optional<QString> attribute(const HlsAttributes& attributes, const QString& name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    return std::nullopt;
}

QString resolveUrl(const QString& reference, const QString& base) {
    if (reference.startsWith(QStringLiteral("http://")) || reference.startsWith(QStringLiteral("https://")))
        return reference;
    const QUrl baseUrl(base, QUrl::StrictMode);
    const QUrl ref(reference, QUrl::StrictMode);
    if (!baseUrl.isValid() || !ref.isValid()) return reference;
    return baseUrl.resolved(ref).toString(QUrl::FullyEncoded);
}

QString encodeUriComponent(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = uchar(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
                           c == '(' || c == ')';
        if (plain) {
            out += QChar(c);
        } else {
            out += u'%';
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 0x0F]);
        }
    }
    return out;
}

QString buildProxyUrl(const QString& proxyBase, const QString& token, const QString& url) {
    return proxyBase + QStringLiteral("/stream/") + token + QStringLiteral("?url=") + encodeUriComponent(url);
}

QString segmentExtension(const QString& url, bool initializationSeen) {
    static const QStringList known = {"ts",  "m4s", "mp4",    "m4v",  "m4a",  "aac",  "ac3",
                                      "ec3", "mp3", "vtt",    "webvtt", "cmfv", "cmfa", "cmft"};
    const QUrl parsed(url, QUrl::StrictMode);
    const QString path = parsed.isValid() ? parsed.path() : url;
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) {
        const QString extension = name.mid(dot + 1).toLower();
        if (known.contains(extension)) return extension;
    }
    return initializationSeen ? QStringLiteral("m4s") : QStringLiteral("ts");
}

HlsRewrite rewritePlaylist(const QString& playlist, const QString& base, const QString& proxyBase,
                           const QString& token) {
    HlsRewrite result;
    // In a media playlist every URI line is a media segment, with or without
    // its #EXTINF; in a master playlist URI lines name playlists.
    const bool mediaPlaylist = !isMasterPlaylist(playlist);
    bool segmentPending = false;
    bool initializationSeen = false;
    int segmentNumber = 0;
    // Lines are read in place and written to one UTF-8 text: a playlist of
    // millions of short lines costs no string per line, and the answer is
    // not copied again to go out.
    QByteArray out;
    out.reserve(std::min<qsizetype>(playlist.size() * 2, kMaxRewrittenPlaylistBytes));
    const QByteArray segmentPrefix = (proxyBase + QStringLiteral("/stream/") + token + QStringLiteral("/seg")).toUtf8();
    bool firstLine = true;
    for (const QStringView line : QStringTokenizer(playlist, u'\n')) {
        if (!firstLine) out += '\n';
        firstLine = false;
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            out += line.toUtf8();
        } else if (!trimmed.startsWith(u'#')) {
            const QString resolved = resolveUrl(trimmed.toString(), base);
            if (segmentPending || mediaPlaylist) {
                ++segmentNumber;
                out += segmentPrefix;
                out += QByteArray::number(segmentNumber);
                out += '.';
                out += segmentExtension(resolved, initializationSeen).toUtf8();
                out += "?url=";
                out += encodeUriComponent(resolved).toLatin1();
            } else {
                out += buildProxyUrl(proxyBase, token, resolved).toUtf8();
            }
            result.placedUrls.append(resolved);
            segmentPending = false;
        } else {
            if (trimmed.startsWith(QStringLiteral("#EXTINF:"))) {
                segmentPending = true;
            } else if (trimmed.startsWith(QStringLiteral("#EXT-X-MAP:"))) {
                initializationSeen = true;
            } else if (trimmed.startsWith(QStringLiteral("#EXT-X-STREAM-INF:"))) {
                segmentPending = false;
            }
            const bool bearsUri = std::any_of(uriBearingTags().begin(), uriBearingTags().end(),
                                              [&](const QString& tag) { return trimmed.startsWith(tag); });
            if (bearsUri)
                out += rewriteUriAttribute(line.toString(), base, proxyBase, token, result.placedUrls).toUtf8();
            else
                out += line.toUtf8();
        }
        if (out.size() > kMaxRewrittenPlaylistBytes) return HlsRewrite{{}, {}, true};
    }
    result.text = std::move(out);
    return result;
}

}  // namespace HlsParser

}  // namespace beamlane
