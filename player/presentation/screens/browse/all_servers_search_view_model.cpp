/*
 * Drives the search page over several servers: query() passes the text to the search provider, and
 * the subscription brings back a state that publish() spreads over one poster row per section.
 * Only a finished result fills the rows, so hits of the previous search disappear while a new one
 * is loading. The banner supplies the server names and the list of failed servers, and its changes
 * run publish() as well. A second subscription counts the searchable servers for the hint.
 */
#include "player/presentation/screens/browse/all_servers_search_view_model.h"

#include "player/foundation/async/spawn.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/core/sources/factories/source_status.h"
#include "player/domain/item_location.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/browse_errors.h"

#include <QVariantMap>

namespace tavro {

namespace {

// Gives the order of the sections on the page. Each value also serves as an index into `rows_`, so
// a new section needs a row there as well as an entry here.
constexpr MergedSection kSections[] = {MergedSection::movies, MergedSection::shows, MergedSection::episodes,
                                       MergedSection::videos};

QString sectionTitle(MergedSection section) {
    const auto l10n = currentAppLocalizations();
    switch (section) {
    case MergedSection::movies: return l10n->navMovies();
    case MergedSection::shows: return l10n->navShowsShort();
    case MergedSection::episodes: return l10n->sourcesSearchKindEpisodes();
    case MergedSection::videos: return l10n->libraryTitleVideos();
    }
    return {};
}

}  // namespace

AllServersSearchViewModel::AllServersSearchViewModel(QObject* parent) : BrowseViewModel(parent) {
    retranslateOnLocaleChange(this);
    // The rows exist from construction on, because state() and sections() use them without a null
    // check, even before start(). As children of this object they are deleted with it.
    for (auto& row : rows_) row = new PosterListModel(this);
}

AllServersSearchViewModel::AllServersSearchViewModel(ProviderContainer& container, QObject* parent)
    : AllServersSearchViewModel(parent) {
    container_ = &container;
    start();
}

AllServersSearchViewModel::~AllServersSearchViewModel() = default;

void AllServersSearchViewModel::start() {
    if (started_ || !container_) return;
    started_ = true;
    // Reads the current list at each call, so rows filled earlier also notice servers that come or
    // go; an unknown id gives null.
    const auto lookup = [this](const SourceId& id) -> std::shared_ptr<MediaSource> {
        for (const auto& source : container_->read(allServersSourcesProvider))
            if (source->source().id() == id) return source;
        return nullptr;
    };
    for (PosterListModel* row : rows_) {
        row->setSources(lookup);
        row->setCaption([this](const ItemSummary& item) {
            // Looked up when the caption is built. Without a finished result the count is 0.
            const auto* found = result();
            const int copies = found ? found->duplicates.value(item.ref, 0) : 0;
            return allServersPosterText(item, banner_.names(), copies);
        });
    }
    // Comes before the search subscription, so that the names are in place when the first hits are
    // filtered by them. A publish() from here finds no result yet and leaves the rows empty.
    banner_.start(*container_, [this] { publish(); });
    sourcesSub_ = container_->listen(
        allServersSourcesProvider,
        [this](const auto&, const _IdentityList& sources) {
            // Servers that do not offer Searchable are not counted: three servers, one of them
            // without it, give a hint for 2. The rows do not depend on this number, so changed()
            // is enough.
            int searchable = 0;
            for (const auto& source : sources)
                if (source->as<Searchable>()) ++searchable;
            searchable_ = searchable;
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    searchSub_ = container_->listen(
        allServersSearchProvider,
        [this](const auto&, const AllServersSearchState& value) {
            value_ = value;
            // Passed on only with a finished result, and before publish(), whose changed() makes
            // the page read the banner text. A search still loading thus leaves a dismissed banner
            // as it is.
            if (const auto* found = result()) banner_.setFailed(found->failed);
            publish();
        },
        {.fireImmediately = true});
}

// The pointer leads into `value_` and is good only until the next state is stored, so it must not
// be kept. A value that is still loading counts as no result, even if it carries earlier hits.
const MergedResult<MergedSearch>* AllServersSearchViewModel::result() const {
    if (!value_ || !value_->hasValue() || value_->isLoading()) return nullptr;
    return &value_->value();
}

void AllServersSearchViewModel::publish() {
    const auto* found = result();
    for (const MergedSection section : kSections) {
        std::vector<ItemSummary> items;
        // Without a result, or with a section missing from it, the row is given an empty list.
        if (found) {
            const auto it = found->value.sections.find(section);
            if (it != found->value.sections.end()) items = stillIncluded(banner_.names(), it->second);
        }
        PosterListModel* row = rows_[static_cast<std::size_t>(section)];
        row->setItems({});
        row->setItems(std::move(items));
    }
    Q_EMIT changed();
}

QString AllServersSearchViewModel::state() const {
    if (!value_) return QStringLiteral("idle");
    // Loading is checked before the error, so a retry after a failure reads as "loading".
    // "nothing" means a finished search with all rows empty, which includes one where every server
    // failed.
    if (value_->isLoading()) return QStringLiteral("loading");
    if (value_->hasError()) return QStringLiteral("error");
    for (const PosterListModel* row : rows_)
        if (row->count() > 0) return QStringLiteral("results");
    return QStringLiteral("nothing");
}

QString AllServersSearchViewModel::hint() const {
    return currentAppLocalizations()->allServersSearchHint(searchable_);
}

QString AllServersSearchViewModel::errorText() const {
    if (!value_ || !value_->hasError()) return {};
    return browseErrorText(value_->error());
}

QString AllServersSearchViewModel::bannerText() const {
    // Also above "Nothing found.": when every server failed, nothing found
    // is not the answer.
    return result() ? banner_.unavailableText() : QString();
}

QVariantList AllServersSearchViewModel::sections() const {
    QVariantList out;
    for (const MergedSection section : kSections) {
        PosterListModel* row = rows_[static_cast<std::size_t>(section)];
        // Sections without hits are left out, so films and episodes alone give two entries, in the
        // order of `kSections`.
        if (row->count() == 0) continue;
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("all-search-section-") + toName(section)},
                           {QStringLiteral("name"), toName(section)},
                           {QStringLiteral("title"), sectionTitle(section)},
                           {QStringLiteral("posters"), QVariant::fromValue(row)}};
    }
    return out;
}

void AllServersSearchViewModel::query(const QString& text) {
    // The text is passed on at once; no waiting for the end of typing happens here. Before start()
    // it is dropped.
    if (started_) container_->notifier(allServersSearchProvider)->query(text);
}

void AllServersSearchViewModel::retry() {
    if (started_) container_->notifier(allServersSearchProvider)->retry();
}

void AllServersSearchViewModel::open(const QString& section, int index) {
    // A name that is no section is ignored, which also keeps the index into `rows_` valid.
    const auto which = enumFromName<MergedSection>(section);
    if (!which) return;
    PosterListModel* row = rows_[static_cast<std::size_t>(*which)];
    // The index refers to the filtered row as shown, so the item has to come from the row and not
    // from the result.
    if (index < 0 || index >= row->count()) return;
    Q_EMIT pushRequested(sourceItemLocation(row->items()[static_cast<std::size_t>(index)].ref));
}

void AllServersSearchViewModel::manageServers() {
    // Needs only the container, so the settings can be opened whatever state the search is in.
    if (container_)
        spawnGuarded(QStringLiteral("settings dialog"), openSettings(*container_, SettingsCategory::connections));
}

}  // namespace tavro
