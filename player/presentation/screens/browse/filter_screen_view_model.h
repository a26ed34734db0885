#pragma once

// A saved filter of the sidebar opened as a page: the filter's library of
// its source under the filter's own query, titled with the filter's name.
// A filter that is gone (deleted elsewhere, its source removed, or a source
// that keeps no saved filters) shows the not-found page instead.
//
//   FilterScreenViewModel { sourceId: page.sourceId; filterId: page.filterId }
//   // state: "loading", "error", "notFound", "library"; the library's view model in `library`
#include "player/domain/sidebar_layout.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/screens/browse/library_view_model.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tavro {

class FilterScreenViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString filterId READ filterId WRITE setFilterId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The filter as JSON, for "save this view as a filter".
    Q_PROPERTY(QString filterJson READ filterJson NOTIFY changed)
    Q_PROPERTY(tavro::SourceLibraryViewModel* library READ library NOTIFY libraryChanged)

public:
    explicit FilterScreenViewModel(QObject* parent = nullptr);
    FilterScreenViewModel(ProviderContainer& container, const SourceId& sourceId, const QString& filterId,
                          QObject* parent = nullptr);
    ~FilterScreenViewModel() override;

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    QString filterId() const { return filterId_; }
    void setFilterId(const QString& id);
    QString state() const;
    QString errorText() const;
    QString title() const { return destination_ ? destination_->label : QString(); }
    QString filterJson() const;
    SourceLibraryViewModel* library() const { return library_; }

Q_SIGNALS:
    void libraryChanged();

private:
    void start() override;
    void update();

    SourceId sourceId_;
    QString filterId_;
    std::optional<AsyncValue<SidebarLayout>> layout_;
    std::shared_ptr<MediaSource> source_;
    std::optional<FilterDestination> destination_;
    bool found_ = false;
    SourceLibraryViewModel* library_ = nullptr;
    ProviderSubscription<AsyncValue<SidebarLayout>> layoutSub_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
};

}  // namespace tavro
