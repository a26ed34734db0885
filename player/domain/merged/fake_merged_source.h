#pragma once

// A scripted media source for the tests of the "All servers" reader: fixed
// answers for the row facets and paged libraries, with per-operation delays
// on a FakeClock, failures, and facets it can withhold.
#include "player/domain/media_source.h"
#include "player/foundation/async/fake_clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

inline std::vector<QString> idsOf(const std::vector<ItemSummary>& items) {
    std::vector<QString> out;
    for (const auto& i : items) out.push_back(i.ref.id);
    return out;
}

// How one operation answers: after `delay` on the fake clock, with `error`
// when set.
struct CallScript {
    std::chrono::milliseconds delay{0};
    std::exception_ptr error;
};

struct BrowseCall {
    QString library;
    BrowseQuery query;
    std::optional<Cursor> cursor;
};

class FakeMergedSource final : public MediaSource,
                               public ContinueWatching,
                               public RecentlyAdded,
                               public Searchable,
                               public Collections,
                               public FavoritesListing {
public:
    FakeMergedSource(const QString& accountId, FakeClock& clock) : m_clock(clock) {
        m_source.account.id = accountId;
        m_source.account.kind = SourceKind::jellyfin;
        m_source.account.storageNamespace = QStringLiteral("source/") + accountId;
        m_source.account.activeProfileId = QStringLiteral("owner");
        m_source.profile = SourceProfile{QStringLiteral("owner"), accountId, QStringLiteral("Owner"), true, false};
        m_source.server.id = QStringLiteral("s1");
        m_source.server.accountId = accountId;
        m_source.server.profileId = QStringLiteral("owner");
    }

    // Scripted answers.
    std::vector<ItemSummary> continueWatchingItems;
    std::vector<ItemSummary> recentlyAddedItems;
    std::vector<ItemSummary> searchItems;
    std::vector<SourceCollection> collectionList;
    // Favourites, handed out `favoritesPageSize` a page with offset cursors.
    std::vector<ItemSummary> favoriteItems;
    int favoritesPageSize = 100;
    std::vector<Library> libraryList;
    // Items of each library id, paged by the query's page size with offset
    // cursors, unless `browseHook` answers instead.
    std::map<QString, std::vector<ItemSummary>> libraryItems;
    std::function<Page<ItemSummary>(const BrowseCall&)> browseHook;
    // Operation name ("continueWatching", "recentlyAdded", "search",
    // "collections", "favorites", "libraries", "browse") -> script. For
    // favourites and browse the script applies to every page.
    std::map<QString, CallScript> scripts;
    std::set<std::type_index> withheld;

    // What was asked.
    int favoritesCalls = 0;
    std::vector<BrowseCall> browseCalls;

    template <typename Facet>
    void withhold() {
        withheld.insert(std::type_index(typeid(Facet)));
    }
    void failAll(const QString& operation, std::exception_ptr error) { scripts[operation].error = std::move(error); }
    void delay(const QString& operation, std::chrono::milliseconds by) { scripts[operation].delay = by; }

    const Source& source() const override { return m_source; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return m_status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }

    QCoro::Task<std::vector<Library>> libraries() override {
        co_await play(QStringLiteral("libraries"));
        co_return std::vector<Library>(libraryList);
    }

    QCoro::Task<Page<ItemSummary>> browse(LibraryRef library, BrowseQuery query,
                                          std::optional<Cursor> cursor) override {
        BrowseCall call{library.id, query, cursor};
        browseCalls.push_back(call);
        co_await play(QStringLiteral("browse"));
        if (browseHook) co_return browseHook(call);
        co_return pageOf(libraryItems[library.id], cursor, query.pageSize);
    }

    QCoro::Task<ItemDetail> item(ItemRef) override { throw SourceException(SourceErrorKind::notFound); }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}

    QCoro::Task<std::vector<ItemSummary>> continueWatching() override {
        co_await play(QStringLiteral("continueWatching"));
        co_return std::vector<ItemSummary>(continueWatchingItems);
    }
    QCoro::Task<void> removeFromContinueWatching(ItemRef) override { co_return; }
    bool canRemoveFromContinueWatching(const ItemSummary&) const override { return true; }

    QCoro::Task<std::vector<ItemSummary>> recentlyAdded() override {
        co_await play(QStringLiteral("recentlyAdded"));
        co_return std::vector<ItemSummary>(recentlyAddedItems);
    }

    QCoro::Task<std::vector<ItemSummary>> search(QString) override {
        co_await play(QStringLiteral("search"));
        co_return std::vector<ItemSummary>(searchItems);
    }

    QCoro::Task<std::vector<SourceCollection>> collections() override {
        co_await play(QStringLiteral("collections"));
        co_return std::vector<SourceCollection>(collectionList);
    }
    QCoro::Task<Page<ItemSummary>> collectionItems(QString, std::optional<Cursor>) override { co_return {}; }

    QCoro::Task<Page<ItemSummary>> favorites(std::optional<Cursor> cursor) override {
        ++favoritesCalls;
        co_await play(QStringLiteral("favorites"));
        co_return pageOf(favoriteItems, cursor, favoritesPageSize);
    }

    // Offset paging: the cursor is the offset of the page's first item.
    static Page<ItemSummary> pageOf(const std::vector<ItemSummary>& all, const std::optional<Cursor>& cursor,
                                    int pageSize) {
        const std::size_t from = cursor ? cursor->value.toULongLong() : 0;
        const std::size_t to = std::min(all.size(), from + static_cast<std::size_t>(pageSize));
        Page<ItemSummary> page;
        for (std::size_t i = from; i < to; ++i) page.items.push_back(all[i]);
        if (to < all.size()) page.nextCursor = Cursor{QString::number(to)};
        return page;
    }

protected:
    bool offersFacet(const std::type_info& facet) const override {
        return !withheld.contains(std::type_index(facet));
    }

private:
    QCoro::Task<void> play(QString operation) {
        const CallScript script = scripts[operation];
        if (script.delay.count() > 0) co_await m_clock.sleep(script.delay);
        if (script.error) std::rethrow_exception(script.error);
    }

    FakeClock& m_clock;
    Source m_source;
    SourceStatusNotifier m_status;
};

}  // namespace tavro::test
