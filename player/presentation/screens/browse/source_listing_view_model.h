#pragma once

// The full-page listings of one source that its home rows lead to:
// favourites, unwatched, recently added, and the items of one collection.
// Each is a poster grid under the page's freshness header, with a pull to
// refresh, paging near the end (favourites, unwatched and collections), an
// empty state and an error view; a tap opens the item's page.
//
//   SourceListingViewModel { sourceId: page.sourceId; listing: "favorites" }
//   SourceListingViewModel { sourceId: page.sourceId; listing: "collection"; collectionId: page.collectionId }
//   // state: "loading", "error", "empty", "items"; the items in `posters`
#include "player/core/browse/source_pages.h"
#include "player/core/queries/query_key.h"
#include "player/domain/media_source.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/freshness_state.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class SourceListingViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    // "favorites", "unwatched", "recentlyAdded" or "collection".
    Q_PROPERTY(QString listing READ listing WRITE setListing NOTIFY changed)
    Q_PROPERTY(QString collectionId READ collectionId WRITE setCollectionId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool errorUnauthorized READ errorUnauthorized NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptySubtitle READ emptySubtitle NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    // The listing has pages still to come.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // The collection's name as the source lists it; empty until known.
    Q_PROPERTY(QString collectionName READ collectionName NOTIFY changed)
    Q_PROPERTY(tavro::PosterListModel* posters READ posters CONSTANT)
    Q_PROPERTY(tavro::FreshnessState* freshness READ freshness CONSTANT)

public:
    enum class Listing { favorites, unwatched, recentlyAdded, collection };
    // Pages are asked for when the view is nearer than this to its end.
    static constexpr double loadMoreDistance = 800;

    explicit SourceListingViewModel(QObject* parent = nullptr);
    // A view model made in C++ (tests).
    SourceListingViewModel(ProviderContainer& container, const SourceId& sourceId, Listing listing,
                           const QString& collectionId = {}, QObject* parent = nullptr);
    ~SourceListingViewModel() override;

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    QString listing() const;
    void setListing(const QString& listing);
    QString collectionId() const { return collectionId_; }
    void setCollectionId(const QString& id);

    QString state() const;
    QString title() const;
    QString icon() const;
    QString errorTitle() const;
    QString errorText() const;
    bool errorUnauthorized() const;
    QString emptyTitle() const;
    QString emptySubtitle() const;
    QString emptyIcon() const;
    bool loadingMore() const { return loadingMore_; }
    bool hasMore() const { return hasMore_; }
    bool refreshing() const { return refreshing_; }
    QString collectionName() const { return collectionName_; }
    PosterListModel* posters() const { return posters_; }
    FreshnessState* freshness() const { return freshness_; }

    // The cache key of what the page shows.
    QueryKey queryKey() const;
    // Whether scrolling near the end asks for more.
    bool pages() const { return listing_ != Listing::recentlyAdded; }

    // The view scrolled: asks for the next page near the end.
    Q_INVOKABLE void scrolled(double offset, double maxOffset);
    Q_INVOKABLE void loadMore();
    // End on the grid: every page left.
    Q_INVOKABLE void loadToEnd();
    // The error view's button: the listing starts over.
    Q_INVOKABLE void retry();
    // A pull at the top: the listing's query refetches.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void play(int index);
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void signInAgain();
    // Where the back button of a collection leads when nothing can be popped.
    Q_INVOKABLE QString backLocation() const;

private:
    void start() override;
    void publish(const AsyncValue<std::vector<ItemSummary>>& items, bool loadingMore, bool hasMore);
    std::optional<SourcePages> pagedListing() const;

    SourceId sourceId_;
    Listing listing_ = Listing::favorites;
    QString collectionId_;
    bool loadingMore_ = false;
    bool hasMore_ = false;
    bool refreshing_ = false;
    QString collectionName_;
    std::shared_ptr<MediaSource> source_;
    std::optional<AsyncValue<std::vector<ItemSummary>>> items_;
    PosterListModel* posters_;
    FreshnessState* freshness_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<AsyncValue<PagedItems>> pagesSub_;
    ProviderSubscription<AsyncValue<std::vector<ItemSummary>>> listSub_;
    ProviderSubscription<AsyncValue<std::vector<SourceCollection>>> collectionsSub_;
};

}  // namespace tavro
