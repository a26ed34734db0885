#pragma once

// One merged listing of "All servers" (continue watching, recently added or
// favourites) as posters, with the banner naming the servers that did not
// answer (until dismissed, or until another set of servers fails) and the
// row of servers that need signing in again. Items of servers taken out of
// the view disappear at once; while the listing reloads the last one stays.
//
//   AllServersListingViewModel { listing: "recentlyAdded"; kind: "movies" }
//   // state: "loading", "error", "empty", "items"; the items in `posters`
#include "player/domain/merged/merged_reader.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/all_servers_banner_state.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>
#include <QVariantList>

#include <map>
#include <memory>
#include <optional>

namespace tavro {

class AllServersListingViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString listing READ listing WRITE setListing NOTIFY changed)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString signInText READ signInText NOTIFY changed)
    Q_PROPERTY(tavro::PosterListModel* posters READ posters CONSTANT)

public:
    explicit AllServersListingViewModel(QObject* parent = nullptr);
    // Made in C++ (tests).
    AllServersListingViewModel(ProviderContainer& container, const QString& listing, const QString& kind = {},
                               QObject* parent = nullptr);
    ~AllServersListingViewModel() override;

    QString listing() const { return listing_; }
    void setListing(const QString& listing);
    // "" (all), "movies" or "shows"; only recently added filters by kind.
    QString kind() const { return kind_; }
    void setKind(const QString& kind);
    QString state() const;
    QString title() const;
    QString errorText() const;
    // Empty when no banner shows.
    QString bannerText() const;
    QString signInText() const;
    PosterListModel* posters() const { return posters_; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void dismissBanner();
    // A tap: continue watching plays, the others open the item.
    Q_INVOKABLE void activate(int index);
    // Continue watching only: details and, when the source allows, removal.
    Q_INVOKABLE QVariantList menuEntries(int index) const;
    Q_INVOKABLE void choose(int index, const QString& action);
    Q_INVOKABLE void manageServers();

Q_SIGNALS:
    void toastRequested(const QString& message);

private:
    void start() override;
    void publish();
    bool continueWatching() const { return listing_ == QLatin1String("continueWatching"); }
    std::shared_ptr<MediaSource> sourceOf(const SourceId& id) const;
    QCoro::Task<void> remove(ItemSummary item);

    QString listing_;
    QString kind_;
    std::optional<AsyncValue<MergedItems>> result_;
    AllServersBannerState banner_;
    PosterListModel* posters_;
    ProviderSubscription<AsyncValue<MergedItems>> resultSub_;
};

}  // namespace tavro
