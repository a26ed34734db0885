#pragma once

// The records of a file library index and their stored map forms. Every key
// is always written (null when a value is missing); times are integer
// milliseconds since the epoch, read back as instants in UTC. The maps are
// also the records of the index pages that paired devices exchange.
#include "player/domain/json_fields.h"
#include "player/domain/source_account_record.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace tavro {

// Milliseconds since the epoch, and back to an instant in UTC.
qint64 toEpochMs(const QDateTime& time);
QDateTime fromEpochMs(qint64 ms);

// A file name as the release-name parser read it. `path` is the full backend
// path the name was parsed from.
struct ParsedName {
    QString path;
    bool isEpisode = false;
    QString title;
    QString groupKey;
    std::optional<int> year;
    std::optional<int> season;
    std::optional<int> episode;
    std::optional<int> episodeEnd;

    // Raises JsonFormatError for a missing required key or a wrong type.
    static ParsedName fromMap(const Json& map);

    friend bool operator==(const ParsedName&, const ParsedName&) = default;
};

// One video file under a root.
struct IndexedFile {
    QString key;     // fileKeyOf(rootId, path)
    QString rootId;
    QString path;    // relative to the root's path, no leading "/"
    qint64 size = 0;
    QDateTime modified;
    QDateTime firstSeen;
    std::optional<ParsedName> parsed;
    std::vector<QString> sidecars;  // subtitle files beside it, relative to the root, sorted
    std::optional<FilesLibraryKind> parsedAs;

    // The stored form, as the JSON text the box keeps.
    QByteArray toJsonText() const;
    // The record of a text in the written form, read without building a
    // JSON tree; none for any other text (fromMap then reads it, or says
    // what is wrong with it).
    static std::optional<IndexedFile> fromJsonText(std::string_view text);
    Json toMap() const;
    static IndexedFile fromMap(const Json& map);

    friend bool operator==(const IndexedFile&, const IndexedFile&) = default;
};

// The match of one title group.
struct GroupMatch {
    QString groupKey;
    bool isShow = false;
    std::optional<qint64> tmdbId;  // none: looked up, nothing matched
    bool pinned = false;           // fixed by hand; never overwritten by matching
    QDateTime matchedAt;
    std::optional<qint64> pinRevision;  // update time (ms) of the shared pin it follows

    GroupMatch copyWith(bool newPinned, std::optional<qint64> newPinRevision) const {
        GroupMatch copy = *this;
        copy.pinned = newPinned;
        copy.pinRevision = newPinRevision;
        return copy;
    }

    Json toMap() const;
    static GroupMatch fromMap(const Json& map);

    friend bool operator==(const GroupMatch&, const GroupMatch&) = default;
};

struct MatchedMovie {
    qint64 tmdbId = 0;
    QString title;
    std::optional<int> year;
    std::optional<QString> overview;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::optional<int> runtimeMinutes;
    std::optional<QString> releaseDate;

    Json toMap() const;
    static MatchedMovie fromMap(const Json& map);

    friend bool operator==(const MatchedMovie&, const MatchedMovie&) = default;
};

struct MatchedEpisode {
    int season = 0;
    int episode = 0;
    std::optional<QString> title;
    std::optional<QString> overview;
    std::optional<QString> stillPath;
    std::optional<QString> airDate;
    std::optional<int> runtimeMinutes;

    Json toMap() const;
    static MatchedEpisode fromMap(const Json& map);

    friend bool operator==(const MatchedEpisode&, const MatchedEpisode&) = default;
};

struct MatchedSeason {
    int number = 0;
    std::vector<MatchedEpisode> episodes;

    friend bool operator==(const MatchedSeason&, const MatchedSeason&) = default;
};

struct MatchedShow {
    qint64 tmdbId = 0;
    QString title;
    std::optional<int> year;
    std::optional<QString> overview;
    std::optional<QString> posterPath;
    std::optional<QString> backdropPath;
    std::vector<MatchedSeason> seasons;  // in stored order

    const MatchedSeason* season(int number) const;
    // Replaces the season of that number, or adds it at the end.
    void setSeason(int number, std::vector<MatchedEpisode> episodes);

    // "seasonNumbers" is the seasons' numbers in order, "episodes" every
    // episode of every season in that order.
    Json toMap() const;
    // A missing "seasonNumbers" is an empty list; each listed season is
    // created first (in listed order), then each episode joins its season, a
    // season that is not listed being added at the end.
    static MatchedShow fromMap(const Json& map);

    friend bool operator==(const MatchedShow&, const MatchedShow&) = default;
};

}  // namespace tavro
