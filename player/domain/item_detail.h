#pragma once

// The records in which sources answer about items: references, list-level
// summaries, full details, and the playable versions with their streams.
#include "player/domain/enum_names.h"
#include "player/domain/source_id.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tavro {

// Stored by name (cached records, download records).
enum class ItemKind { movie, show, season, episode, video, folder };
TAVRO_ENUM_NAMES(ItemKind, "movie", "show", "season", "episode", "video", "folder");

enum class DetailKind { movie, show, season, episode };
TAVRO_ENUM_NAMES(DetailKind, "movie", "show", "season", "episode");

// The detail kind of the same name; none for video and folder.
std::optional<DetailKind> detailKindOf(ItemKind kind);

// The identity of one item of one source.
struct ItemRef {
    SourceId sourceId;
    ItemKind kind = ItemKind::movie;
    QString id;  // JSON key "externalId"

    // "ItemRef(<source id>, <kind>, <id>)"
    QString toString() const;

    friend bool operator==(const ItemRef&, const ItemRef&) = default;
};

inline size_t qHash(const ItemRef& r, size_t seed = 0) noexcept {
    return qHashMulti(seed, r.sourceId, static_cast<int>(r.kind), r.id);
}

// An opaque reference to one image of a source.
struct ArtworkRef {
    QString value;
    friend bool operator==(const ArtworkRef&, const ArtworkRef&) = default;
};

inline size_t qHash(const ArtworkRef& a, size_t seed = 0) noexcept {
    return qHash(a.value, seed);
}

// Ids in public film and series databases.
struct ExternalIds {
    std::optional<QString> tmdb;
    std::optional<QString> tvdb;
    std::optional<QString> imdb;

    // All three absent counts as no external ids.
    bool isEmpty() const { return !tmdb && !tvdb && !imdb; }

    friend bool operator==(const ExternalIds&, const ExternalIds&) = default;
};

struct UserState {
    bool watched = false;
    std::optional<int> progressSeconds;
    std::optional<int> unwatchedCount;

    friend bool operator==(const UserState&, const UserState&) = default;
};

struct Person {
    QString name;
    std::optional<QString> role;
    std::optional<ArtworkRef> photo;

    friend bool operator==(const Person&, const Person&) = default;
};

// The list-level record of an item.
struct ItemSummary {
    ItemRef ref;
    QString title;
    ExternalIds externalIds;
    std::optional<ItemRef> showRef;
    std::optional<QString> subtitle;
    std::optional<QString> showTitle;
    std::optional<int> year;
    std::optional<ArtworkRef> poster;
    std::optional<ArtworkRef> backdrop;
    std::optional<int> durationSeconds;
    UserState userState;
    std::optional<int> childCount;
    std::optional<int> index;
    std::optional<int> parentIndex;
    std::optional<QString> overview;
    std::optional<QString> airDate;
    std::optional<QString> defaultVersionId;
    std::optional<QString> sortTitle;
    std::optional<QDateTime> addedAt;
    std::optional<QDateTime> lastPlayedAt;

    friend bool operator==(const ItemSummary&, const ItemSummary&) = default;
};

enum class MediaStreamKind { audio, subtitle };
TAVRO_ENUM_NAMES(MediaStreamKind, "audio", "subtitle");

// One audio or subtitle stream of a version.
struct MediaStreamInfo {
    QString id;
    MediaStreamKind kind = MediaStreamKind::audio;
    std::optional<QString> codec;
    std::optional<QString> language;
    std::optional<QString> title;
    bool isDefault = false;
    std::optional<QString> externalPath;

    friend bool operator==(const MediaStreamInfo&, const MediaStreamInfo&) = default;
};

// One playable file of an item.
struct MediaVersion {
    QString id;
    std::optional<QString> container;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<int> height;
    std::optional<qint64> bitrateKbps;
    std::optional<int> durationSeconds;
    std::optional<QString> streamPath;
    std::vector<MediaStreamInfo> streams;
    std::optional<qint64> sizeBytes;
    std::optional<QString> hdrFormat;
    std::optional<bool> directPlaySupported;

    friend bool operator==(const MediaVersion&, const MediaVersion&) = default;
};

// The full record of an item.
struct ItemDetail {
    ItemSummary summary;
    std::optional<QString> overview;
    std::vector<QString> genres;
    std::vector<QString> people;
    std::optional<QString> studio;
    std::vector<QString> tags;
    std::optional<double> rating;
    std::vector<MediaVersion> versions;
    std::vector<Person> cast;
    std::optional<QString> trailerUrl;
    std::optional<QString> contentRating;
    bool isFavorite = false;
    std::optional<ItemRef> show;
    std::optional<ItemRef> season;
    std::optional<ArtworkRef> showBackdrop;
    std::optional<ArtworkRef> showPoster;

    friend bool operator==(const ItemDetail&, const ItemDetail&) = default;
};

// "S<season> · E<episode>"; none when either number is absent.
std::optional<QString> episodeSubtitle(std::optional<int> season, std::optional<int> episode);

// For an episode: its show title and subtitle, those present, joined by " · ";
// none for other kinds and when nothing is present.
std::optional<QString> showEpisodeCaption(const ItemSummary& item);

// "YYYY-MM-DD" from the value's own calendar fields.
QString isoDate(const QDateTime& date);

}  // namespace tavro

template <>
struct std::hash<tavro::ItemRef> {
    std::size_t operator()(const tavro::ItemRef& r) const noexcept { return tavro::qHash(r); }
};
