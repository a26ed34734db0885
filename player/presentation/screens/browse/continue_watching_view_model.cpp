/*
 * Shows one source's continue-watching entries as posters, minus those the user has just removed.
 * The source's listing goes into entries_ and the removed refs into removed_; publish() combines
 * the two into the poster model, and has to run after a change to either. A removal hides the
 * entry first and asks the source afterwards, so a failure takes the ref out of removed_ and
 * publishes again. Index arguments refer to the posters as filtered, not to the source's listing.
 */
#include "player/presentation/screens/browse/continue_watching_view_model.h"

#include "player/core/browse/source_queries.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/browse_errors.h"
#include "player/presentation/widgets/browse/media_context.h"

namespace tavro {

SourceContinueWatchingViewModel::SourceContinueWatchingViewModel(QObject* parent)
    : BrowseViewModel(parent), posters_(new PosterListModel(this)) {
    retranslateOnLocaleChange(this);
    posters_->setCaption([](const ItemSummary& item) { return showEpisodeCaption(item).value_or(QString()); });
}

// Delegates first, so the poster model and its caption exist before start, whose listeners write
// to the model and may fire at once.
SourceContinueWatchingViewModel::SourceContinueWatchingViewModel(ProviderContainer& container,
                                                                 const SourceId& sourceId, QObject* parent)
    : SourceContinueWatchingViewModel(parent) {
    container_ = &container;
    sourceId_ = sourceId;
    start();
}

SourceContinueWatchingViewModel::~SourceContinueWatchingViewModel() {
    *alive_ = false;  // before the members go
}

void SourceContinueWatchingViewModel::setSourceId(const QString& id) {
    if (started_ || id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    Q_EMIT changed();
}

void SourceContinueWatchingViewModel::start() {
    // With the id still empty nothing is marked as started, so setSourceId keeps working and start
    // can be called again.
    if (started_ || !container_ || sourceId_.value.isEmpty()) return;
    started_ = true;
    sourceSub_ = container_->listen(
        mediaSourceProvider(sourceId_),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            source_ = source;
            posters_->setSource(source);
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    entriesSub_ = container_->listen(
        sourceContinueWatchingProvider(sourceId_),
        [this](const auto&, const AsyncValue<std::vector<ItemSummary>>& value) {
            entries_ = value;
            publish();
        },
        {.fireImmediately = true});
}

// Matches by show where there is one: with episodes e1 and e2 of show sh and a movie m1, removing
// either episode puts sh into removed_ and only m1 remains. The items are set before changed is
// emitted, because state() reads the model's count.
void SourceContinueWatchingViewModel::publish() {
    std::vector<ItemSummary> shown;
    if (entries_ && entries_->hasValue()) {
        for (const ItemSummary& item : entries_->value())
            if (!removed_.contains(item.showRef.value_or(item.ref))) shown.push_back(item);
    }
    posters_->setItems(std::move(shown));
    Q_EMIT changed();
}

QString SourceContinueWatchingViewModel::state() const {
    if (!entries_ || (entries_->isLoading() && !entries_->hasValue())) return QStringLiteral("loading");
    // Counts the filtered posters, so removing the last visible entry gives "empty" at once. A
    // value wins over loading and error, which keeps the posters up during a refresh.
    if (entries_->hasValue()) return posters_->count() == 0 ? QStringLiteral("empty") : QStringLiteral("items");
    return QStringLiteral("error");
}

QString SourceContinueWatchingViewModel::errorText() const {
    if (state() != QStringLiteral("error")) return {};
    return currentAppLocalizations()->continueWatchingLoadFailed();
}

void SourceContinueWatchingViewModel::retry() {
    if (started_) container_->invalidate(sourceContinueWatchingProvider(sourceId_));
}

void SourceContinueWatchingViewModel::play(int index) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    // The item's own file: the player plays a file, never an item alone.
    Q_EMIT pushRequested(sourcePlayerLocation(item.ref, item.defaultVersionId, item.title));
}

// Gives the ref to remove, or nothing if the source cannot remove the item. The menu and remove()
// both ask here, so an entry is offered on the same terms on which it is carried out.
std::optional<ItemRef> SourceContinueWatchingViewModel::removeRefOf(const ItemSummary& item) const {
    auto* facet = source_ ? source_->as<ContinueWatching>() : nullptr;
    if (!facet || !facet->canRemoveFromContinueWatching(item)) return std::nullopt;
    return item.showRef.value_or(item.ref);
}

QVariantList SourceContinueWatchingViewModel::menuEntries(int index) const {
    if (index < 0 || index >= posters_->count()) return {};
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    return mediaContextEntries(MediaContextTarget{item.ref, item.showRef, removeRefOf(item)},
                               *currentAppLocalizations());
}

void SourceContinueWatchingViewModel::choose(int index, const QString& action) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary item = posters_->items()[static_cast<std::size_t>(index)];
    const auto chosen = enumFromName<MediaContextAction>(action);
    // The action comes from QML as text; a name that matches no enum value is ignored.
    if (!chosen) return;
    const MediaContextTarget target{item.ref, item.showRef, removeRefOf(item)};
    switch (*chosen) {
    case MediaContextAction::play: play(index); return;
    case MediaContextAction::removeFromContinueWatching: remove(index); return;
    case MediaContextAction::goToShow:
    case MediaContextAction::movieDetails:
        if (const auto location = mediaContextLocation(*chosen, target)) Q_EMIT pushRequested(*location);
        return;
    }
}

void SourceContinueWatchingViewModel::remove(int index) {
    if (index < 0 || index >= posters_->count()) return;
    // Read before publish(), which replaces the model's items and so shifts what the index points
    // to.
    const auto target = removeRefOf(posters_->items()[static_cast<std::size_t>(index)]);
    if (!target) return;
    removed_.insert(*target);
    publish();
    spawnGuarded(QStringLiteral("remove from continue watching"), removeTarget(*target));
}

// Runs after the entry has been hidden. The local copy of the source keeps it, and the facet taken
// from it, alive through the await even if source_ changes.
QCoro::Task<void> SourceContinueWatchingViewModel::removeTarget(ItemRef target) {
    auto alive = alive_;
    auto source = source_;
    ProviderContainer* container = container_;
    bool removed = false;
    try {
        // If the facet is missing, removed stays false and the entry comes back just as after an
        // exception.
        if (auto* facet = source->as<ContinueWatching>()) {
            co_await facet->removeFromContinueWatching(target);
            removed = true;
        }
    } catch (const std::exception&) {
    }
    // Checked on both outcomes before any member is touched, since the page may have been closed
    // during the await.
    if (!*alive) co_return;
    if (!removed) {
        removed_.remove(target);
        publish();
        Q_EMIT toastRequested(currentAppLocalizations()->continueRemoveFailed());
        co_return;
    }
    // The ref stays in removed_ after a success, so the entry remains hidden while the invalidated
    // queries load again.
    invalidateSourceContinueWatchingContainerWrites(*container, target);
}

}  // namespace tavro
