#pragma once

// The continue-watching listing of one source: what it reports as started
// and not finished, as posters that play on a tap and offer the item's
// context menu. Removing an entry hides it (and every entry of its show) at
// once; a refusal brings it back with an error toast, a success refreshes
// the source's continue-watching queries.
//
//   SourceContinueWatchingViewModel { sourceId: page.sourceId }
//   // state: "loading", "error", "empty", "items"; the items in `posters`
#include "player/domain/item_detail.h"
#include "player/domain/media_source.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>
#include <QSet>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro {

class SourceContinueWatchingViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(tavro::PosterListModel* posters READ posters CONSTANT)

public:
    explicit SourceContinueWatchingViewModel(QObject* parent = nullptr);
    // A view model made in C++ (tests).
    SourceContinueWatchingViewModel(ProviderContainer& container, const SourceId& sourceId, QObject* parent = nullptr);
    ~SourceContinueWatchingViewModel() override;

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    QString state() const;
    QString errorText() const;
    PosterListModel* posters() const { return posters_; }

    Q_INVOKABLE void retry();
    // A tap: the item's player.
    Q_INVOKABLE void play(int index);
    // The context menu of an entry ({action, label, icon, key} each).
    Q_INVOKABLE QVariantList menuEntries(int index) const;
    // A choice of that menu.
    Q_INVOKABLE void choose(int index, const QString& action);
    // Hides the entry's show (or the entry), then asks the source to forget it.
    Q_INVOKABLE void remove(int index);

Q_SIGNALS:
    void toastRequested(const QString& message);

private:
    void start() override;
    void publish();
    std::optional<ItemRef> removeRefOf(const ItemSummary& item) const;
    QCoro::Task<void> removeTarget(ItemRef target);

    SourceId sourceId_;
    std::shared_ptr<MediaSource> source_;
    std::optional<AsyncValue<std::vector<ItemSummary>>> entries_;
    QSet<ItemRef> removed_;
    PosterListModel* posters_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<AsyncValue<std::vector<ItemSummary>>> entriesSub_;
};

}  // namespace tavro
