#pragma once

// The home page of one source ("/s/<id>") or of All servers ("/all"): its
// state (skeleton, error, rows), the title bar, the banner of servers that
// did not answer, the hero, the continue-watching cards and the poster rows
// in their fixed order. Rows keep their models across updates, so a row
// that fills in does not reset the others.
//
//   HomeViewModel { scope: "one"; sourceId: page.sourceId }
//   // state: "loading", "error", "rows"; rows: [{identifier, key, title, titleKey, seeAll, posters, labelled}]
#include "player/core/browse/home_rows.h"
#include "player/domain/playback_sequence.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/all_servers_banner_state.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/freshness_state.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>
#include <QVariantList>
#include <QSet>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

namespace tavro {

class HomeViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY changed)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool searchable READ searchable NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool unauthorized READ unauthorized NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString signInText READ signInText NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QVariantMap hero READ hero NOTIFY heroChanged)
    Q_PROPERTY(tavro::PosterListModel* continueWatching READ continueWatching CONSTANT)
    Q_PROPERTY(bool continueCaptions READ continueCaptions NOTIFY changed)
    Q_PROPERTY(QString continueSeeAll READ continueSeeAll NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(tavro::FreshnessState* freshness READ freshness CONSTANT)

public:
    explicit HomeViewModel(QObject* parent = nullptr);
    // Made in C++ (tests): `sourceId` none for All servers.
    HomeViewModel(ProviderContainer& container, std::optional<SourceId> sourceId, QObject* parent = nullptr);
    ~HomeViewModel() override;

    QString scope() const { return scope_.isAllServers() ? QStringLiteral("all") : QStringLiteral("one"); }
    void setScope(const QString& scope);
    QString sourceId() const { return scope_.sourceId ? scope_.sourceId->value : QString(); }
    void setSourceId(const QString& id);
    QString state() const;
    QString title() const;
    bool searchable() const;
    QString errorText() const;
    bool unauthorized() const;
    QString bannerText() const;
    QString signInText() const;
    bool empty() const { return rows_ && !rows_->loading && !rows_->error && rows_->isEmpty(); }
    bool refreshing() const { return refreshing_; }
    QVariantMap hero() const { return hero_; }
    PosterListModel* continueWatching() const { return continueWatching_; }
    FreshnessState* freshness() const { return freshness_; }
    bool continueCaptions() const;
    QString continueSeeAll() const;
    QVariantList rows() const { return rowList_; }
    const std::optional<HomeRows>& current() const { return rows_; }

    // Pull to refresh and the retry buttons.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void dismissBanner();
    Q_INVOKABLE void manageServers();
    Q_INVOKABLE void signInAgain();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openLocation(const QString& location);
    // A poster of a row: opens it; its play button plays it.
    Q_INVOKABLE void open(const QString& rowKey, int index);
    Q_INVOKABLE void play(const QString& rowKey, int index, int windowWidth);
    Q_INVOKABLE void playHero(int windowWidth);
    Q_INVOKABLE void openHero();
    // Continue watching: a tap plays; the menu offers details and, where the
    // source allows it, removal.
    Q_INVOKABLE void playContinue(int index, int windowWidth);
    Q_INVOKABLE QVariantList continueMenu(int index) const;
    Q_INVOKABLE void chooseContinue(int index, const QString& action);

Q_SIGNALS:
    void heroChanged();
    void rowsChanged();
    void replaceRequested(const QString& location);
    void toastRequested(const QString& message);

private:
    struct Row {
        QString identifier;
        QString key;
        QString title;
        QString titleKey;
        QString seeAll;
        bool labelled = false;
        std::optional<LibraryRef> library;  // library rows: plays carry the row's order
        std::optional<QString> sortId;
        std::vector<ItemSummary> items;
    };

    void start() override;
    void publish(const HomeRows& rows);
    std::vector<Row> rowsOf(const HomeRows& rows) const;
    PosterListModel* modelFor(const QString& identifier);
    void publishHero(const std::optional<ItemSummary>& hero);
    std::shared_ptr<MediaSource> sourceOf(const SourceId& id) const;
    std::optional<PlaybackSequence> sequenceFor(const ItemSummary& item, SequenceOrigin origin, int position,
                                                std::optional<QString> sortId) const;
    const Row* rowOf(const QString& key) const;
    void playOne(const ItemSummary& item, std::optional<PlaybackSequence> sequence, int windowWidth);
    QString labelOf(const ItemSummary& item) const;
    QCoro::Task<void> removeContinue(ItemSummary item);
    QCoro::Task<void> runRefresh(std::vector<SourceId> ids);

    HomeScope scope_ = HomeScope::allServers();
    bool scopeSet_ = false;
    bool refreshing_ = false;
    std::optional<HomeRows> rows_;
    std::vector<Row> shownRows_;
    QVariantList rowList_;
    QVariantMap hero_;
    std::optional<ItemRef> heroRef_;
    QSet<ItemRef> removed_;
    PosterListModel* continueWatching_;
    FreshnessState* freshness_;
    std::vector<SourceId> freshnessIds_;
    std::map<QString, PosterListModel*> models_;
    ProviderSubscription<HomeRows> rowsSub_;
    // The All-servers home: servers that did not answer, and those to sign in to again.
    AllServersBannerState banner_;
};

}  // namespace tavro
