#pragma once

// Reading and rewriting HLS playlists (RFC 8216). Works on text the caller
// fetched and decoded, with the URL it finally came from as the base for
// relative references. Stateless; unreadable parts are skipped or read as
// empty.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace beamlane {

struct HlsMediaSegment {
    QString url;
    double duration = 0;
    std::optional<qint64> byteRangeLength;
    std::optional<qint64> byteRangeOffset;  // present exactly with the length

    // "bytes=a-b" for a byte-range segment, else none.
    std::optional<QByteArray> rangeHeader() const;
    bool operator==(const HlsMediaSegment&) const = default;
};

struct HlsVariantStream {
    QString url;
    qint64 bandwidth = 0;
    std::optional<QString> audioGroup;
    std::optional<QString> codecs;
    std::optional<QString> resolution;
    bool operator==(const HlsVariantStream&) const = default;
};

struct HlsSegmentEntry {
    double duration = 0;
    QString url;
    bool operator==(const HlsSegmentEntry&) const = default;
};

struct HlsVariantEntry {
    std::optional<QString> audioGroup;
    qint64 bandwidth = 0;
    QString url;
    bool operator==(const HlsVariantEntry&) const = default;
};

struct HlsAudioRendition {
    QString groupId;
    bool isDefault = false;
    QString name;
    std::optional<QString> uri;
    bool operator==(const HlsAudioRendition&) const = default;
};

// A rewritten playlist (UTF-8) and the absolute URLs it placed after
// "?url=", in the order written. When it would have run past
// kMaxRewrittenPlaylistBytes it is not made: tooLarge, with no text and no
// URLs.
struct HlsRewrite {
    QByteArray text;
    QStringList placedUrls;
    bool tooLarge = false;
};

// The most a playlist read whole may hold, in bytes and in lines; a larger
// one is refused before it is parsed (real ones, a day of one-second
// segments included, stay far below).
inline constexpr qint64 kMaxPlaylistBytes = 4 * 1024 * 1024;
inline constexpr qsizetype kMaxPlaylistLines = 200'000;
// What rewriting one playlist may come to: each URI grows by the proxy's
// prefix and its own escaping.
inline constexpr qsizetype kMaxRewrittenPlaylistBytes = 24 * 1024 * 1024;

// Attribute name to value, in the order first seen.
using HlsAttributes = QList<std::pair<QString, QString>>;

namespace HlsParser {

// Why a playlist is refused ("<n> lines, more than …"), or none when it
// is within kMaxPlaylistLines.
std::optional<QString> refusalOf(const QString& playlist);

bool isMasterPlaylist(const QString& playlist);
bool isCompletePlaylist(const QString& playlist);
bool hasInitializationSection(const QString& playlist);
bool isEncrypted(const QString& playlist);
// Milliseconds of a complete playlist whose durations add up to more than
// zero, else none. Throws std::runtime_error when the sum is not finite.
std::optional<qint64> totalDuration(const QString& playlist);

// Every URI line of a media playlist (duration 0 without its #EXTINF); of
// a master playlist, only those after #EXTINF.
QList<HlsMediaSegment> extractMediaSegments(const QString& playlist, const QString& base);
QList<HlsSegmentEntry> extractSegments(const QString& playlist, const QString& base);
// Highest bandwidth first; equal bandwidths keep playlist order.
QList<HlsVariantStream> extractVariantStreams(const QString& playlist, const QString& base);
QList<HlsVariantEntry> extractVariants(const QString& playlist, const QString& base);
QList<HlsAudioRendition> extractAudioRenditions(const QString& playlist, const QString& base);

HlsAttributes parseAttributeList(const QString& text);
std::optional<QString> attribute(const HlsAttributes& attributes, const QString& name);
QString resolveUrl(const QString& reference, const QString& base);

// Points every URI of the playlist back at the proxy's stream route of
// `token`: segments (every URI line of a media playlist, #EXTINF or not) as
// "/stream/{token}/seg{n}.{ext}?url=…", the URI lines of a master playlist
// and URI attributes as "/stream/{token}?url=…".
HlsRewrite rewritePlaylist(const QString& playlist, const QString& base, const QString& proxyBase,
                           const QString& token);

// Percent-encoding as a URI component: all but letters, digits and
// -_.!~*'() escaped, UTF-8 bytes, upper-case hex.
QString encodeUriComponent(const QString& text);
QString buildProxyUrl(const QString& proxyBase, const QString& token, const QString& url);
QString segmentExtension(const QString& url, bool initializationSeen);

}  // namespace HlsParser

}  // namespace beamlane
