#pragma once

// The one interface every source kind implements, the optional facets reached
// through `as<T>()`, and the capability and connection vocabularies.
#include "player/domain/download_plan.h"
#include "player/domain/enum_names.h"
#include "player/domain/item_detail.h"
#include "player/domain/library.h"
#include "player/domain/media_segment.h"
#include "player/domain/media_track.h"
#include "player/domain/page.h"
#include "player/domain/playback_sequence.h"
#include "player/domain/source_account_record.h"
#include "player/domain/source_exception.h"
#include "player/domain/user_settings.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>

#include <chrono>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tavro {

// Declaration order is fixed; sets of capabilities are unordered.
enum class SourceCapability {
    progressReporting,
    progressSync,
    watchedState,
    searchable,
    continueWatching,
    skipSegments,
    downloadable,
    castable,
    similar,
    favorites,
    nextUp,
    recentlyAdded,
    trending,
    collections,
    calendar,
    savedFilters,
    unwatchedListing,
    favoritesListing,
    mediaInfo,
    remoteTargets,
    matchEditing,
};
TAVRO_ENUM_NAMES(SourceCapability, "progressReporting", "progressSync", "watchedState", "searchable",
                 "continueWatching", "skipSegments", "downloadable", "castable", "similar", "favorites", "nextUp",
                 "recentlyAdded", "trending", "collections", "calendar", "savedFilters", "unwatchedListing",
                 "favoritesListing", "mediaInfo", "remoteTargets", "matchEditing");

inline size_t qHash(SourceCapability c, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(c), seed);
}
using SourceCapabilities = QSet<SourceCapability>;

// The constant capability set of the own server, Jellyfin, Plex and Stash
// sources. File sources build theirs on every read (filesCapabilities).
SourceCapabilities constantCapabilities(SourceKind kind);
// Downloadable only while downloads are allowed for the file account.
SourceCapabilities filesCapabilities(bool downloadsAllowed);

// Declaration order: remote comes before relay. local, remote and relay all
// count as online.
enum class SourceConnectionStatus { connecting, local, remote, relay, unreachable };
TAVRO_ENUM_NAMES(SourceConnectionStatus, "connecting", "local", "remote", "relay", "unreachable");

inline bool isOnline(SourceConnectionStatus s) {
    return s == SourceConnectionStatus::local || s == SourceConnectionStatus::remote ||
           s == SourceConnectionStatus::relay;
}

enum class ConnectionCheckResult { completed, stopRetrying };
TAVRO_ENUM_NAMES(ConnectionCheckResult, "completed", "stopRetrying");

// A read-only listenable of a source's connection status; it starts at
// connecting. The connection holder owns it and sets the value.
class SourceStatusNotifier : public QObject {
    Q_OBJECT
public:
    explicit SourceStatusNotifier(QObject* parent = nullptr) : QObject(parent) {}

    SourceConnectionStatus value() const { return m_value; }
    void setValue(SourceConnectionStatus value);

Q_SIGNALS:
    void changed(tavro::SourceConnectionStatus value);

private:
    SourceConnectionStatus m_value = SourceConnectionStatus::connecting;
};

struct MediaFilter;
// The device roster of one own server; its client defines it.
class RemoteRoster;

class MediaSource {
public:
    virtual ~MediaSource() = default;

    virtual const Source& source() const = 0;
    SourceId id() const { return source().id(); }
    SourceKind kind() const { return source().account.kind; }

    virtual SourceCapabilities capabilities() const = 0;
    virtual const SourceStatusNotifier& statusListenable() const = 0;
    SourceConnectionStatus connection() const { return statusListenable().value(); }

    // Re-probes the source now. Never fails.
    virtual QCoro::Task<ConnectionCheckResult> checkConnection(bool refetch) = 0;
    virtual QCoro::Task<std::vector<Library>> libraries() = 0;
    virtual QCoro::Task<Page<ItemSummary>> browse(LibraryRef library, BrowseQuery query,
                                                  std::optional<Cursor> cursor = std::nullopt) = 0;
    virtual QCoro::Task<ItemDetail> item(ItemRef ref) = 0;
    virtual QCoro::Task<Page<ItemSummary>> children(ItemRef ref, std::optional<Cursor> cursor = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef ref, int width) = 0;

    // The source itself when it implements facet T (and offers it right now),
    // else nullptr.
    template <typename T>
    T* as() {
        if (!offersFacet(typeid(T))) return nullptr;
        return dynamic_cast<T*>(this);
    }

    // Releases the connection holder, timers and client; the object is not used
    // again afterwards.
    virtual void dispose() = 0;

protected:
    // Lets a source withhold a facet it implements (a file source withholds
    // Downloadable while downloads are not allowed for its account).
    virtual bool offersFacet(const std::type_info& facet) const {
        (void)facet;
        return true;
    }
};

class ContinueWatching {
public:
    virtual ~ContinueWatching() = default;
    virtual QCoro::Task<std::vector<ItemSummary>> continueWatching() = 0;
    // Callers pass the summary's show ref when it has one, else its ref.
    virtual QCoro::Task<void> removeFromContinueWatching(ItemRef ref) = 0;
    virtual bool canRemoveFromContinueWatching(const ItemSummary& item) const = 0;
};

class RecentlyAdded {
public:
    virtual ~RecentlyAdded() = default;
    virtual QCoro::Task<std::vector<ItemSummary>> recentlyAdded() = 0;
};

class Searchable {
public:
    virtual ~Searchable() = default;
    virtual QCoro::Task<std::vector<ItemSummary>> search(QString query) = 0;
};

class WatchedState {
public:
    virtual ~WatchedState() = default;
    virtual QCoro::Task<void> setWatched(ItemRef ref, bool watched) = 0;
};

class Favorites {
public:
    virtual ~Favorites() = default;
    virtual QCoro::Task<void> setFavorite(ItemRef ref, bool favorite) = 0;
};

class ProgressSync {
public:
    virtual ~ProgressSync() = default;
    virtual QCoro::Task<void> pushProgress(ItemRef ref, int durationSeconds, int positionSeconds, bool finished) = 0;
};

// Whether a stored position counts as finished: at least 90 % of a duration of
// at least one second.
bool isFinishedPosition(int durationSeconds, int positionSeconds);

// Whether play offers to resume at a saved position: more than 30 s in, more
// than 60 s before the end and below 90 %.
bool shouldOfferResume(std::optional<std::chrono::microseconds> realDuration, int savedSeconds);

// Whether an entry of a Continue Watching row plays on from where it stopped,
// as its progress promises. An entry without progress (the next episode)
// starts at its beginning and stays; one whose length is not known yet is
// left to play to decide.
bool resumesWhereStopped(const ItemSummary& item);

// A Continue Watching row without the entries play would start over.
QCoro::Task<std::vector<ItemSummary>> withoutFalseResumes(QCoro::Task<std::vector<ItemSummary>> row);

class NextUp {
public:
    virtual ~NextUp() = default;
    virtual QCoro::Task<std::optional<ItemSummary>> nextUp(ItemRef show) = 0;
};

class Similar {
public:
    virtual ~Similar() = default;
    virtual QCoro::Task<std::vector<ItemSummary>> similar(ItemRef ref) = 0;
};

class SkipSegments {
public:
    virtual ~SkipSegments() = default;
    virtual QCoro::Task<std::vector<MediaSegment>> skipSegments(ItemRef ref) = 0;
};

class Trending {
public:
    virtual ~Trending() = default;
    // Only for movie and show; any other kind raises std::invalid_argument
    // ("kind": "movie or show only") before any request.
    virtual QCoro::Task<std::vector<RankedItem>> trending(ItemKind kind) = 0;
};

// The argument check of Trending: raises std::invalid_argument unless the kind
// is movie or show.
void requireTrendingKind(ItemKind kind);

class Calendar {
public:
    virtual ~Calendar() = default;
    virtual QCoro::Task<std::vector<ItemSummary>> calendar(QDateTime start, QDateTime end) = 0;
};

class Collections {
public:
    virtual ~Collections() = default;
    virtual QCoro::Task<std::vector<SourceCollection>> collections() = 0;
    virtual QCoro::Task<Page<ItemSummary>> collectionItems(QString collectionId, std::optional<Cursor> cursor) = 0;
};

class FavoritesListing {
public:
    virtual ~FavoritesListing() = default;
    virtual QCoro::Task<Page<ItemSummary>> favorites(std::optional<Cursor> cursor = std::nullopt) = 0;
};

class UnwatchedListing {
public:
    virtual ~UnwatchedListing() = default;
    virtual QCoro::Task<Page<ItemSummary>> unwatched(std::optional<Cursor> cursor) = 0;
};

class SavedFilters {
public:
    virtual ~SavedFilters() = default;
    virtual std::pair<LibraryRef, BrowseQuery> filterQuery(const MediaFilter& filter) const = 0;
};

class MediaInfo {
public:
    virtual ~MediaInfo() = default;
    virtual QCoro::Task<std::vector<MediaFileInfo>> mediaInfo(ItemRef ref) = 0;
};

class Downloadable {
public:
    virtual ~Downloadable() = default;
    virtual QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef ref) = 0;
    virtual QCoro::Task<DownloadPlan> resolve(ItemRef ref, std::optional<QString> resolution) = 0;
};

class RemoteTargets {
public:
    virtual ~RemoteTargets() = default;
    // Created once per source.
    virtual RemoteRoster& roster() = 0;
    virtual QCoro::Task<std::vector<RemoteDevice>> devices() = 0;
    virtual QCoro::Task<bool> revokeDevice(QString deviceId) = 0;
    // An empty id answers false without a request.
    virtual QCoro::Task<bool> registerNode(QString nodeId) = 0;
};

class SceneSequence {
public:
    virtual ~SceneSequence() = default;
    virtual QCoro::Task<SequenceNeighbours> neighbours(ItemRef ref, PlaybackSequence sequence) = 0;
};

class MatchEditing {
public:
    virtual ~MatchEditing() = default;
    virtual bool canEditMatch(const ItemRef& ref) const = 0;
    virtual QCoro::Task<std::vector<TmdbCandidate>> searchMatches(ItemRef ref, QString query,
                                                                  std::optional<int> year) = 0;
    virtual QCoro::Task<void> setMatch(ItemRef ref, std::optional<TmdbCandidate> candidate) = 0;
};

}  // namespace tavro
