#pragma once

// Item ids of file sources. A title's base is its TMDB id in decimal or,
// while its name group has no match, "p" and 16 lower-case hexadecimal
// digits of the group key's SHA-256. Films and series are the base, seasons
// "<base>-<season>", episodes "<base>-<season>-<episode>", unmatched videos
// "f<file key>", folders "d<root id>" or "d<root id>/<relative path>". The
// item's kind travels beside the id, never inside it.
#include <QString>

#include <optional>
#include <utility>

namespace tavro {

struct FilesId {
    std::optional<QString> base;
    std::optional<int> season;
    std::optional<int> episode;
    std::optional<QString> fileKey;

    bool isProvisional() const { return base && base->startsWith(u'p'); }
    // The base as a TMDB id; none for a provisional base or a file id.
    std::optional<qint64> tmdbId() const;

    friend bool operator==(const FilesId&, const FilesId&) = default;
};

QString tmdbBase(qint64 tmdbId);
// "p" and the first 16 lower-case hexadecimal digits of SHA-256(group key).
QString provisionalKey(const QString& groupKey);
inline QString movieId(const QString& base) { return base; }
QString seasonId(const QString& base, int season);
QString episodeId(const QString& base, int season, int episode);
QString unmatchedFileId(const QString& fileKey);
// "d<root id>", with "/<relative path>" unless the path is empty.
QString folderId(const QString& rootId, const QString& relativePath);

std::optional<FilesId> parseFilesId(const QString& text);
// (root id, relative path); the path is empty for the root itself.
std::optional<std::pair<QString, QString>> parseFolderId(const QString& text);

// Sync keys of file-source items, under which paired devices share watch
// state: "file:<account>:<file key>", "tmdb:movie:<id>" and
// "tmdb:ep:<show id>:<season>:<episode>".
QString unmatchedFileSyncKey(const QString& accountKey, const QString& fileKey);
QString tmdbMovieSyncKey(qint64 tmdbId);
QString tmdbEpisodeSyncKey(qint64 showTmdbId, int season, int episode);
// `isShow` is true for items of a series. None for an id that does not parse
// or has a provisional base.
std::optional<QString> syncKeyForFilesItem(const QString& accountKey, const QString& itemId, bool isShow);

// The file key: the first 16 lower-case hexadecimal digits of SHA-256 of
// "<root id>/<relative path>".
QString fileKeyOf(const QString& rootId, const QString& relativePath);

}  // namespace tavro
