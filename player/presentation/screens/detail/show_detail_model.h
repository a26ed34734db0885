#pragma once

// The page of one show with one chosen episode: the show's hero and tags, the
// chosen episode's pill, play control, action row and overview, the season
// chips and the episode rail of the chosen season.
//
// Which episode: the season and episode of the route (a season or episode
// location), else the source's next-up (only when the page was opened
// plainly), else season 1 (or the first listed season when there is no
// season 1) and its first episode.
#include "player/core/detail/detail_controllers.h"
#include "player/presentation/screens/detail/detail_page_model.h"

#include <QHash>
#include <QSet>

namespace tavro {

class ShowDetailModel : public DetailPageModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY changed)
    Q_PROPERTY(QVariantList episodes READ episodes NOTIFY episodesChanged)
    Q_PROPERTY(QString episodesState READ episodesState NOTIFY changed)
    Q_PROPERTY(QString episodesError READ episodesError NOTIFY changed)
    Q_PROPERTY(bool hasHeroEpisode READ hasHeroEpisode NOTIFY changed)
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY changed)
    // The season download button: the source downloads seasons and the
    // chosen season is listed; with two seasons or more it offers all.
    Q_PROPERTY(bool seasonDownloadShown READ seasonDownloadShown NOTIFY changed)
    Q_PROPERTY(int seasonCount READ seasonCount NOTIFY changed)
    // The season actions menu: the source keeps watched states.
    Q_PROPERTY(bool seasonActionsShown READ seasonActionsShown NOTIFY changed)

public:
    explicit ShowDetailModel(QObject* parent = nullptr);

    QVariantList seasons() const { return seasons_; }
    QVariantList episodes() const { return episodes_; }
    QString episodesState() const { return episodesState_; }
    QString episodesError() const { return episodesError_; }
    bool hasHeroEpisode() const { return hero_.has_value(); }
    int selectedSeason() const { return season_; }
    bool seasonDownloadShown() const;
    int seasonCount() const { return view_ ? int(view_->seasons.size()) : 0; }
    bool seasonActionsShown() const;
    const std::optional<EpisodeView>& heroEpisode() const { return hero_; }
    const std::optional<ItemRef>& show() const { return show_; }

    void retry() override;
    void toggleWatched() override;
    void toggleFavorite() override;
    void openInfo() override;

    Q_INVOKABLE void selectSeason(int number);
    Q_INVOKABLE void selectEpisode(const QString& id);
    // "watched", "unwatched" or "this_and_previous" for one card.
    Q_INVOKABLE void markEpisode(const QString& id, const QString& action);
    // Queues the chosen season, or every season.
    Q_INVOKABLE void downloadSeasons(bool all);
    // "season_watched" or "season_unwatched": marks the whole chosen season.
    Q_INVOKABLE void seasonAction(const QString& value);

Q_SIGNALS:
    void episodesChanged();
    // The hero should come into view (an episode was chosen below it).
    void revealHero();

protected:
    void begin() override;

private:
    void playFile(const MediaFile& file) override;
    QCoro::Task<void> openFromItem();
    void watchShow(const ItemRef& show, std::optional<int> season, std::optional<QString> episode);
    void watchSeason();
    void watchHeroFiles();
    void render();
    void renderEpisodes();
    void afterFrame(std::function<void()> change);
    // The download button of each listed episode card (kept while listed).
    ItemDownloadControl* episodeDownload(const QString& id);
    void updateEpisodeDownloads();
    SeasonKey seasonKey() const { return SeasonKey{season_, *show_}; }

    std::optional<ItemRef> show_;
    bool seeded_ = false;
    int season_ = 1;
    std::optional<QString> selectedEpisode_;
    std::optional<ShowView> view_;
    std::optional<AsyncValue<std::vector<EpisodeView>>> list_;
    std::optional<EpisodeView> hero_;
    std::optional<EpisodeView> heroDetail_;
    QVariantList seasons_;
    QVariantList episodes_;
    QString episodesState_ = QStringLiteral("loading");
    QString episodesError_;
    QHash<QString, ArtworkSource> stills_;
    QSet<QString> stillsAsked_;
    QHash<QString, ItemDownloadControl*> episodeDownloads_;
    ProviderSubscription<AsyncValue<ShowView>> showSub_;
    ProviderSubscription<int> seasonSub_;
    ProviderSubscription<std::optional<QString>> episodeSub_;
    ProviderSubscription<AsyncValue<std::vector<EpisodeView>>> listSub_;
    ProviderSubscription<AsyncValue<EpisodeView>> heroSub_;
};

}  // namespace tavro
