#include "player/presentation/screens/detail/show_detail_model.h"

#include "player/domain/detail_mapping.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/detail/detail_actions.h"
#include "player/presentation/screens/detail/season_download.h"

#include <QTimer>

#include <algorithm>

namespace tavro {

namespace {

constexpr int stillWidth = 1280;

std::optional<EpisodeWatchedAction> watchedActionOf(const QString& name) {
    if (name == u"watched") return EpisodeWatchedAction::watched;
    if (name == u"unwatched") return EpisodeWatchedAction::unwatched;
    if (name == u"this_and_previous") return EpisodeWatchedAction::thisAndPrevious;
    return std::nullopt;
}

}  // namespace

ShowDetailModel::ShowDetailModel(QObject* parent) : DetailPageModel(parent) {
    retranslateOnLocaleChange(this, [this] {
        render();
    });
    setKind(QStringLiteral("show"));
}

void ShowDetailModel::begin() {
    if (ref().kind == ItemKind::show) {
        watchShow(ref(), std::nullopt, std::nullopt);
        return;
    }
    // A season or episode location: the page of its show, opened there.
    spawnGuarded(QStringLiteral("show of an item"), openFromItem());
}

QCoro::Task<void> ShowDetailModel::openFromItem() {
    auto life = this->life();
    const ItemRef item = ref();
    ProviderContainer* c = &container();
    std::optional<ItemDetail> detail;
    std::exception_ptr failure;
    try {
        detail = co_await c->future(sourceItemProvider(item));
    } catch (...) {
        failure = std::current_exception();
    }
    auto alive = life.lock();
    if (!alive || !*alive) co_return;
    const auto texts = currentAppLocalizations();
    const QString title =
        item.kind == ItemKind::episode ? texts->detailLoadFailedEpisode() : texts->detailLoadFailedShow();
    if (!failure && !detail->show) failure = std::make_exception_ptr(SourceException(SourceErrorKind::notFound));
    if (failure) {
        showError(title, failure);
        co_return;
    }
    const bool episode = item.kind == ItemKind::episode;
    const std::optional<int> season = episode ? detail->summary.parentIndex : detail->summary.index;
    watchShow(*detail->show, season, episode ? std::optional<QString>(item.id) : std::nullopt);
}

void ShowDetailModel::watchShow(const ItemRef& show, std::optional<int> season, std::optional<QString> episode) {
    show_ = show;
    seeded_ = season.has_value() || episode.has_value();
    seasonSub_ = container().listen(
        selectedSeasonProvider(show),
        [this](const auto&, const int& number) {
            season_ = number;
            watchSeason();
            render();
        },
        {.fireImmediately = true});
    episodeSub_ = container().listen(
        selectedEpisodeProvider(show),
        [this](const auto&, const std::optional<QString>& id) {
            selectedEpisode_ = id;
            renderEpisodes();
        },
        {.fireImmediately = true});
    showSub_ = container().listen(
        sourceShowProvider(show),
        [this](const auto&, const AsyncValue<ShowView>& value) {
            if (value.hasValue() && !value.hasError()) {
                view_ = value.value();
                render();
            } else if (value.hasError() && !value.isLoading()) {
                showError(currentAppLocalizations()->detailLoadFailedShow(), value.error());
            } else {
                showLoading();
            }
        },
        {.fireImmediately = true});
    watchSimilar(show);
    if (seeded_) {
        // The route's choice, once the page is up.
        afterFrame([this, show, season, episode] {
            if (season) container().notifier(selectedSeasonProvider(show))->set(*season);
            if (episode) container().notifier(selectedEpisodeProvider(show))->set(*episode);
        });
    }
}

void ShowDetailModel::afterFrame(std::function<void()> change) {
    QTimer::singleShot(0, this, [life = life(), change = std::move(change)] {
        auto alive = life.lock();
        if (alive && *alive) change();
    });
}

void ShowDetailModel::watchSeason() {
    list_.reset();
    listSub_ = container().listen(
        sourceSeasonProvider(seasonKey()),
        [this](const auto&, const AsyncValue<std::vector<EpisodeView>>& value) {
            list_ = value;
            renderEpisodes();
        },
        {.fireImmediately = true});
}

void ShowDetailModel::watchHeroFiles() {
    heroDetail_.reset();
    if (!hero_) {
        heroSub_ = {};
        return;
    }
    heroSub_ = container().listen(
        sourceEpisodeProvider(hero_->target.ref),
        [this](const auto&, const AsyncValue<EpisodeView>& value) {
            if (!value.isData()) return;
            heroDetail_ = value.value();
            renderEpisodes();
        },
        {.fireImmediately = true});
}

void ShowDetailModel::renderEpisodes() {
    const std::vector<EpisodeView> none;
    const bool loaded = list_ && list_->isData();
    const std::vector<EpisodeView>& list = loaded ? list_->value() : none;
    if (!list_ || list_->isLoading()) {
        episodesState_ = QStringLiteral("loading");
    } else if (list_->hasError()) {
        episodesState_ = QStringLiteral("error");
        episodesError_ = list_->errorText();
        try {
            std::rethrow_exception(list_->error());
        } catch (const std::exception& e) {
            episodesError_ = AppFormatters(*currentAppLocalizations()).failureDetail(e);
        } catch (...) {
        }
    } else {
        episodesState_ = list.empty() ? QStringLiteral("empty") : QStringLiteral("content");
    }

    auto next = resolveSelectedEpisode(selectedEpisode_, list);
    const bool heroChanged = (next.has_value() != hero_.has_value()) || (next && next->target != hero_->target);
    hero_ = next;
    if (heroChanged) watchHeroFiles();
    // The full record's files replace the list's one default file.
    if (hero_ && heroDetail_ && heroDetail_->target == hero_->target && !heroDetail_->files.empty())
        hero_ = hero_->copyWith(heroDetail_->files);

    QVariantList cards;
    const QString selectedId = hero_ ? hero_->id() : QString();
    for (const EpisodeView& e : list) {
        ArtworkSource still;
        if (e.still) {
            const QString key = e.still->ref.value;
            still = stills_.value(key);
            if (!stillsAsked_.contains(key)) {
                stillsAsked_.insert(key);
                spawnGuarded(QStringLiteral("episode still"),
                             [](ShowDetailModel* self, std::weak_ptr<bool> life, std::shared_ptr<MediaSource> source,
                                ArtworkRef ref) -> QCoro::Task<void> {
                                 ArtworkSource resolved = co_await resolveArtwork(source, ref, stillWidth);
                                 auto alive = life.lock();
                                 if (!alive || !*alive || !resolved.isValid()) co_return;
                                 self->stills_.insert(ref.value, resolved);
                                 self->renderEpisodes();
                             }(this, life(), source(), e.still->ref));
            }
        }
        cards << QVariantMap{{QStringLiteral("id"), e.id()},
                             {QStringLiteral("code"), e.episodeCode()},
                             {QStringLiteral("title"), e.title},
                             {QStringLiteral("still"), QVariant::fromValue(still)},
                             {QStringLiteral("playable"), e.hasFiles},
                             {QStringLiteral("selected"), e.id() == selectedId},
                             {QStringLiteral("watched"), e.progress && e.progress->watched},
                             {QStringLiteral("progress"), e.progress ? e.progress->percentage / 100.0 : 0.0},
                             {QStringLiteral("download"), QVariant::fromValue<QObject*>(episodeDownload(e.id()))}};
    }
    // Controls of episodes no longer listed go.
    for (auto it = episodeDownloads_.begin(); it != episodeDownloads_.end();) {
        const bool listed = std::any_of(list.begin(), list.end(), [&](const EpisodeView& e) { return e.id() == it.key(); });
        if (listed) {
            ++it;
        } else {
            it.value()->deleteLater();
            it = episodeDownloads_.erase(it);
        }
    }
    episodes_ = cards;
    Q_EMIT episodesChanged();
    render();
}

void ShowDetailModel::render() {
    if (!view_) return;
    const ShowView& view = *view_;
    const auto texts = currentAppLocalizations();
    const AppFormatters formats(*texts);
    state_ = QStringLiteral("content");
    title_ = view.title;
    subtitle_ = view.yearDisplay();
    overview_ = view.overview.value_or(QString());
    features_ = view.capabilities;
    favorite_ = view.isFavorite;
    trailerUrl_ = view.trailerUrl;
    ratingText_ = view.ratingDisplay();

    tags_.clear();
    if (hero_ && hero_->runtimeMinutes && *hero_->runtimeMinutes > 0)
        tags_ << formats.runtime(qint64(*hero_->runtimeMinutes) * 60 * 1'000'000);
    // The play control names the file's resolution; the tags do not repeat it.
    if (view.contentRating) tags_ << *view.contentRating;
    for (const QString& genre : view.genres) tags_ << genre;
    description_ = hero_ ? hero_->overview.value_or(QString()) : QString();

    watched_ = hero_ && hero_->progress && hero_->progress->watched;
    canPlay_ = hero_ && !hero_->files.empty();
    hasInfo_ = hero_ && features_.contains(DetailFeature::mediaInfo) && !hero_->files.empty();
    resume_ = hero_ && resumeSeconds(*hero_).has_value();
    badge_.clear();
    if (hero_) {
        badge_ = view.nextUpEpisodeId == hero_->id()
                     ? texts->showEpisodePillNextUp(hero_->seasonNumber, hero_->episodeNumber)
                     : texts->showEpisodePill(hero_->seasonNumber, hero_->episodeNumber);
    }
    setFiles(hero_ ? hero_->files : std::vector<MediaFile>{});
    const bool canDownload = hero_ && features_.contains(DetailFeature::download) && !hero_->files.empty();
    download()->setItem(container(), canDownload ? std::optional(hero_->target.ref) : std::nullopt,
                        hero_ ? episodeDownloadMetadata(*hero_) : DownloadMetadata{});
    updateEpisodeDownloads();

    QVariantList seasons;
    bool listed = false;
    for (const SeasonView& s : view.seasons) {
        listed = listed || s.number == season_;
        const int unwatched = s.watchStatus ? s.watchStatus->unwatchedCount.value_or(0) : 0;
        seasons << QVariantMap{{QStringLiteral("number"), s.number},
                               {QStringLiteral("label"), texts->downloadsSeasonNumber(s.number)},
                               {QStringLiteral("unwatched"), unwatched},
                               {QStringLiteral("selected"), s.number == season_}};
    }
    seasons_ = seasons;
    setCastOf(view.cast);
    setArtwork(view.backdrop, view.poster);

    const ItemRef show = *show_;
    if (!view.seasons.empty() && !listed) {
        // A show without this season (numbered from 0, or by year) opens on
        // the first one it lists.
        const int first = view.seasons.front().number;
        afterFrame([this, show, first] { container().notifier(selectedSeasonProvider(show))->set(first); });
    } else if (!selectedEpisode_ && !seeded_ && view.nextUpEpisodeId && view.nextUpSeasonNumber) {
        const QString id = *view.nextUpEpisodeId;
        const int season = *view.nextUpSeasonNumber;
        afterFrame([this, show, id, season] {
            container().notifier(selectedEpisodeProvider(show))->set(id);
            container().notifier(selectedSeasonProvider(show))->set(season);
        });
    }
    Q_EMIT changed();
}

ItemDownloadControl* ShowDetailModel::episodeDownload(const QString& id) {
    ItemDownloadControl*& control = episodeDownloads_[id];
    if (!control) {
        control = new ItemDownloadControl(
            this, [this](QString text, QString kind) { Q_EMIT toastRequested(text, kind); }, this);
    }
    return control;
}

void ShowDetailModel::updateEpisodeDownloads() {
    if (!list_ || !list_->isData()) return;
    const bool offered = features_.contains(DetailFeature::download);
    for (const EpisodeView& e : list_->value()) {
        ItemDownloadControl* control = episodeDownload(e.id());
        // An episode without a file has no button.
        control->setItem(container(), offered && e.hasFiles ? std::optional(e.target.ref) : std::nullopt,
                         episodeDownloadMetadata(e));
    }
}

bool ShowDetailModel::seasonDownloadShown() const {
    if (!view_ || !features_.contains(DetailFeature::seasonDownload)) return false;
    return std::any_of(view_->seasons.begin(), view_->seasons.end(),
                       [&](const SeasonView& s) { return s.number == season_; });
}

void ShowDetailModel::downloadSeasons(bool all) {
    if (!seasonDownloadShown()) return;
    std::vector<SeasonView> seasons;
    for (const SeasonView& s : view_->seasons)
        if (all || s.number == season_) seasons.push_back(s);
    const ShowView show = *view_;
    std::function<void(QString, QString)> toast = [this](QString text, QString kind) {
        Q_EMIT toastRequested(text, kind);
    };
    QObject* const page = this;
    spawnGuarded(QStringLiteral("season download"), downloadShowSeasons(container(), page, show, seasons, toast));
}

bool ShowDetailModel::seasonActionsShown() const {
    return view_ && show_ && features_.contains(DetailFeature::watched);
}

void ShowDetailModel::seasonAction(const QString& value) {
    if (!seasonActionsShown()) return;
    std::optional<bool> watched;
    if (value == u"season_watched") watched = true;
    if (value == u"season_unwatched") watched = false;
    if (!watched) return;
    reportWriteFailure(container().notifier(sourceSeasonProvider(seasonKey()))->setSeasonWatched(*watched),
                       currentAppLocalizations()->showSeasonWatchedUpdateFailed());
}

void ShowDetailModel::retry() {
    if (!show_) return;
    spawnGuarded(QStringLiteral("show refresh"), container().notifier(sourceShowProvider(*show_))->refresh());
}

void ShowDetailModel::toggleWatched() {
    if (!hero_ || !show_) return;
    const auto action = watched_ ? EpisodeWatchedAction::unwatched : EpisodeWatchedAction::watched;
    reportWriteFailure(
        container().notifier(sourceSeasonProvider(SeasonKey{hero_->seasonNumber, *show_}))->episode(*hero_, action),
        false);
}

void ShowDetailModel::toggleFavorite() {
    if (!show_) return;
    reportWriteFailure(container().notifier(sourceShowProvider(*show_))->toggleFavorite(), false);
}

void ShowDetailModel::openInfo() {
    if (!hasInfo_ || !hero_) return;
    const ItemRef& episode = hero_->target.ref;
    Q_EMIT mediaInfoRequested(episode.sourceId.value, toName(episode.kind), episode.id);
}

void ShowDetailModel::selectSeason(int number) {
    if (!show_) return;
    container().notifier(selectedSeasonProvider(*show_))->set(number);
}

void ShowDetailModel::selectEpisode(const QString& id) {
    if (!show_ || !list_ || !list_->isData()) return;
    for (const EpisodeView& e : list_->value()) {
        if (e.id() != id || !e.hasFiles) continue;
        container().notifier(selectedEpisodeProvider(*show_))->set(id);
        if (e.seasonNumber != season_) container().notifier(selectedSeasonProvider(*show_))->set(e.seasonNumber);
        Q_EMIT revealHero();
        return;
    }
}

void ShowDetailModel::markEpisode(const QString& id, const QString& actionName) {
    const auto action = watchedActionOf(actionName);
    if (!show_ || !action || !list_ || !list_->isData()) return;
    for (const EpisodeView& e : list_->value()) {
        if (e.id() != id) continue;
        reportWriteFailure(
            container().notifier(sourceSeasonProvider(SeasonKey{e.seasonNumber, *show_}))->episode(e, *action), true);
        return;
    }
}

void ShowDetailModel::playFile(const MediaFile& file) {
    if (!hero_ || !show_) return;
    // Named, not braced in the call: g++ 12 destroys a braced temporary
    // argument of a coroutine twice.
    const SourceTarget show{*show_};
    spawnGuarded(QStringLiteral("episode player"),
                 pushPlayer(container(), this, show, episodePlayerLocation(*hero_, file, resumeSeconds(*hero_))));
}

}  // namespace tavro
