/*
 * Turns the HomeRows of a provider into what the home page shows: a state, a hero,
 * continue-watching cards and one poster model per row. The scope must be set before start(),
 * which freezes it and subscribes. From then on provider updates go through publish(), which
 * stores them in rows_, fills the models and sends the change signals. Taps come back as a row key
 * or an index, are looked up in shownRows_ or the card model, and end in a navigation signal or a
 * playback task. Tasks that wait hold a copy of alive_ and test it before they touch members
 * again.
 */
#include "player/presentation/screens/browse/home_view_model.h"

#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/core/browse/all_servers.h"
#include "player/core/browse/home_feeds.h"
#include "player/core/browse/source_queries.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/source_selection.h"
#include "player/core/startup/startup_timeline.h"
#include "player/domain/item_location.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/state/observed_value.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/browse_errors.h"
#include "player/presentation/screens/browse/continue_watching_menu.h"
#include "player/presentation/screens/detail/detail_actions.h"
#include "player/presentation/widgets/browse/continue_watching_card.h"
#include "player/presentation/widgets/browse/source_artwork.h"

#include <QStringList>

namespace tavro {

namespace {

// Widths asked of resolveArtwork for the hero. An item without a backdrop has its poster resolved
// twice, once at each width.
constexpr int kHeroBackdropWidth = 1280;
constexpr int kHeroPosterWidth = 400;

// The source id is part of the key because two servers may use the same item id: prefix
// "library-", source "acc" and id "12" give "library-acc-12".
QString joinedKey(const QString& prefix, const SourceId& source, const QString& id) {
    return prefix + source.value + u'-' + id;
}

}  // namespace

HomeViewModel::HomeViewModel(QObject* parent)
    : BrowseViewModel(parent), continueWatching_(new PosterListModel(this)), freshness_(new FreshnessState(this)) {
    // The row titles and the hero's chips are built texts: published again.
    retranslateOnLocaleChange(this, [this] {
        // Before the first update there is no text to build again; start() will publish in the new
        // language.
        if (!rows_) return;
        // Forgetting the shown hero gets publishHero past its early return, which would otherwise
        // keep the old button label for an unchanged item.
        heroRef_.reset();
        // publish assigns rows_, so it is handed a copy and not the value it is about to
        // overwrite.
        const HomeRows rows = *rows_;
        publish(rows);
    });
}

HomeViewModel::HomeViewModel(ProviderContainer& container, std::optional<SourceId> sourceId, QObject* parent)
    : HomeViewModel(parent) {
    // Just the address is kept, so the container has to outlive this object.
    container_ = &container;
    scope_ = sourceId ? HomeScope::oneServer(*sourceId) : HomeScope::allServers();
    scopeSet_ = true;
    // start() is virtual; called from a constructor it runs this class's version, and by now the
    // fields it checks are set.
    start();
}

HomeViewModel::~HomeViewModel() {
    *alive_ = false;  // before the members go
}

// Any text but "all" leaves scope_ to setSourceId and merely counts as a choice made. Given both
// "all" and an id, the later call wins. After start() the scope is fixed, as the subscription is
// bound to it.
void HomeViewModel::setScope(const QString& scope) {
    if (started_) return;
    if (scope == QLatin1String("all")) scope_ = HomeScope::allServers();
    // start() waits for this flag, and setSourceId does not raise it, so an id alone does not
    // start the page.
    scopeSet_ = true;
    Q_EMIT changed();
}

void HomeViewModel::setSourceId(const QString& id) {
    // An empty id is ignored rather than taken as a server with no name.
    if (started_ || id.isEmpty()) return;
    scope_ = HomeScope::oneServer(SourceId{id});
    Q_EMIT changed();
}

void HomeViewModel::start() {
    // Repeated calls, and calls that come before the container or the scope, return here without
    // effect.
    if (started_ || !container_ || !scopeSet_) return;
    started_ = true;
    const auto lookup = [this](const SourceId& id) { return sourceOf(id); };
    continueWatching_->setSources(lookup);
    // The card shows the backdrop, else the poster.
    continueWatching_->setArtworkPick([](const ItemSummary& item) { return item.backdrop ? item.backdrop : item.poster; });
    continueWatching_->setTitle(&continueWatchingTitle);
    // The caption calls labelOf, which reads rows_ at that moment; publish therefore stores the
    // new rows before it rebuilds the cards.
    continueWatching_->setCaption([this](const ItemSummary& item) {
        return continueWatchingCaption(item, labelOf(item), *currentAppLocalizations());
    });
    if (scope_.isAllServers()) banner_.start(*container_, [this] { Q_EMIT changed(); });
    // Comes last because the current value is asked for at once: publish may run before listen
    // returns, and needs the lookups and the banner set up above.
    rowsSub_ = container_->listen(
        homeRowsProvider(scope_), [this](const auto&, const HomeRows& rows) { publish(rows); },
        {.fireImmediately = true});
}

// Null before a container is set. The source is looked up on each call and not kept, so callers
// get the one the provider holds now.
std::shared_ptr<MediaSource> HomeViewModel::sourceOf(const SourceId& id) const {
    return container_ ? container_->read(mediaSourceProvider(id)) : nullptr;
}

// Empty unless the rows ask for labels. An item missing from duplicateCounts counts as 0
// duplicates.
QString HomeViewModel::labelOf(const ItemSummary& item) const {
    if (!rows_ || !rows_->labelled()) return {};
    return allServersServerLabel(rows_->serverName(item.ref.sourceId), rows_->duplicateCounts.value(item.ref, 0))
        .value_or(QString());
}

// Runs on provider updates, on a locale change and around a removal, where `rows` is *rows_
// itself. So nothing may be moved out of `rows`, and rows_ may not be reset before the last use of
// it.
void HomeViewModel::publish(const HomeRows& rows) {
    banner_.setFailed(rows.failedSources);
    rows_ = rows;
    // The freshness of what the rows show, for the sources they are made of.
    if (const std::vector<SourceId> ids = rows.sourceIds(); ids != freshnessIds_) {
        // The ids are remembered so that the watch is set up again only when the list differs,
        // order included. An ordinary update of the same servers leaves it running.
        freshnessIds_ = ids;
        freshness_->watch(*container_, homeQueryKeys(ids), scope_.sourceId);
    }
    // A skeleton does not count as data, but a finished load that failed does.
    if (!rows.loading) StartupTimeline::app().mark(QStringLiteral("home_first_data"));

    // removed_ holds the show where an item has one, so taking off one episode hides the other
    // cards of that show too. A successful removal leaves its entry in place, so an update that
    // still lists the item does not bring the card back.
    std::vector<ItemSummary> watching;
    for (const ItemSummary& item : rows.continueWatching)
        if (!removed_.contains(item.showRef.value_or(item.ref))) watching.push_back(item);
    // Labels change with the servers, so the cards are rebuilt.
    continueWatching_->setItems({});
    continueWatching_->setItems(std::move(watching));

    std::vector<Row> next = rowsOf(rows);
    // The shape is the keys, titles and label flags, not the posters. A row that goes from 3 to 4
    // posters keeps the shape and just fills its model; a new row or a title in another language
    // changes it. Starting from equal sizes also keeps the index inside shownRows_.
    bool sameShape = next.size() == shownRows_.size();
    for (std::size_t i = 0; sameShape && i < next.size(); ++i)
        sameShape = next[i].key == shownRows_[i].key && next[i].title == shownRows_[i].title &&
                    next[i].labelled == shownRows_[i].labelled;
    for (const Row& row : next) {
        // Models are filled before rowsChanged, so a row that appears has its posters already.
        // This loop also makes the model that models_.at() below relies on.
        PosterListModel* model = modelFor(row.identifier);
        model->setItems(row.items);
    }
    // Replaced even when the shape is the same, since open() and play() index into these items and
    // must match what the models now show.
    shownRows_ = std::move(next);
    if (!sameShape) {
        rowList_.clear();
        for (const Row& row : shownRows_) {
            rowList_ << QVariantMap{{QStringLiteral("identifier"), row.identifier},
                                    {QStringLiteral("key"), row.key},
                                    {QStringLiteral("title"), row.title},
                                    {QStringLiteral("titleKey"), row.titleKey},
                                    {QStringLiteral("seeAll"), row.seeAll},
                                    {QStringLiteral("labelled"), row.labelled},
                                    {QStringLiteral("posters"), QVariant::fromValue(models_.at(row.identifier))}};
        }
        Q_EMIT rowsChanged();
    }
    // While loading, the hero is withdrawn along with the rows.
    publishHero(rows.loading ? std::nullopt : rows.hero);
    // Sent on each publish: state, title, banner and captions are worked out from rows_ when read,
    // so nothing here can tell whether they differ.
    Q_EMIT changed();
}

// One model per identifier, kept for the life of the page even if its row drops out. A row that
// returns gets the same pointer back.
PosterListModel* HomeViewModel::modelFor(const QString& identifier) {
    auto it = models_.find(identifier);
    if (it != models_.end()) return it->second;
    auto* model = new PosterListModel(this);
    model->setSources([this](const SourceId& id) { return sourceOf(id); });
    // Library rows keep the model's own caption, because their server is named in the row title
    // instead.
    const bool library = identifier.startsWith(QLatin1String("library-"));
    if (!library) {
        model->setCaption([this](const ItemSummary& item) {
            const QString label = labelOf(item);
            return label.isEmpty() ? PosterListModel::captionOf(item) : label;
        });
    }
    models_.emplace(identifier, model);
    return model;
}

// The order of the calls below is the order on the page. While loading or after an error there are
// no rows at all, so the page shows its other state alone.
std::vector<HomeViewModel::Row> HomeViewModel::rowsOf(const HomeRows& rows) const {
    std::vector<Row> out;
    if (rows.loading || rows.error) return out;
    const auto texts = currentAppLocalizations();
    const bool all = scope_.isAllServers();
    // For All servers this stays an empty id, which `listing` does not use in that case.
    const SourceId one = scope_.sourceId.value_or(SourceId{});
    const auto listing = [&](SourceListing which, const char* allLocation) {
        return all ? QString::fromLatin1(allLocation) : sourceListingLocation(one, which);
    };
    const auto add = [&](const std::vector<ItemSummary>& items, const char* identifier, QString title, QString seeAll) {
        // An empty list makes no row, so no title stands over nothing.
        if (items.empty()) return;
        Row row;
        row.identifier = QString::fromLatin1(identifier);
        row.key = row.identifier;
        row.titleKey = row.identifier + QStringLiteral("-title");
        row.title = std::move(title);
        row.seeAll = std::move(seeAll);
        row.labelled = rows.labelled();
        row.items = items;
        out.push_back(std::move(row));
    };
    add(rows.recentMovies, "home-recent-movies", texts->homeRecentMovies(),
        listing(SourceListing::recentlyAdded, "/all/recently-added?kind=movies"));
    add(rows.recentShows, "home-recent-shows", texts->homeRecentShows(),
        listing(SourceListing::recentlyAdded, "/all/recently-added?kind=shows"));
    // Trending rows have no page of their own here: their "see all" location is empty.
    add(rows.trendingMovies, "home-trending-movies", texts->homeTrendingMovies(), QString());
    add(rows.trendingShows, "home-trending-shows", texts->homeTrendingShows(), QString());
    add(rows.favorites, "home-favorites", texts->navFavorites(), listing(SourceListing::favorites, "/all/favorites"));

    const AppFormatters formatters(*texts);
    for (const HomeLibraryRow& library : rows.libraryRows) {
        Row row;
        const LibraryRef& ref = library.library.ref;
        // For library "12" of source "acc" the three names are "library-acc-12",
        // "home-library-acc-12" and "home-library-row-acc-12". modelFor recognises library rows by
        // the prefix of the first, while rowOf searches by the second.
        row.identifier = joinedKey(QStringLiteral("library-"), ref.sourceId, ref.id);
        row.key = joinedKey(QStringLiteral("home-library-"), ref.sourceId, ref.id);
        row.titleKey = joinedKey(QStringLiteral("home-library-row-"), ref.sourceId, ref.id);
        row.title = formatters.libraryTitle(library.library);
        if (library.serverName) row.title += QStringLiteral(" \u00b7 ") + *library.serverName;
        row.seeAll = sourceLibraryLocation(ref);
        // A set library is what makes open() and play() add a playback sequence, with sortId
        // telling it the order of the row.
        row.library = ref;
        row.sortId = libraryPreviewSortId(library.library);
        row.items = library.items;
        out.push_back(std::move(row));
    }
    return out;
}

// Publishes in two steps: the texts at once with empty artwork, then the pictures when they are
// resolved. The page can show the title without waiting for images.
void HomeViewModel::publishHero(const std::optional<ItemSummary>& hero) {
    if (!hero) {
        if (heroRef_) {
            heroRef_.reset();
            hero_.clear();
            Q_EMIT heroChanged();
        }
        return;
    }
    // The same item under the same shown title is left alone, so routine updates do not blank its
    // artwork and resolve it again.
    if (heroRef_ && *heroRef_ == hero->ref && hero_.value(QStringLiteral("title")) ==
                                                  (hero->showTitle ? *hero->showTitle : hero->title))
        return;
    heroRef_ = hero->ref;
    const auto texts = currentAppLocalizations();
    const bool episodic = hero->showTitle.has_value();
    QStringList chips;
    if (hero->subtitle && !hero->subtitle->isEmpty()) chips << *hero->subtitle;
    if (hero->year) chips << QString::number(*hero->year);
    // For an episode the show's title is the headline, and its own subtitle goes first among the
    // chips. The artwork keys are present from the start, as empty sources, and are replaced
    // below.
    hero_ = QVariantMap{{QStringLiteral("key"), joinedKey(QStringLiteral("home-hero-"), hero->ref.sourceId, hero->ref.id)},
                        {QStringLiteral("title"), episodic ? *hero->showTitle : hero->title},
                        {QStringLiteral("chips"), chips},
                        {QStringLiteral("overview"), hero->overview.value_or(QString())},
                        {QStringLiteral("moreLabel"),
                         episodic ? texts->sourcesHeroAllEpisodes() : texts->sourcesHeroMoreInfo()},
                        {QStringLiteral("backdrop"), QVariant::fromValue(ArtworkSource())},
                        {QStringLiteral("poster"), QVariant::fromValue(ArtworkSource())},
                        {QStringLiteral("hasPoster"), hero->poster.has_value()}};
    Q_EMIT heroChanged();

    // The backdrop (else the poster) wide, and the poster at poster width.
    const auto source = sourceOf(hero->ref.sourceId);
    const std::optional<ArtworkRef> wide = hero->backdrop ? hero->backdrop : hero->poster;
    const std::optional<ArtworkRef> poster = hero->poster;
    // Copied because `hero` is a reference that may be gone by the time the artwork arrives.
    const ItemRef ref = hero->ref;
    spawnGuarded(QStringLiteral("home hero artwork"), [this, alive = alive_, source, wide, poster, ref]() -> QCoro::Task<void> {
        ArtworkSource backdrop, cover;
        if (wide) backdrop = co_await resolveArtwork(source, *wide, kHeroBackdropWidth);
        if (poster) cover = co_await resolveArtwork(source, *poster, kHeroPosterWidth);
        // The flag is tested first, since heroRef_ is a member. The ref test drops late pictures:
        // if the hero went from A to B meanwhile, A's artwork must not land on B.
        if (!*alive || !heroRef_ || !(*heroRef_ == ref)) co_return;
        hero_.insert(QStringLiteral("backdrop"), QVariant::fromValue(backdrop));
        hero_.insert(QStringLiteral("poster"), QVariant::fromValue(cover));
        Q_EMIT heroChanged();
    });
}

QString HomeViewModel::state() const {
    // Loading is tested before the error, so a retry that is loading shows as loading even if an
    // error is still set.
    if (!rows_ || rows_->loading) return QStringLiteral("loading");
    if (rows_->error) return QStringLiteral("error");
    return QStringLiteral("rows");
}

QString HomeViewModel::title() const {
    const auto texts = currentAppLocalizations();
    // The branch must come first: for All servers there is no sourceId to dereference below.
    if (scope_.isAllServers()) return texts->navAllServers();
    const auto source = sourceOf(*scope_.sourceId);
    return source ? source->source().server.name : texts->commonServer();
}

bool HomeViewModel::searchable() const {
    if (scope_.isAllServers()) return true;
    const auto source = sourceOf(*scope_.sourceId);
    return source && source->as<Searchable>() != nullptr;
}

QString HomeViewModel::errorText() const {
    return rows_ && rows_->error ? browseErrorText(rows_->error) : QString();
}

bool HomeViewModel::unauthorized() const {
    // Requires a source that can still be found, because signInAgain takes the account from it.
    return rows_ && rows_->error && !scope_.isAllServers() && sourceOf(*scope_.sourceId) &&
           browseErrorUnauthorized(rows_->error);
}

QString HomeViewModel::bannerText() const {
    if (!scope_.isAllServers() || !rows_ || rows_->loading || rows_->error) return {};
    return banner_.unavailableText();
}

QString HomeViewModel::signInText() const {
    return banner_.signInText();
}

bool HomeViewModel::continueCaptions() const {
    // Goes through the cards as shown, without the removed ones, and stops at the first that has a
    // caption.
    for (const ItemSummary& item : continueWatching_->items())
        if (continueWatchingHasCaption(item, labelOf(item))) return true;
    return false;
}

QString HomeViewModel::continueSeeAll() const {
    if (scope_.isAllServers()) return QStringLiteral("/all/continue-watching");
    return sourceListingLocation(*scope_.sourceId, SourceListing::continueWatching);
}

void HomeViewModel::refresh() {
    // A second pull during a refresh is ignored, and before the first rows there are no source ids
    // to refresh.
    if (!started_ || refreshing_ || !rows_) return;
    const std::vector<SourceId> ids = rows_->sourceIds();
    // File libraries read their folders again as well.
    for (const SourceId& id : ids) startFilesRescan(*container_, id, QStringLiteral("Retry"));
    spawnGuarded(QStringLiteral("home refresh"), runRefresh(ids));
}

QCoro::Task<void> HomeViewModel::runRefresh(std::vector<SourceId> ids) {
    // The copy lives in the coroutine's frame; alive_ itself goes with the object and could not be
    // read after the wait. A QCoro task runs at once up to its first wait, so refreshing_ is set
    // before refresh() returns.
    auto alive = alive_;
    refreshing_ = true;
    Q_EMIT changed();
    co_await refreshHome(*container_, ids);
    if (!*alive) co_return;
    refreshing_ = false;
    Q_EMIT changed();
}

void HomeViewModel::dismissBanner() {
    banner_.dismiss();
}

void HomeViewModel::manageServers() {
    if (container_)
        spawnGuarded(QStringLiteral("settings dialog"), openSettings(*container_, SettingsCategory::connections));
}

void HomeViewModel::signInAgain() {
    if (scope_.isAllServers()) return;
    if (const auto source = sourceOf(*scope_.sourceId)) {
        const auto& account = source->source().account;
        Q_EMIT pushRequested(signInAgainLocation(toName(account.kind), account.id));
    }
}

void HomeViewModel::openSearch() {
    // Search of All servers replaces the page, while search of one server is pushed on top of it.
    if (scope_.isAllServers()) Q_EMIT replaceRequested(QStringLiteral("/all/search"));
    else if (searchable()) Q_EMIT pushRequested(sourceSearchLocation(*scope_.sourceId));
}

void HomeViewModel::openLocation(const QString& location) {
    // Passes on paths with a single leading slash: "/all/favorites" goes through, while
    // "https:..." and "//host/x", which URL rules read as a host name, are dropped.
    if (location.startsWith(u'/') && !location.startsWith(QLatin1String("//"))) Q_EMIT pushRequested(location);
}

// The pointer leads into shownRows_ and holds until the next publish; a key the page no longer has
// gives null.
const HomeViewModel::Row* HomeViewModel::rowOf(const QString& key) const {
    for (const Row& row : shownRows_)
        if (row.key == key) return &row;
    return nullptr;
}

std::optional<PlaybackSequence> HomeViewModel::sequenceFor(const ItemSummary& item, SequenceOrigin origin, int position,
                                                           std::optional<QString> sortId) const {
    // Without a sequence an item is opened or played by itself. One is made for videos whose
    // source offers SceneSequence; position is the zero-based place in the row.
    if (item.ref.kind != ItemKind::video) return std::nullopt;
    const auto source = sourceOf(item.ref.sourceId);
    if (!source || !source->as<SceneSequence>()) return std::nullopt;
    PlaybackSequence sequence;
    sequence.origin = origin;
    sequence.seqPos = position;
    sequence.sortId = std::move(sortId);
    return sequence;
}

void HomeViewModel::open(const QString& rowKey, int index) {
    const Row* row = rowOf(rowKey);
    // The page may send a key or index from before an update, so both are checked against the
    // current rows.
    if (!row || index < 0 || index >= int(row->items.size())) return;
    const ItemSummary& item = row->items[std::size_t(index)];
    const auto sequence =
        row->library ? sequenceFor(item, SequenceOrigin::library, index, row->sortId) : std::nullopt;
    Q_EMIT pushRequested(sourceItemLocation(item.ref, sequence));
}

void HomeViewModel::playOne(const ItemSummary& item, std::optional<PlaybackSequence> sequence, int windowWidth) {
    // The toast can come after the page is closed, hence its own copy of the flag.
    auto toast = [this, alive = alive_](QString message, QString) {
        if (*alive) Q_EMIT toastRequested(message);
    };
    const ItemRef ref = item.ref;
    spawnGuarded(QStringLiteral("home play"),
                 playItem(*container_, this, ref, std::move(sequence), windowWidth, std::move(toast)));
}

void HomeViewModel::play(const QString& rowKey, int index, int windowWidth) {
    const Row* row = rowOf(rowKey);
    if (!row || index < 0 || index >= int(row->items.size())) return;
    const ItemSummary item = row->items[std::size_t(index)];
    const auto sequence =
        row->library ? sequenceFor(item, SequenceOrigin::library, index, row->sortId) : std::nullopt;
    playOne(item, sequence, windowWidth);
}

void HomeViewModel::playHero(int windowWidth) {
    if (!rows_ || !rows_->hero) return;
    // Taken from rows_ rather than from hero_, which holds texts and pictures but not the item.
    const ItemSummary item = *rows_->hero;
    playOne(item, std::nullopt, windowWidth);
}

void HomeViewModel::openHero() {
    if (rows_ && rows_->hero) Q_EMIT pushRequested(sourceItemLocation(rows_->hero->ref));
}

void HomeViewModel::playContinue(int index, int windowWidth) {
    if (index < 0 || index >= continueWatching_->count()) return;
    // The index counts the cards on screen, so it is looked up in the model and not in rows_. With
    // the first of three cards removed, index 0 is the second item of rows_.
    const ItemSummary item = continueWatching_->items()[std::size_t(index)];
    playOne(item, sequenceFor(item, SequenceOrigin::continueWatching, index, std::nullopt), windowWidth);
}

QVariantList HomeViewModel::continueMenu(int index) const {
    if (index < 0 || index >= continueWatching_->count()) return {};
    const ItemSummary& item = continueWatching_->items()[std::size_t(index)];
    return continueWatchingMenu(item, sourceOf(item.ref.sourceId).get(), *currentAppLocalizations(),
                                QStringLiteral("home-continue-"));
}

void HomeViewModel::chooseContinue(int index, const QString& action) {
    if (index < 0 || index >= continueWatching_->count()) return;
    const ItemSummary item = continueWatching_->items()[std::size_t(index)];
    if (action == QLatin1String("details"))
        Q_EMIT pushRequested(
            sourceItemLocation(item.ref, sequenceFor(item, SequenceOrigin::continueWatching, index, std::nullopt)));
    else if (action == QLatin1String("remove"))
        spawnGuarded(QStringLiteral("remove from continue watching"), removeContinue(item));
}

QCoro::Task<void> HomeViewModel::removeContinue(ItemSummary item) {
    auto alive = alive_;
    // Copied so that the last step can run after the page is closed. The `source` pointer likewise
    // keeps the facet alive across the wait.
    ProviderContainer* container = container_;
    const auto source = sourceOf(item.ref.sourceId);
    auto* facet = source ? source->as<ContinueWatching>() : nullptr;
    if (!facet) co_return;
    // For an episode the whole show is taken off, which matches the key publish filters by.
    const ItemRef target = item.showRef.value_or(item.ref);
    // The card goes at once; it comes back if the source refuses.
    removed_.insert(target);
    if (rows_) publish(*rows_);
    const QString failure = co_await removeFromContinueWatching(facet, target);
    // A null text means success; any other text is the message to show, and the card is put back.
    if (!failure.isNull()) {
        if (!*alive) co_return;
        removed_.remove(target);
        if (rows_) publish(*rows_);
        Q_EMIT toastRequested(failure);
        co_return;
    }
    // Needs no test of alive: it uses locals alone, so other screens are told of the removal even
    // when this one is gone.
    invalidateSourceContinueWatchingContainerWrites(*container, target);
}

}  // namespace tavro
