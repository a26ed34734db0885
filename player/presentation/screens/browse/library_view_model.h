#pragma once

// One library of one source as a paged poster grid or list, with its sort and
// filter chips, the direction and view toggles, and the scan banner of file
// sources. The last sort of each library is remembered for the process and
// stored in settings ("<sort id>|<direction>"); while the stored sort is read
// (at most 300 ms) nothing is fetched with the default sort. A saved filter
// opens the library with a query of its own: that query is neither read from
// nor stored as the library's sort.
//
//   SourceLibraryViewModel { sourceId: page.sourceId; libraryId: page.libraryId }
//   // state: "loading", "empty", "error", "items"; the items in `posters`
#include "player/core/browse/source_pages.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/domain/library.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/widgets/browse/freshness_state.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro {

class SourceLibraryViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString libraryId READ libraryId WRITE setLibraryId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool showsLibrary READ showsLibrary NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool errorUnauthorized READ errorUnauthorized NOTIFY changed)
    Q_PROPERTY(QVariantList sortChips READ sortChips NOTIFY changed)
    Q_PROPERTY(QVariantList filterChips READ filterChips NOTIFY changed)
    Q_PROPERTY(bool hasSortOption READ hasSortOption NOTIFY changed)
    Q_PROPERTY(bool descending READ descending NOTIFY changed)
    Q_PROPERTY(bool listMode READ listMode NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    // The listing has pages still to come.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    // The menu that saves this view as a new filter: offered on a library of
    // films or shows (never on a saved filter's page) of a source that keeps
    // saved filters; `saveFilterJson` is the new filter the editor starts from.
    Q_PROPERTY(bool saveFilterOffered READ saveFilterOffered NOTIFY changed)
    Q_PROPERTY(QString saveFilterJson READ saveFilterJson NOTIFY changed)
    Q_PROPERTY(tavro::PosterListModel* posters READ posters CONSTANT)
    Q_PROPERTY(tavro::FreshnessState* freshness READ freshness CONSTANT)

public:
    // Pages are asked for when the view is nearer than this to its end.
    static constexpr double loadMoreDistance = 800;
    static constexpr std::chrono::milliseconds sortReadLimit{300};

    explicit SourceLibraryViewModel(QObject* parent = nullptr);
    // A view model made in C++ (tests).
    SourceLibraryViewModel(ProviderContainer& container, const LibraryRef& library, QObject* parent = nullptr);
    // The library under a query of its own (a saved filter), titled `title`.
    SourceLibraryViewModel(ProviderContainer& container, const LibraryRef& library, BrowseQuery initialQuery,
                           QString title, QObject* parent = nullptr);
    ~SourceLibraryViewModel() override;

    QString sourceId() const { return library_.sourceId.value; }
    void setSourceId(const QString& id);
    QString libraryId() const { return library_.id; }
    void setLibraryId(const QString& id);

    QString state() const;
    QString title() const;
    bool showsLibrary() const { return library() && library()->kind == LibraryKind::shows; }
    QString errorText() const;
    bool errorUnauthorized() const;
    QVariantList sortChips() const;
    QVariantList filterChips() const;
    bool hasSortOption() const { return sortOption().has_value(); }
    bool descending() const;
    bool listMode() const { return listMode_; }
    bool loadingMore() const { return pages_ && pages_->isData() && pages_->value().loadingMore; }
    bool hasMore() const { return pages_ && pages_->hasValue() && pages_->value().nextCursor.has_value(); }
    // Empty unless a file source scans, probes or skipped items.
    PosterListModel* posters() const { return posters_; }
    FreshnessState* freshness() const { return freshness_; }

    // The query the listing uses now.
    BrowseQuery effectiveQuery() const;
    bool loadingSort() const { return loadingSort_; }

    // The view scrolled: asks for the next page near the end.
    bool saveFilterOffered() const;
    QString saveFilterJson() const;

    Q_INVOKABLE void scrolled(double offset, double maxOffset);
    Q_INVOKABLE void loadMore();
    // End on the grid: every page left.
    Q_INVOKABLE void loadToEnd();
    Q_INVOKABLE void chooseSort(const QString& id);
    Q_INVOKABLE void toggleFilter(const QString& id);
    Q_INVOKABLE void toggleDirection();
    Q_INVOKABLE void toggleView();
    Q_INVOKABLE void retry();
    // The item's page; its player for the play button.
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void play(int index);
    Q_INVOKABLE void signInAgain();
    Q_INVOKABLE void openSearch();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // A location to push over this page.
    void pushRequested(const QString& location);

private:
    std::optional<Library> library() const;
    std::optional<SortOption> sortOption() const;
    void start();
    void setQuery(BrowseQuery query);
    void watchListing();
    void publishPages();
    QCoro::Task<void> loadSort();
    std::optional<PlaybackSequence> sequenceFor(int index, const ItemSummary& item) const;

    ProviderContainer* container_ = nullptr;
    LibraryRef library_;
    bool started_ = false;
    bool seeded_ = false;
    bool loadingSort_ = false;
    bool listMode_ = false;
    QString sortKey_;
    std::optional<BrowseQuery> seed_;
    std::shared_ptr<MediaSource> source_;
    std::optional<AsyncValue<std::vector<Library>>> libraries_;
    std::optional<AsyncValue<PagedItems>> pages_;
    std::optional<SourcePages> listing_;
    // A saved filter's own query and title.
    std::optional<BrowseQuery> ownQuery_;
    QString ownTitle_;
    PosterListModel* posters_;
    FreshnessState* freshness_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<AsyncValue<std::vector<Library>>> librariesSub_;
    ProviderSubscription<BrowseQuery> querySub_;
    ProviderSubscription<AsyncValue<PagedItems>> pagesSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
