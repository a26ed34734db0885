/*
 * Turns one source's search state into a list of posters and turns picks from that list into
 * navigation requests. start() makes two subscriptions that drive everything else: one keeps the
 * source, the other the search state, and both end in changed(), after which the getters derive
 * their answers afresh. Text leaves through the search notifier and comes back only as a new
 * state, so publish() is the one place that fills the posters. The source id and the initial text
 * can be set only until start() has succeeded, which needs a container and a non-empty id.
 */
#include "player/presentation/screens/browse/search_view_model.h"

#include "player/presentation/screens/browse/browse_errors.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/domain/item_location.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

namespace tavro {

SourceSearchViewModel::SourceSearchViewModel(QObject* parent) : BrowseViewModel(parent), posters_(new PosterListModel(this)) {}

SourceSearchViewModel::SourceSearchViewModel(ProviderContainer& container, const SourceId& sourceId,
                                             const QString& initialText, QObject* parent)
    : BrowseViewModel(parent, &container), sourceId_(sourceId), initialText_(initialText),
      posters_(new PosterListModel(this)) {
    start();
}

SourceSearchViewModel::~SourceSearchViewModel() = default;

void SourceSearchViewModel::setSourceId(const QString& id) {
    if (started_ || id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    Q_EMIT changed();
}

void SourceSearchViewModel::setInitialText(const QString& text) {
    if (started_ || text == initialText_) return;
    initialText_ = text;
    Q_EMIT changed();
}

void SourceSearchViewModel::start() {
    // Without a container or an id this returns with started_ still false, so a later call can
    // succeed.
    if (started_ || !container_ || sourceId_.value.isEmpty()) return;
    // Set before the rest because setText() at the end does nothing until started_ is true.
    started_ = true;
    // The source is listened to before the search, so the posters know their source before
    // publish() hands them items.
    sourceSub_ = container_->listen(
        mediaSourceProvider(sourceId_),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            source_ = source;
            posters_->setSource(source);
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    searchSub_ = container_->listen(
        sourceSearchProvider(sourceId_),
        [this](const auto&, const SearchState& state) {
            search_ = state;
            publish();
        },
        {.fireImmediately = true});
    // A blank initial text sends no query; any other is passed on untrimmed.
    if (!initialText_.trimmed().isEmpty()) setText(initialText_);
}

bool SourceSearchViewModel::searchable() const {
    return source_ && source_->as<Searchable>();
}

void SourceSearchViewModel::publish() {
    // An error or a search in progress empties the list, so posters of an earlier answer cannot be
    // opened meanwhile. The filter runs over the full kept answer, so changing the kind needs no
    // new query.
    if (search_ && search_->hasValue() && !search_->isLoading()) posters_->setItems(applySearchKind(kind_, search_->value()));
    else posters_->setItems({});
    Q_EMIT changed();
}

QString SourceSearchViewModel::state() const {
    if (!searchable()) return QStringLiteral("unsupported");
    if (!search_) return QStringLiteral("idle");
    if (search_->isLoading()) return QStringLiteral("loading");
    if (search_->hasError()) return QStringLiteral("error");
    // Counts the posters after the kind filter: an answer of five movies with kind 3 reads
    // "nothing", and "results" again with kind 0.
    return posters_->count() == 0 ? QStringLiteral("nothing") : QStringLiteral("results");
}

void SourceSearchViewModel::setKind(int kind) {
    // The range is checked before the cast, so kind_ holds only the values 0 to 3.
    if (kind < 0 || kind > 3 || kind == this->kind()) return;
    kind_ = static_cast<SearchKindFilter>(kind);
    publish();
}

QString SourceSearchViewModel::errorText() const {
    if (!search_ || !search_->hasError()) return {};
    return browseErrorText(search_->error());
}

bool SourceSearchViewModel::errorUnauthorized() const {
    if (!search_ || !search_->hasError()) return false;
    return browseErrorUnauthorized(search_->error());
}

void SourceSearchViewModel::setText(const QString& text) {
    if (started_) container_->notifier(sourceSearchProvider(sourceId_))->query(text);
}

void SourceSearchViewModel::retry() {
    if (started_) container_->notifier(sourceSearchProvider(sourceId_))->retry();
}

std::optional<PlaybackSequence> SourceSearchViewModel::sequenceFor(int index, const ItemSummary& item) const {
    // Only a video from a source that offers SceneSequence gets a sequence; for the rest the
    // location is built without one.
    if (item.ref.kind != ItemKind::video || !source_ || !source_->as<SceneSequence>()) return std::nullopt;
    PlaybackSequence sequence;
    sequence.origin = SequenceOrigin::search;
    sequence.seqPos = index;
    sequence.query = container_->notifier(sourceSearchProvider(sourceId_))->answeredText();
    return sequence;
}

void SourceSearchViewModel::open(int index) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    // The location is complete before the signal goes out, so item is no longer read if a slot
    // changes the posters.
    Q_EMIT pushRequested(sourceItemLocation(item.ref, sequenceFor(index, item)));
}

void SourceSearchViewModel::play(int index) {
    if (index < 0 || index >= posters_->count()) return;
    const ItemSummary& item = posters_->items()[static_cast<std::size_t>(index)];
    // An item that cannot be played opens its page instead of doing nothing.
    if (!PosterListModel::isPlayable(item)) return open(index);
    // The item's own file: the player plays a file, never an item alone.
    Q_EMIT pushRequested(sourcePlayerLocation(item.ref, item.defaultVersionId, item.title, {}, sequenceFor(index, item)));
}

}  // namespace tavro
