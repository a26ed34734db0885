/*
 * Keeps the state that a detail page shows and the actions it offers. The ids and kind are set
 * first, then startWith() fixes them, subscribes to the palette, freshness and media source, and
 * calls begin(). Loaded data comes in through setters for artwork, cast, files and similar items,
 * which skip repeated values where a reload would cost something. Slow work runs in spawned
 * coroutines that hold a weak pointer to the shared flag alive_ and check it after waiting, before
 * they touch the model. A new backdrop also passes through followTint() and retint(), which settle
 * the page's tint.
 */
#include "player/presentation/screens/detail/detail_page_model.h"

#include "player/core/detail/detail_controllers.h"
#include "player/core/detail/fix_match.h"
#include "player/core/theme/ambient_tint/ambient_backdrop.h"
#include "player/core/theme/theme_settings.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/item_location.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/detail/detail_actions.h"

#include <QDebug>

#include <utility>

namespace tavro {

namespace {

// Widths the page asks its artwork at: full-width backdrops and small posters.
constexpr int backdropWidth = 1280;
constexpr int posterWidth = 400;

}  // namespace

// The helpers are children of the model and report back through it: a file chosen in play_ goes to
// playFile(), and a text from download_ becomes a toastRequested signal.
DetailPageModel::DetailPageModel(QObject* parent)
    : QObject(parent),
      play_(new SmartPlayModel([this](const MediaFile& file) { playFile(file); }, this)),
      similar_(new PosterListModel(this)),
      download_(new ItemDownloadControl(
          this, [this](QString text, QString kind) { Q_EMIT toastRequested(text, kind); }, this)) {
    retranslateOnLocaleChange(this);
    freshness_ = new FreshnessState(this);
}

// Coroutines may outlast the model. One that locks the flag after this finds either nothing or
// false, which is why the checks test both the pointer and its value.
DetailPageModel::~DetailPageModel() {
    *alive_ = false;
}

// The reference is frozen once the page has started, because the subscriptions and requests are
// keyed by it. Later writes are ignored without a signal.
void DetailPageModel::setSourceId(const QString& id) {
    if (started_ || id == ref_.sourceId.value) return;
    ref_.sourceId = SourceId{id};
    Q_EMIT changed();
}

void DetailPageModel::setItemId(const QString& id) {
    if (started_ || id == ref_.id) return;
    ref_.id = id;
    Q_EMIT changed();
}

// A name that is no ItemKind leaves the kind as it was.
void DetailPageModel::setKind(const QString& kind) {
    if (started_) return;
    if (const auto parsed = enumFromName<ItemKind>(kind)) ref_.kind = *parsed;
    Q_EMIT changed();
}

// Widths of zero or less are dropped, so the last usable width stays in force for choosing files.
void DetailPageModel::setWindowWidth(double width) {
    if (width <= 0 || qFuzzyCompare(width, windowWidth_)) return;
    windowWidth_ = width;
    play_->setScreenWidth(width);
    Q_EMIT changed();
}

// QML calls this before it assigns the properties and componentComplete() after, so the container
// is known early and the start sees the ids.
void DetailPageModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void DetailPageModel::componentComplete() {
    if (container_) startWith(*container_);
}

// Starts at most once. With an empty source or item id it returns with started_ still false, so a
// later call can start the page.
void DetailPageModel::startWith(ProviderContainer& container) {
    container_ = &container;
    if (started_ || ref_.sourceId.value.isEmpty() || ref_.id.isEmpty()) return;
    started_ = true;
    palette_.observe(*container_, paletteProvider, this, &DetailPageModel::retint);
    freshness_->watch(*container_, freshnessKeys(SourceTarget{ref_}), ref_.sourceId);
    // fireImmediately delivers the current source during listen(), so source_ is set before
    // begin() runs. A replaced source object comes through the same callback.
    sourceSub_ = container_->listen(
        mediaSourceProvider(ref_.sourceId),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            source_ = source;
            similar_->setSource(source);
            // Artwork resolved through the old object is asked for again.
            const auto backdrop = std::exchange(backdropArt_, std::nullopt);
            const auto poster = std::exchange(posterArt_, std::nullopt);
            // The stored requests were emptied above so that setArtwork() sees a difference. With
            // the same values still stored it would skip them and keep pictures resolved through
            // the old source.
            setArtwork(backdrop, poster);
        },
        {.fireImmediately = true});
    begin();
}

void DetailPageModel::showLoading() {
    if (state_ == u"content") return;  // a reload keeps the page
    state_ = QStringLiteral("loading");
    Q_EMIT changed();
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. Standard
// exceptions get the formatter's text; anything else goes to describeException().
void DetailPageModel::showError(const QString& title, std::exception_ptr error) {
    state_ = QStringLiteral("error");
    errorTitle_ = title;
    const auto texts = currentAppLocalizations();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        errorText_ = AppFormatters(*texts).failureDetail(e);
    } catch (...) {
        errorText_ = describeException(error);
    }
    Q_EMIT changed();
}

// The null test comes first because the free function takes the source by reference. `tavro::` is
// needed, as the member of the same name hides that function.
bool DetailPageModel::canFixMatch() const {
    return source_ && tavro::canFixMatch(*source_, ref_);
}

void DetailPageModel::fixMatch() {
    if (!canFixMatch()) return;
    Q_EMIT fixMatchRequested(ref_.sourceId.value, toName(ref_.kind), ref_.id, title_);
}

void DetailPageModel::recheckAfterFixMatch() {
    // The lambda captures nothing and takes its values as parameters. Captures live in the lambda
    // object, which is gone after this statement, while parameters are copied into the coroutine's
    // frame and last as long as it does. The other spawned lambdas here follow the same pattern.
    spawnGuarded(QStringLiteral("fix match recheck"),
                 [](DetailPageModel* self, std::weak_ptr<bool> life, std::shared_ptr<MediaSource> source,
                    ItemRef ref) -> QCoro::Task<void> {
                     const bool there = co_await itemStillThere(source, ref);
                     auto alive = life.lock();
                     if (!there && alive && *alive) Q_EMIT self->leaveRequested();
                 }(this, alive_, source_, ref_));
}

// Must run after each change of backdrop_, because the observed tint provider is keyed by that
// picture. The closing retint() also covers the case where the backdrop went away and no provider
// will report.
void DetailPageModel::followTint() {
    if (!container_) return;
    tintFollowed_ = backdrop_.isValid();
    if (tintFollowed_)
        backdropTint_.observe(*container_, tintForSourceProvider(backdropSourceOf(backdrop_)), this,
                              &DetailPageModel::retint);
    else
        backdropTint_.reset();
    retint();
}

// With ambient tint off in the palette, the neutral colours apply. Otherwise the backdrop's tint
// is used once it has a value, and until then, or without a backdrop, the tint is empty.
void DetailPageModel::retint() {
    const TavroPalette palette = palette_.valueOr(palettes::fallback());
    std::optional<AmbientTintColors> next;
    if (!palette.ambientTint) {
        next = AmbientTintColors::neutralFor(palette);
    } else if (tintFollowed_ && backdropTint_.hasValue()) {
        if (const auto* tint = backdropTint_.value().valueOrNull(); tint && *tint) next = resolveAmbientTint(*tint, palette);
    }
    // Palette and backdrop changes both end here, so an equal result is dropped to spare the page
    // a needless signal.
    if (next == tint_) return;
    tint_ = next;
    Q_EMIT tintChanged();
}

// backdropArt_ and posterArt_ hold what was asked for, backdrop_ and poster_ what has been
// resolved. An equal request starts nothing, a new one leaves the old picture up until its own
// arrives, and nullopt clears the slot at once.
void DetailPageModel::setArtwork(const std::optional<SourceArt>& backdrop, const std::optional<SourceArt>& poster) {
    const auto resolve = [this](const std::optional<SourceArt>& art, int width, ArtworkSource DetailPageModel::*slot) {
        if (!art) {
            this->*slot = ArtworkSource();
            if (slot == &DetailPageModel::backdrop_) followTint();
            Q_EMIT artworkChanged();
            return;
        }
        spawnGuarded(QStringLiteral("detail artwork"),
                     [](DetailPageModel* self, std::weak_ptr<bool> life, std::shared_ptr<MediaSource> source,
                        SourceArt art, int width, ArtworkSource DetailPageModel::*slot) -> QCoro::Task<void> {
                         ArtworkSource resolved = co_await resolveArtwork(source, art.ref, width);
                         auto alive = life.lock();
                         if (!alive || !*alive) co_return;
                         // If artwork A is requested and then B, the stored request is B when A
                         // arrives, so A is dropped even if it finishes last.
                         const auto& wanted = slot == &DetailPageModel::backdrop_ ? self->backdropArt_ : self->posterArt_;
                         if (wanted != art) co_return;  // the page moved on to other artwork
                         self->*slot = std::move(resolved);
                         if (slot == &DetailPageModel::backdrop_) self->followTint();
                         Q_EMIT self->artworkChanged();
                     }(this, life(), source_, *art, width, slot));
    };
    // The second condition lets nullopt through even when nothing was stored, so the slot is
    // emptied and announced. The request is stored before resolve(), because the coroutine
    // compares its result with it.
    if (backdrop != backdropArt_ || !backdrop) {
        backdropArt_ = backdrop;
        resolve(backdrop, backdropWidth, &DetailPageModel::backdrop_);
    }
    if (poster != posterArt_ || !poster) {
        posterArt_ = poster;
        resolve(poster, posterWidth, &DetailPageModel::poster_);
    }
}

void DetailPageModel::setCastOf(const std::vector<CastView>& cast) {
    // An equal list returns early to keep the photos already filled in; a rebuild would blank
    // every card first.
    if (cast == castViews_ && cast_.size() == int(cast.size())) return;
    castViews_ = cast;
    QVariantList out;
    for (const CastView& person : cast)
        out << QVariantMap{{QStringLiteral("name"), person.name},
                           {QStringLiteral("role"), person.role.value_or(QString())},
                           {QStringLiteral("photo"), QVariant::fromValue(ArtworkSource())}};
    cast_ = out;
    // The photos come as the source resolves them, each into its own card.
    for (std::size_t i = 0; i < cast.size(); ++i) {
        if (!cast[i].photo || !source_) continue;
        spawnGuarded(QStringLiteral("cast photo"),
                     [](DetailPageModel* self, std::weak_ptr<bool> life, std::shared_ptr<MediaSource> source,
                        std::vector<CastView> list, std::size_t index) -> QCoro::Task<void> {
                         ArtworkSource photo = co_await resolveArtwork(source, list[index].photo->ref, 240);
                         auto alive = life.lock();
                         // The whole list is compared because an index alone could point at
                         // another person after the cast changed. An equal list also means that
                         // the index still fits the cards.
                         if (!alive || !*alive || self->castViews_ != list) co_return;
                         // toMap() returns a copy, so the changed map has to be written back into
                         // the list.
                         QVariantMap person = self->cast_[int(index)].toMap();
                         person.insert(QStringLiteral("photo"), QVariant::fromValue(std::move(photo)));
                         self->cast_[int(index)] = person;
                         Q_EMIT self->changed();
                     }(this, life(), source_, cast, i));
    }
}

// Needs container_, so the page must have been given one first. Assigning similarSub_ replaces the
// subscription to an earlier item.
void DetailPageModel::watchSimilar(const ItemRef& ref) {
    similarSub_ = container_->listen(
        sourceSimilarProvider(ref),
        [this](const auto&, const AsyncValue<std::vector<ItemSummary>>& value) {
            // Loading, a failure and an empty answer all hide the rail.
            similar_->setItems(value.isData() ? value.value() : std::vector<ItemSummary>{});
        },
        {.fireImmediately = true});
}

void DetailPageModel::setFiles(const std::vector<MediaFile>& files) {
    if (files_ && *files_ == files) return;
    // A new immutable list is made instead of changing the old one, because play_ shares it.
    // files_ is null before the first call, so even an empty first list is passed on.
    files_ = std::make_shared<const std::vector<MediaFile>>(files);
    play_->setFiles(files_, windowWidth_);
}

void DetailPageModel::reportWriteFailure(QCoro::Task<void> write, bool watchedWrite) {
    // The controller has put the old value back; only a watched mark says so
    // on the page.
    reportWriteFailure(std::move(write),
                       watchedWrite ? currentAppLocalizations()->commonWatchedUpdateFailed() : QString());
}

// An empty failureToast means that the failure is logged and not shown.
void DetailPageModel::reportWriteFailure(QCoro::Task<void> write, QString failureToast) {
    spawnGuarded(QStringLiteral("detail write"),
                 [](DetailPageModel* self, std::weak_ptr<bool> life, QCoro::Task<void> task,
                    QString toast) -> QCoro::Task<void> {
                     try {
                         co_await std::move(task);
                     } catch (const std::exception& e) {
                         qWarning().noquote() << QStringLiteral("[Detail] write failed: %1").arg(QString::fromUtf8(e.what()));
                         // Checked after the log line, so a write that fails once the page is gone
                         // still leaves a trace. The write itself is awaited whether or not the
                         // page lives.
                         auto alive = life.lock();
                         if (alive && *alive && !toast.isEmpty())
                             Q_EMIT self->toastRequested(toast, QStringLiteral("error"));
                     }
                 }(this, life(), std::move(write), std::move(failureToast)));
}

void DetailPageModel::openTrailer() {
    if (!trailerUrl_) return;
    // False covers both an address that is not http(s) and a desktop that refused to open it.
    if (!tavro::openTrailer(*trailerUrl_))
        Q_EMIT toastRequested(currentAppLocalizations()->detailTrailerOpenFailed(), QStringLiteral("error"));
}

void DetailPageModel::openSimilar(int index) {
    // The index comes from the view and the list can shrink meanwhile: with 5 items, 0 to 4 pass
    // and 5 is ignored.
    if (index < 0 || index >= similar_->count()) return;
    Q_EMIT pushRequested(sourceItemLocation(similar_->items()[static_cast<std::size_t>(index)].ref));
}

void DetailPageModel::playSimilar(int index) {
    if (!container_ || index < 0 || index >= similar_->count()) return;
    const ItemRef item = similar_->items()[static_cast<std::size_t>(index)].ref;
    // The coroutine's arguments are named values of its parameter types: g++ 12
    // destroys a converted temporary argument twice.
    const std::optional<PlaybackSequence> noSequence;
    // This holds a bare `this` without the alive_ flag. It relies on playItem(), which gets the
    // model as its page and checks that the page lives before each toast.
    std::function<void(QString, QString)> toast = [this](QString text, QString kind) {
        Q_EMIT toastRequested(text, kind);
    };
    spawnGuarded(QStringLiteral("play similar"),
                 playItem(*container_, this, item, noSequence, static_cast<int>(windowWidth_), std::move(toast)));
}

// Whole minutes, rounded down: a duration of 7200 and a position of 1500 leave 5700 seconds, which
// gives 1 hour and 35 minutes. With an unknown duration, or a position at or past the end, the
// caption is empty.
QString DetailPageModel::remainingCaption(const Progress& progress) {
    if (!progress.durationSeconds) return {};
    const int remaining = *progress.durationSeconds - progress.positionSeconds;
    if (remaining < 1) return {};
    const int hours = remaining / 3600;
    const int minutes = (remaining % 3600) / 60;
    const auto texts = currentAppLocalizations();
    return hours == 0 ? texts->movieRemainingMinutes(minutes) : texts->movieRemainingHoursMinutes(hours, minutes);
}

}  // namespace tavro
