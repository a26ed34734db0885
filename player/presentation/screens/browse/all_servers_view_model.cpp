/*
 * Turns one merged listing into poster rows and a state for QML. start() subscribes to the
 * provider picked by the listing name; each result the listener accepts is stored, its failed
 * servers go to the banner, and publish() rebuilds the rows. publish() also runs when the server
 * names or the kind change, so it works from the stored result without asking the servers again. A
 * removal ends by invalidating the provider, and the new result comes back through the same
 * listener.
 */
#include "player/presentation/screens/browse/all_servers_view_model.h"

#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/core/browse/all_servers.h"
#include "player/core/browse/source_queries.h"
#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/item_location.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/browse_errors.h"
#include "player/presentation/screens/browse/continue_watching_menu.h"

#include <QStringList>
#include <QVariantMap>

namespace tavro {

namespace {

// A name other than these two, an empty one included, gets the continue watching provider. retry()
// maps the name the same way, so it invalidates the provider that start() listens to.
const FutureProvider<MergedItems>& providerOf(const QString& listing) {
    if (listing == QLatin1String("recentlyAdded")) return allServersRecentlyAddedProvider;
    if (listing == QLatin1String("favorites")) return allServersFavoritesProvider;
    return allServersContinueWatchingProvider;
}

}  // namespace

AllServersListingViewModel::AllServersListingViewModel(QObject* parent)
    : BrowseViewModel(parent), posters_(new PosterListModel(this)) {
    retranslateOnLocaleChange(this);
}

AllServersListingViewModel::AllServersListingViewModel(ProviderContainer& container, const QString& listing,
                                                       const QString& kind, QObject* parent)
    : AllServersListingViewModel(parent) {
    container_ = &container;
    listing_ = listing;
    kind_ = kind;
    start();
}

AllServersListingViewModel::~AllServersListingViewModel() {
    *alive_ = false;  // before the members go
}

void AllServersListingViewModel::setListing(const QString& listing) {
    // The listing is fixed once started: the subscription and the captions chosen in start()
    // belong to it, so a later change is dropped.
    if (started_ || listing == listing_) return;
    listing_ = listing;
    Q_EMIT changed();
}

void AllServersListingViewModel::setKind(const QString& kind) {
    // An unknown kind becomes "", which means no filter: setKind("anything") after "shows" brings
    // the movies back.
    const QString k = kind == QLatin1String("movies") || kind == QLatin1String("shows") ? kind : QString();
    if (k == kind_) return;
    kind_ = k;
    if (started_) publish();
    Q_EMIT changed();
}

void AllServersListingViewModel::start() {
    if (started_ || !container_) return;
    started_ = true;
    if (continueWatching())
        posters_->setCaption([](const ItemSummary& item) { return showEpisodeCaption(item).value_or(QString()); });
    else
        posters_->setCaption([this](const ItemSummary& item) {
            const ServerNames& names = banner_.names();
            const auto name = names.find(item.ref.sourceId);
            // With fewer than two servers a label would tell nothing apart, so the ordinary
            // caption stays. An item whose server has no name here keeps it too.
            if (names.size() < 2 || name == names.end()) return PosterListModel::captionOf(item);
            // An item without an entry in duplicates counts as 0 copies and shows the bare server
            // name; with 2 copies on a server called Den the label is "Den +2".
            const int copies = result_ && result_->hasValue() ? result_->value().duplicates.value(item.ref, 0) : 0;
            return allServersServerLabel(name->second, copies).value_or(QString());
        });
    // Names change the server labels: the rows are rebuilt.
    banner_.start(*container_, [this] { publish(); });
    // fireImmediately may call the listener before listen() returns, and the listener uses banner_
    // and the posters, so the captions and the banner are set up first.
    resultSub_ = container_->listen(
        providerOf(listing_),
        [this](const auto&, const AsyncValue<MergedItems>& value) {
            // While it reloads the last result stays on screen.
            if (value.isLoading() && result_ && result_->hasValue()) return;
            result_ = value;
            if (value.hasValue()) banner_.setFailed(value.value().failed);
            publish();
        },
        {.fireImmediately = true});
}

void AllServersListingViewModel::publish() {
    std::vector<ItemSummary> shown;
    if (result_ && result_->hasValue()) {
        for (ItemSummary& item : stillIncluded(banner_.names(), result_->value().value)) {
            if (kind_ == QLatin1String("movies") && item.ref.kind != ItemKind::movie) continue;
            // "shows" keeps everything that is not a movie, so episodes pass as well.
            if (kind_ == QLatin1String("shows") && item.ref.kind == ItemKind::movie) continue;
            shown.push_back(std::move(item));
        }
    }
    // Server labels change with the names, so the rows are rebuilt.
    posters_->setItems({});
    posters_->setItems(std::move(shown));
    Q_EMIT changed();
}

QString AllServersListingViewModel::state() const {
    if (!result_) return QStringLiteral("loading");
    // The count is taken after the filters, so a result whose items are all of the other kind is
    // "empty". A stored value is tested before an error, as in errorText().
    if (result_->hasValue()) return posters_->count() == 0 ? QStringLiteral("empty") : QStringLiteral("items");
    if (result_->hasError()) return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString AllServersListingViewModel::title() const {
    const auto texts = currentAppLocalizations();
    if (listing_ == QLatin1String("recentlyAdded")) return texts->navRecentlyAdded();
    if (listing_ == QLatin1String("favorites")) return texts->navFavorites();
    return texts->nextUpContinueWatching();
}

QString AllServersListingViewModel::errorText() const {
    if (!result_ || !result_->hasError() || result_->hasValue()) return {};
    return browseErrorText(result_->error());
}

QString AllServersListingViewModel::bannerText() const {
    if (!result_ || !result_->hasValue()) return {};
    return banner_.unavailableText();
}

QString AllServersListingViewModel::signInText() const {
    return banner_.signInText();
}

void AllServersListingViewModel::retry() {
    if (started_) container_->invalidate(providerOf(listing_));
}

void AllServersListingViewModel::dismissBanner() {
    banner_.dismiss();
}

void AllServersListingViewModel::manageServers() {
    if (container_)
        spawnGuarded(QStringLiteral("settings dialog"), openSettings(*container_, SettingsCategory::connections));
}

void AllServersListingViewModel::activate(int index) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    if (continueWatching()) Q_EMIT pushRequested(sourcePlayerLocation(item.ref, item.defaultVersionId, item.title));
    else Q_EMIT pushRequested(sourceItemLocation(item.ref));
}

std::shared_ptr<MediaSource> AllServersListingViewModel::sourceOf(const SourceId& id) const {
    for (const auto& source : container_->read(allServersSourcesProvider))
        if (source->source().id() == id) return source;
    return nullptr;
}

QVariantList AllServersListingViewModel::menuEntries(int index) const {
    if (!continueWatching() || index < 0 || index >= posters_->count()) return {};
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    return continueWatchingMenu(item, sourceOf(item.ref.sourceId).get(), *currentAppLocalizations(),
                                QStringLiteral("all-continue-"));
}

void AllServersListingViewModel::choose(int index, const QString& action) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary item = posters_->items()[static_cast<std::size_t>(index)];
    if (action == QLatin1String("details")) Q_EMIT pushRequested(sourceItemLocation(item.ref));
    else if (action == QLatin1String("remove")) spawnGuarded(QStringLiteral("remove from continue watching"), remove(item));
}

// item is taken by value: the coroutine outlives the call in choose(), and the rows may be rebuilt
// while it waits.
QCoro::Task<void> AllServersListingViewModel::remove(ItemSummary item) {
    // A copy of the shared flag that the destructor clears. It can still be read after the await,
    // when this object may be gone and its members must not be touched.
    auto alive = alive_;
    ProviderContainer* container = container_;
    const auto source = sourceOf(item.ref.sourceId);
    auto* facet = source ? source->as<ContinueWatching>() : nullptr;
    if (!facet) co_return;
    // An episode is removed through its show: for e1 of show sh the target is sh. An item without
    // a show is its own target.
    const ItemRef target = item.showRef.value_or(item.ref);
    const QString failure = co_await removeFromContinueWatching(facet, target);
    if (!*alive) co_return;
    if (!failure.isNull()) {
        Q_EMIT toastRequested(failure);
        co_return;
    }
    // The row is not taken out here; the listing is read again and the listener replaces the rows.
    container->invalidate(allServersContinueWatchingProvider);
    invalidateSourceContinueWatchingContainerWrites(*container, target);
}

}  // namespace tavro
