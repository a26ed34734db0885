#pragma once

// A scripted media source for tests, benchmarks and screen galleries: fixed
// answers for every listing, paged with offset cursors; per-operation delays
// on an injected timer factory (a FakeClock in tests), failures, facets it
// withholds, and a record of what was asked in the order it was asked.
//
//   FakeMediaSource source(QStringLiteral("acc"), clock);
//   source.libraryItems[QStringLiteral("m")] = many(source.id(), 500);
//   source.delay(QStringLiteral("browse"), 200ms);
//   source.failAll(QStringLiteral("search"), std::make_exception_ptr(SourceException(...)));
//   source.withhold<Collections>();
//
// Tests that want the real registry build it through `filesKitProvider` (see
// tests/fakes/fake_sources_world.h); the "All servers" tests hand it to the
// merged reader directly.
#include "player/domain/media_filter.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/fake_clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <initializer_list>
#include <typeindex>
#include <vector>

namespace tavro::test {

// An item of `source` whose id and title are both `id`.
inline ItemSummary summary(const SourceId& source, const QString& id, ItemKind kind = ItemKind::movie) {
    ItemSummary s;
    s.ref = ItemRef{source, kind, id};
    s.title = id;
    return s;
}

// `count` movies "<prefix>0" .. "<prefix><count - 1>".
inline std::vector<ItemSummary> many(const SourceId& source, int count, const QString& prefix = QStringLiteral("m")) {
    std::vector<ItemSummary> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(summary(source, prefix + QString::number(i)));
    return out;
}

inline std::vector<QString> idsOf(const std::vector<ItemSummary>& items) {
    std::vector<QString> out;
    for (const auto& i : items) out.push_back(i.ref.id);
    return out;
}

// How one operation answers: after `delay`, with `error` when set.
struct CallScript {
    std::chrono::milliseconds delay{0};
    std::exception_ptr error;
};

struct BrowseCall {
    QString library;
    BrowseQuery query;
    std::optional<Cursor> cursor;
};

class FakeMediaSource final : public MediaSource,
                              public ContinueWatching,
                              public RecentlyAdded,
                              public Searchable,
                              public Collections,
                              public FavoritesListing,
                              public UnwatchedListing,
                              public Calendar,
                              public NextUp,
                              public SceneSequence,
                              public Downloadable,
                              public SavedFilters,
                              public Favorites,
                              public WatchedState,
                              public MediaInfo,
                              public Similar,
                              public MatchEditing {
public:
    // A source of the given kind with profile "owner" and server "s1".
    FakeMediaSource(const QString& accountId, TimerFactory& timers, SourceKind kind = SourceKind::jellyfin)
        : m_timers(timers) {
        m_source.account.id = accountId;
        m_source.account.kind = kind;
        m_source.account.displayName = QStringLiteral("Account ") + accountId;
        m_source.account.storageNamespace = QStringLiteral("source/") + accountId;
        m_source.account.activeProfileId = QStringLiteral("owner");
        m_source.profile = SourceProfile{QStringLiteral("owner"), accountId, QStringLiteral("Owner"), true, false};
        m_source.server.id = QStringLiteral("s1");
        m_source.server.accountId = accountId;
        m_source.server.profileId = QStringLiteral("owner");
        m_source.server.name = QStringLiteral("Server ") + accountId;
    }
    // The source of a configured record (built by a kit).
    FakeMediaSource(Source source, TimerFactory& timers) : m_timers(timers), m_source(std::move(source)) {}

    // ---- Scripted answers --------------------------------------------------
    SourceCapabilities capabilitySet;
    std::vector<ItemSummary> continueWatchingItems;
    std::vector<ItemSummary> recentlyAddedItems;
    std::vector<ItemSummary> searchItems;
    std::vector<ItemSummary> calendarItems;
    std::vector<SourceCollection> collectionList;
    std::map<QString, std::vector<ItemSummary>> collectionItemsById;
    int collectionPageSize = 100;
    // Favourites and unwatched items, handed out a page at a time.
    std::vector<ItemSummary> favoriteItems;
    int favoritesPageSize = 100;
    std::vector<ItemSummary> unwatchedItems;
    int unwatchedPageSize = 100;
    std::vector<Library> libraryList;
    // Items of each library id, paged by the query's page size, unless
    // `browseHook` answers instead.
    std::map<QString, std::vector<ItemSummary>> libraryItems;
    std::function<Page<ItemSummary>(const BrowseCall&)> browseHook;
    // Children by parent id, `childrenPageSize` a page, unless `childrenHook`
    // answers instead.
    std::map<QString, std::vector<ItemSummary>> childrenById;
    int childrenPageSize = 100;
    std::function<Page<ItemSummary>(const ItemRef&, const std::optional<Cursor>&)> childrenHook;
    std::map<QString, ItemDetail> details;
    // Seasons "s<n>" of the show "show", each of three playable episodes
    // "<n>-<e>" titled `episodeTitle` followed by e (by their id when empty).
    void addSeasons(std::initializer_list<int> numbers, const QString& episodeTitle = {});
    std::map<QString, ItemSummary> nextUpByShow;
    std::vector<DownloadOption> downloadOptionList;
    std::map<QString, std::vector<MediaFileInfo>> mediaInfoById;
    std::map<QString, std::vector<ItemSummary>> similarById;
    // Match editing: the ids whose match may be edited, the candidates of a
    // search (or `matchSearchHook`'s answer) and the recorded picks
    // ("setMatch <id>=<candidate id or none>").
    QSet<QString> matchEditable;
    std::vector<TmdbCandidate> matchCandidates;
    std::function<QCoro::Task<std::vector<TmdbCandidate>>(QString query, std::optional<int> year)> matchSearchHook;
    // Artwork: "<artworkBase>/<ref>" with these headers; none without a base.
    QString artworkBase;
    QMap<QString, QString> artworkHeaders;
    // Operation name -> script. Names: "libraries", "browse", "children",
    // "item", "continueWatching", "removeFromContinueWatching",
    // "recentlyAdded", "search", "collections", "collectionItems",
    // "favorites", "unwatched", "calendar", "nextUp", "downloadOptions",
    // "setFavorite", "setWatched", "mediaInfo", "similar", "searchMatches",
    // "setMatch". For
    // paged operations the script applies to every page.
    std::map<QString, CallScript> scripts;
    std::set<std::type_index> withheld;
    std::function<bool(const ItemSummary&)> canRemove = [](const ItemSummary&) { return true; };

    // ---- What was asked ----------------------------------------------------
    // "<operation> <argument>" when a call starts and "<operation> done" when
    // it answers (also with an error), in order.
    QStringList events;
    int favoritesCalls = 0;
    std::vector<BrowseCall> browseCalls;
    std::vector<QString> searchQueries;
    std::vector<ItemRef> removedRefs;

    template <typename Facet>
    void withhold() {
        withheld.insert(std::type_index(typeid(Facet)));
    }
    template <typename Facet>
    void offer() {
        withheld.erase(std::type_index(typeid(Facet)));
    }
    void failAll(const QString& operation, std::exception_ptr error) { scripts[operation].error = std::move(error); }
    void succeed(const QString& operation) { scripts[operation].error = nullptr; }
    void delay(const QString& operation, std::chrono::milliseconds by) { scripts[operation].delay = by; }
    // How many calls of an operation started.
    int started(const QString& operation) const {
        int n = 0;
        for (const auto& e : events)
            if (e.startsWith(operation + u' ') && !e.endsWith(QStringLiteral(" done"))) ++n;
        return n;
    }
    Source& mutableSource() { return m_source; }

    // ---- MediaSource -------------------------------------------------------
    const Source& source() const override { return m_source; }
    SourceCapabilities capabilities() const override { return capabilitySet; }
    const SourceStatusNotifier& statusListenable() const override { return m_status; }
    SourceStatusNotifier& status() { return m_status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override;
    QCoro::Task<std::vector<Library>> libraries() override;
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef library, BrowseQuery query,
                                          std::optional<Cursor> cursor) override;
    QCoro::Task<ItemDetail> item(ItemRef ref) override;
    QCoro::Task<Page<ItemSummary>> children(ItemRef ref, std::optional<Cursor> cursor) override;
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef ref, int width) override;
    void dispose() override { ++disposals; }
    int disposals = 0;

    // ---- Facets ------------------------------------------------------------
    QCoro::Task<std::vector<ItemSummary>> continueWatching() override;
    QCoro::Task<void> removeFromContinueWatching(ItemRef ref) override;
    bool canRemoveFromContinueWatching(const ItemSummary& item) const override { return canRemove(item); }

    QCoro::Task<std::vector<ItemSummary>> recentlyAdded() override;
    QCoro::Task<std::vector<ItemSummary>> search(QString query) override;
    QCoro::Task<std::vector<SourceCollection>> collections() override;
    QCoro::Task<Page<ItemSummary>> collectionItems(QString collectionId, std::optional<Cursor> cursor) override;
    QCoro::Task<Page<ItemSummary>> favorites(std::optional<Cursor> cursor) override;
    QCoro::Task<Page<ItemSummary>> unwatched(std::optional<Cursor> cursor) override;
    QCoro::Task<std::vector<ItemSummary>> calendar(QDateTime start, QDateTime end) override;
    QCoro::Task<std::optional<ItemSummary>> nextUp(ItemRef show) override;
    QCoro::Task<SequenceNeighbours> neighbours(ItemRef, PlaybackSequence) override;
    QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef ref) override;
    // Every download fetches this file; without one resolving fails.
    std::optional<DirectFile> downloadFile;
    QCoro::Task<DownloadPlan> resolve(ItemRef, std::optional<QString>) override;

    // Writes are recorded as "setFavorite <id>=<0|1>" and "setWatched <id>=<0|1>".
    QCoro::Task<void> setFavorite(ItemRef ref, bool favorite) override;
    QCoro::Task<void> setWatched(ItemRef ref, bool watched) override;
    QCoro::Task<std::vector<MediaFileInfo>> mediaInfo(ItemRef ref) override;
    QCoro::Task<std::vector<ItemSummary>> similar(ItemRef ref) override;

    bool canEditMatch(const ItemRef& ref) const override { return matchEditable.contains(ref.id); }
    // Searches are recorded as "searchMatches <query>|<year or ->".
    QCoro::Task<std::vector<TmdbCandidate>> searchMatches(ItemRef, QString query, std::optional<int> year) override;
    QCoro::Task<void> setMatch(ItemRef ref, std::optional<TmdbCandidate> candidate) override;

    std::pair<LibraryRef, BrowseQuery> filterQuery(const MediaFilter& filter) const override;

    // Offset paging: the cursor is the offset of the page's first item.
    static Page<ItemSummary> pageOf(const std::vector<ItemSummary>& all, const std::optional<Cursor>& cursor,
                                    int pageSize);

protected:
    bool offersFacet(const std::type_info& facet) const override {
        return !withheld.contains(std::type_index(facet));
    }

private:
    // Arguments are built into locals before a co_await: a conditional
    // temporary inside the awaited call's arguments is destroyed twice by the
    // compiler we build with.
    static QString cursorText(const std::optional<Cursor>& cursor) { return cursor ? cursor->value : QStringLiteral("-"); }

    QCoro::Task<void> play(QString operation, QString argument);

    TimerFactory& m_timers;
    Source m_source;
    SourceStatusNotifier m_status;
};

}  // namespace tavro::test
