#pragma once

// The merged movies or shows of "All servers" as one paged grid, under one
// of the sorts every server understands (title, date added, release date).
// An item several servers hold shows once, its server named with "+N"; the
// banner names servers that did not answer, a note those that cannot sort
// that way. Items of a server taken out of the view disappear at once.
//
//   AllServersGridViewModel { kind: "movies" }
//   // state: "loading", "error", "empty", "items"; the items in `posters`
#include "player/core/browse/all_servers_views.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/all_servers_banner_state.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro {

class AllServersGridViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sort READ sort NOTIFY changed)
    // {id, label, key, selected} for title, added, released.
    Q_PROPERTY(QVariantList sortChips READ sortChips NOTIFY changed)
    Q_PROPERTY(QString skippedNote READ skippedNote NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString signInText READ signInText NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    // The grid has pages still to come.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(tavro::PosterListModel* posters READ posters CONSTANT)

public:
    static constexpr double loadMoreDistance = 800;

    explicit AllServersGridViewModel(QObject* parent = nullptr);
    AllServersGridViewModel(ProviderContainer& container, LibraryKind kind, QObject* parent = nullptr);
    ~AllServersGridViewModel() override;

    QString kind() const { return toName(kind_); }
    void setKind(const QString& kind);
    QString state() const;
    QString title() const;
    QString sort() const;
    QVariantList sortChips() const;
    QString skippedNote() const;
    QString errorText() const;
    QString bannerText() const;
    QString signInText() const { return banner_.signInText(); }
    bool loadingMore() const { return shown_ && shown_->loadingMore; }
    bool hasMore() const { return shown_ && shown_->hasMore; }
    PosterListModel* posters() const { return posters_; }

    Q_INVOKABLE void chooseSort(const QString& sort);
    Q_INVOKABLE void scrolled(double offset, double maxOffset);
    Q_INVOKABLE void loadMore();
    // End on the grid: every page left.
    Q_INVOKABLE void loadToEnd();
    // The banner's and the error view's retry, and a pull: the grid starts over.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void dismissBanner() { banner_.dismiss(); }
    Q_INVOKABLE void manageServers();

private:
    void start() override;
    void publish();

    LibraryKind kind_ = LibraryKind::movies;
    std::optional<AsyncValue<AllServersGridState>> value_;
    // The last state held: kept while the grid reloads or after an error.
    std::optional<AllServersGridState> shown_;
    AllServersBannerState banner_;
    PosterListModel* posters_;
    ProviderSubscription<AsyncValue<AllServersGridState>> gridSub_;
};

}  // namespace tavro
