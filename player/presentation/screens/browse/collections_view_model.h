#pragma once

// The collections of one source, or of every server of "All servers", as a
// grid of collection cards: a collage of each collection's posters, its name
// and item count (in All servers, its server's name too); a tap opens the
// collection. A source that keeps no collections shows the empty state; in
// All servers the banner names servers that did not answer.
//
//   CollectionsViewModel { sourceId: page.sourceId }
//   CollectionsViewModel { scope: "all" }
//   // state: "loading", "error", "empty", "items"; the cards in `collections`
#include "player/domain/media_source.h"
#include "player/domain/merged/merged_rows.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/all_servers_banner_state.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/freshness_state.h"

#include <QHash>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class CollectionsViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    // "one" (the source's) or "all".
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString signInText READ signInText NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // {key, id, name, subtitle, smart, itemCount, posters} each.
    Q_PROPERTY(QVariantList collections READ collections NOTIFY changed)
    Q_PROPERTY(tavro::FreshnessState* freshness READ freshness CONSTANT)

public:
    // Posters of a card's collage.
    static constexpr int collagePosters = 4;

    explicit CollectionsViewModel(QObject* parent = nullptr);
    CollectionsViewModel(ProviderContainer& container, const SourceId& sourceId, QObject* parent = nullptr);
    // The collections of every server of All servers.
    explicit CollectionsViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~CollectionsViewModel() override;

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    QString scope() const { return all_ ? QStringLiteral("all") : QStringLiteral("one"); }
    void setScope(const QString& scope);
    QString bannerText() const;
    QString signInText() const { return all_ ? banner_.signInText() : QString(); }
    QString state() const;
    QString errorText() const;
    bool refreshing() const { return refreshing_; }
    QVariantList collections() const;
    FreshnessState* freshness() const { return freshness_; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void dismissBanner() { banner_.dismiss(); }
    Q_INVOKABLE void manageServers();

private:
    void start() override;
    void resolvePosters();
    std::shared_ptr<MediaSource> sourceFor(const SourceId& id) const;
    std::vector<SourceCollection> visible() const;
    QCoro::Task<void> resolveCollage(std::shared_ptr<MediaSource> source, SourceCollection collection);

    SourceId sourceId_;
    bool all_ = false;
    bool refreshing_ = false;
    std::shared_ptr<MediaSource> source_;
    std::optional<AsyncValue<std::vector<SourceCollection>>> value_;
    // Resolved collage artwork by collection id.
    QHash<QString, QVariantList> collages_;
    QSet<QString> resolving_;
    FreshnessState* freshness_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<AsyncValue<std::vector<SourceCollection>>> collectionsSub_;
    ProviderSubscription<AsyncValue<MergedResult<std::vector<SourceCollection>>>> mergedSub_;
    AllServersBannerState banner_;
};

}  // namespace tavro
