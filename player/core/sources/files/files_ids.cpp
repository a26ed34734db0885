/*
 * Builds the ids and sync keys of file-source items and parses ids back into their fields. The
 * builders join their inputs unchecked; the shape of an id is checked on the way back, where the
 * parsers answer nullopt to text that does not fit. syncKeyForFilesItem joins both halves: it
 * parses an item id and picks a key builder by the fields that came out set.
 */
#include "player/core/sources/files/files_ids.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/evp.h>

namespace tavro {

namespace {

// The first 16 hex digits of the SHA-256 of the text's UTF-8. A scan makes
// one per video, so the digest comes from OpenSSL (which uses the processor's
// SHA instructions where there are any); Qt's digest is the fallback.
QString sha256Prefix(const QString& text) {
    // Fetched on the first call and kept for the life of the process. A failed fetch leaves null,
    // so every later call takes the Qt path too.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!sha256 || EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &size, sha256, nullptr) != 1 ||
        size != 32)
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString out(16, Qt::Uninitialized);
    QChar* at = out.data();
    // Eight bytes make 16 digits, high half first as in toHex(): a byte 0xA7 gives "a7". Both
    // paths must agree, since the result ends up in stored ids.
    for (int i = 0; i < 8; ++i) {
        *at++ = QChar(hex[digest[i] >> 4]);
        *at++ = QChar(hex[digest[i] & 0xF]);
    }
    return out;
}

bool isLowerHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// ASCII digits only. Signs and spaces fail, though toInt() and toLongLong() would accept some of
// them.
bool allDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

bool isProvisionalBase(QStringView text) {
    if (text.size() != 17 || text[0] != u'p') return false;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (!isLowerHex(text[i])) return false;
    return true;
}

}  // namespace

std::optional<qint64> FilesId::tmdbId() const {
    if (!base || isProvisional()) return std::nullopt;
    bool ok = false;
    // A base of digits too long for a qint64 still parses as an id but has no TMDB id.
    qint64 id = base->toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString tmdbBase(qint64 tmdbId) { return QString::number(tmdbId); }

QString provisionalKey(const QString& groupKey) { return u'p' + sha256Prefix(groupKey); }

QString seasonId(const QString& base, int season) { return base + u'-' + QString::number(season); }

QString episodeId(const QString& base, int season, int episode) {
    return base + u'-' + QString::number(season) + u'-' + QString::number(episode);
}

QString unmatchedFileId(const QString& fileKey) { return u'f' + fileKey; }

QString folderId(const QString& rootId, const QString& relativePath) {
    return relativePath.isEmpty() ? u'd' + rootId : u'd' + rootId + u'/' + relativePath;
}

std::optional<FilesId> parseFilesId(const QString& text) {
    // The text after "f" is taken as it is, without a check for hexadecimal digits. A lone "f"
    // falls through and fails as a base.
    if (text.size() >= 2 && text.startsWith(u'f') && !text.contains(u'-')) return FilesId{.fileKey = text.mid(1)};
    const QStringList parts = text.split(u'-');
    if (parts.size() > 3) return std::nullopt;
    // split() returns at least one part even for empty text, so parts[0] exists; an empty base
    // then fails allDigits.
    const QString& base = parts[0];
    if (base.startsWith(u'p') ? !isProvisionalBase(base) : !allDigits(base)) return std::nullopt;
    FilesId id{.base = base};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!allDigits(parts[i])) return std::nullopt;
        // The digits may still overflow an int: "1399-99999999999" is no id.
        bool ok = false;
        int value = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
        (i == 1 ? id.season : id.episode) = value;
    }
    return id;
}

std::optional<std::pair<QString, QString>> parseFolderId(const QString& text) {
    if (text.size() < 2 || !text.startsWith(u'd')) return std::nullopt;
    const QString rest = text.mid(1);
    // The first slash ends the root id, so "dr1/a/b" gives ("r1", "a/b"), while "dr1/" and "dr1"
    // both give an empty path.
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) return std::pair{rest, QString()};
    if (slash == 0) return std::nullopt;
    return std::pair{rest.left(slash), rest.mid(slash + 1)};
}

QString unmatchedFileSyncKey(const QString& accountKey, const QString& fileKey) {
    return QStringLiteral("file:") + accountKey + u':' + fileKey;
}

QString tmdbMovieSyncKey(qint64 tmdbId) { return QStringLiteral("tmdb:movie:") + QString::number(tmdbId); }

QString tmdbEpisodeSyncKey(qint64 showTmdbId, int season, int episode) {
    return QStringLiteral("tmdb:ep:%1:%2:%3").arg(showTmdbId).arg(season).arg(episode);
}

std::optional<QString> syncKeyForFilesItem(const QString& accountKey, const QString& itemId, bool isShow) {
    const auto id = parseFilesId(itemId);
    if (!id) return std::nullopt;
    if (id->fileKey) return unmatchedFileSyncKey(accountKey, *id->fileKey);
    const auto tmdbId = id->tmdbId();
    if (!tmdbId) return std::nullopt;
    if (!isShow) return tmdbMovieSyncKey(*tmdbId);
    // A series or season id has no sync key of its own: "1399-2" ends in nullopt, "1399-2-5" in
    // "tmdb:ep:1399:2:5".
    if (id->season && id->episode) return tmdbEpisodeSyncKey(*tmdbId, *id->season, *id->episode);
    return std::nullopt;
}

QString fileKeyOf(const QString& rootId, const QString& relativePath) {
    return sha256Prefix(rootId + u'/' + relativePath);
}

}  // namespace tavro
