/*
 * Backs the page of one video or folder by turning provider values into strings, flags and
 * navigation requests. The ids are set first; start() then freezes them and subscribes to the
 * source, the item and, for a folder, its children. Each callback stores its value and emits
 * changed(), and the getters work out their answers from those stored values on each read. Actions
 * write through the source or invalidate providers, so new data comes back through the same
 * subscriptions. Work that outlives a call runs in coroutines, which test a shared alive_ flag
 * before they touch the object again.
 */
#include "player/presentation/screens/browse/source_item_view_model.h"

#include "player/core/browse/source_queries.h"
#include "player/core/detail/fix_match.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/detail_mapping.h"
#include "player/domain/detail_view.h"
#include "player/domain/item_location.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/browse_errors.h"
#include "player/presentation/widgets/browse/source_artwork.h"

#include <QStringList>

namespace tavro {

namespace {

constexpr int kBackdropWidth = 1280;
constexpr int kPeopleShown = 8;

}  // namespace

SourceItemViewModel::SourceItemViewModel(QObject* parent) : BrowseViewModel(parent) {
    retranslateOnLocaleChange(this);
}

SourceItemViewModel::SourceItemViewModel(ProviderContainer& container, const ItemRef& ref,
                                         std::optional<PlaybackSequence> sequence, QObject* parent)
    : BrowseViewModel(parent, &container), ref_(ref), sequence_(std::move(sequence)) {
    // The call resolves to this class's start(), since ref_ and sequence_ are already initialised
    // and no further subclass exists yet during construction.
    start();
}

// Coroutines hold their own copy of the alive_ pointer, so the flag can still be read after this
// object is gone. Each one tests it after its co_await.
SourceItemViewModel::~SourceItemViewModel() {
    *alive_ = false;  // before the members go
}

void SourceItemViewModel::setSourceId(const QString& id) {
    if (started_) return;
    ref_.sourceId = SourceId{id};
    Q_EMIT changed();
}

// The kind decides what start() subscribes to: only a folder gets a children subscription, and
// only a video can offer Play or fix match. It must therefore be right before start() runs.
void SourceItemViewModel::setKind(const QString& kind) {
    if (started_) return;
    ref_.kind = enumFromName<ItemKind>(kind, ItemKind::video);
    Q_EMIT changed();
}

void SourceItemViewModel::setItemId(const QString& id) {
    if (started_) return;
    ref_.id = id;
    Q_EMIT changed();
}

QVariantMap SourceItemViewModel::sequence() const {
    QVariantMap out;
    if (!sequence_) return out;
    const auto query = sequence_->toQuery();
    for (auto it = query.begin(); it != query.end(); ++it) out.insert(it.key(), it.value());
    return out;
}

// Values are flattened to strings because a route query holds only strings; sequence() gives the
// same form back.
void SourceItemViewModel::setSequence(const QVariantMap& query) {
    if (started_) return;
    QMap<QString, QString> params;
    for (auto it = query.begin(); it != query.end(); ++it) params.insert(it.key(), it.value().toString());
    sequence_ = PlaybackSequence::fromQuery(params);
    Q_EMIT changed();
}

// Does nothing until there is a container, a source id and an item id, so an early call is
// harmless and a later one can succeed. Kind and sequence are not waited for, and the setters
// ignore writes once started_ is set.
void SourceItemViewModel::start() {
    if (started_ || !container_ || ref_.sourceId.value.isEmpty() || ref_.id.isEmpty()) return;
    started_ = true;
    // The source is subscribed before the item because the item callback reads source_. In the
    // other order the first item value would find no source, skip the backdrop and offer no
    // download.
    sourceSub_ = container_->listen(
        mediaSourceProvider(ref_.sourceId),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) {
            source_ = source;
            // Forgetting the ref makes the next item value resolve its artwork against the new
            // source, and makes a resolve still running for the old source drop its result.
            backdropRef_.reset();
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    itemSub_ = container_->listen(
        sourceItemProvider(ref_),
        [this](const auto&, const AsyncValue<ItemDetail>& value) {
            item_ = value;
            // The backdrop, else the poster, at the width of the page.
            if (const ItemDetail* d = detail(); d && source_) {
                const auto art = d->summary.backdrop ? d->summary.backdrop : d->summary.poster;
                // The item can be delivered many times with the same artwork, for example after a
                // watched change. Only a different ref clears the picture and starts a new
                // resolve.
                if (art != backdropRef_) {
                    // Set before the coroutine starts, because resolveBackdrop() compares its own
                    // ref with this one to see whether its result is still wanted.
                    backdropRef_ = art;
                    backdrop_ = ArtworkSource();
                    Q_EMIT artworkChanged();
                    if (art) spawnGuarded(QStringLiteral("item backdrop"), resolveBackdrop(source_, *art));
                }
            }
            if (const ItemDetail* d = detail()) {
                const bool downloadable = source_ && source_->as<Downloadable>();
                // An empty ref tells the control that this source can't download. While there is
                // no detail this call is skipped, and the control keeps what it was last given.
                download_->setItem(*container_, downloadable ? std::optional(ref_) : std::nullopt,
                                   itemDetailDownloadMetadata(*d));
            }
            Q_EMIT changed();
        },
        {.fireImmediately = true});
    // For a video children_ stays unset, so childState() reads "loading" and children() is empty.
    if (folder()) {
        childrenSub_ = container_->listen(
            sourceChildrenProvider(ref_),
            [this](const auto&, const AsyncValue<std::vector<ItemSummary>>& value) {
                children_ = value;
                Q_EMIT changed();
            },
            {.fireImmediately = true});
    }
}

// Both parameters are taken by value, since the coroutine outlives the callback that started it,
// and source_ may be replaced meanwhile.
QCoro::Task<void> SourceItemViewModel::resolveBackdrop(std::shared_ptr<MediaSource> source, ArtworkRef ref) {
    auto alive = alive_;
    const ArtworkSource resolved = co_await resolveArtwork(source, ref, kBackdropWidth);
    // The flag is tested first because backdropRef_ is a member. If the item moves from artwork A
    // to B while A is resolving, backdropRef_ is B when A finishes, and A's result is dropped.
    if (!*alive || backdropRef_ != ref) co_return;
    backdrop_ = resolved;
    Q_EMIT artworkChanged();
}

// Null until an item has loaded. The pointer is only good until item_ is assigned again, so fetch
// it anew rather than keeping it across a co_await.
const ItemDetail* SourceItemViewModel::detail() const {
    return item_ ? item_->valueOrNull() : nullptr;
}

// A loaded item wins over an error or a reload, so the page stays up while it refreshes. Without
// an item, an error that is being retried shows as "loading".
QString SourceItemViewModel::state() const {
    if (detail()) return QStringLiteral("item");
    if (item_ && item_->hasError() && !item_->isLoading()) return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString SourceItemViewModel::errorText() const {
    return item_ && item_->hasError() ? browseErrorText(item_->error()) : QString();
}

// Also asks for source_, because signInAgain() takes the account from it and does nothing without
// one.
bool SourceItemViewModel::errorUnauthorized() const {
    return item_ && item_->hasError() && source_ && browseErrorUnauthorized(item_->error());
}

QString SourceItemViewModel::title() const {
    const ItemDetail* d = detail();
    return d ? d->summary.title : QString();
}

QString SourceItemViewModel::summaryLine() const {
    const ItemDetail* d = detail();
    if (!d) return {};
    const ItemSummary& s = d->summary;
    QStringList parts;
    if (s.subtitle) parts << *s.subtitle;
    if (s.year) parts << QString::number(*s.year);
    if (const auto minutes = runtimeMinutesOf(s.durationSeconds); minutes && *minutes > 0) {
        const auto l10n = currentAppLocalizations();
        // A minute is 60,000,000 microseconds, so 90 minutes becomes 5,400,000,000. That is too
        // large for a 32-bit int, hence the widening before the multiplication.
        parts << AppFormatters(*l10n).runtime(qint64(*minutes) * 60'000'000);
    }
    if (d->rating) parts << QStringLiteral("\u2605 ") + QString::number(*d->rating, 'f', 1);
    return parts.join(QStringLiteral(" \u00b7 "));
}

// The detail's own text comes first, then the summary's. Only an absent value falls through: a
// detail overview that is present but empty is returned as it is.
QString SourceItemViewModel::overview() const {
    const ItemDetail* d = detail();
    if (!d) return {};
    return d->overview.value_or(d->summary.overview.value_or(QString()));
}

QString SourceItemViewModel::genres() const {
    const ItemDetail* d = detail();
    if (!d) return {};
    return QStringList(d->genres.begin(), d->genres.end()).join(QStringLiteral(", "));
}

QString SourceItemViewModel::people() const {
    const ItemDetail* d = detail();
    if (!d) return {};
    QStringList names;
    for (const QString& name : d->people) {
        if (names.size() == kPeopleShown) break;
        names << name;
    }
    return names.join(QStringLiteral(", "));
}

// play() takes the first version without a further check of its own, so the list must not be empty
// here.
bool SourceItemViewModel::canPlay() const {
    const ItemDetail* d = detail();
    return d && ref_.kind == ItemKind::video && !d->versions.empty();
}

bool SourceItemViewModel::watched() const {
    const ItemDetail* d = detail();
    return d && d->summary.userState.watched;
}

// Progress below one second counts as not started, and a watched item starts over even if it has
// progress: 0 gives false, 40 gives true, 40 with watched set gives false.
bool SourceItemViewModel::resumes() const {
    const ItemDetail* d = detail();
    return d && d->summary.userState.progressSeconds.value_or(0) >= 1 && !d->summary.userState.watched;
}

bool SourceItemViewModel::canFixMatch() const {
    // The tavro:: prefix is needed, as the member of the same name hides the free function.
    return ref_.kind == ItemKind::video && detail() && source_ && tavro::canFixMatch(*source_, ref_);
}

void SourceItemViewModel::fixMatch() {
    if (!canFixMatch()) return;
    Q_EMIT fixMatchRequested(ref_.sourceId.value, toName(ref_.kind), ref_.id, title());
}

void SourceItemViewModel::recheckAfterFixMatch() {
    if (!source_) return;
    // The lambda captures nothing and gets its state as arguments, because a coroutine copies its
    // parameters into its frame while captures would die with the temporary lambda. The signal is
    // sent only if the item is gone and the page still exists.
    spawnGuarded(QStringLiteral("fix match recheck"),
                 [](SourceItemViewModel* self, std::shared_ptr<bool> alive, std::shared_ptr<MediaSource> source,
                    ItemRef ref) -> QCoro::Task<void> {
                     const bool there = co_await itemStillThere(source, ref);
                     if (!there && *alive) Q_EMIT self->leaveRequested();
                 }(this, alive_, source_, ref_));
}

// Null means the page shows no watched mark; canMarkWatched() and toggleWatched() both rest on
// this. The detail is required because a toggle needs the current state to invert.
WatchedState* SourceItemViewModel::watchedFacet() const {
    if (!source_ || !detail()) return nullptr;
    // A folder of a file source has no watch state of its own.
    if (folder() && source_->source().account.kind == SourceKind::files) return nullptr;
    return source_->as<WatchedState>();
}

// Loaded children stay visible through a reload or a later error. A folder without children also
// reads "items", with an empty list.
QString SourceItemViewModel::childState() const {
    if (!children_ || (children_->isLoading() && !children_->hasValue())) return QStringLiteral("loading");
    if (children_->hasValue()) return QStringLiteral("items");
    return children_->hasError() ? QStringLiteral("error") : QStringLiteral("loading");
}

QString SourceItemViewModel::childErrorText() const {
    return children_ && children_->hasError() ? browseErrorText(children_->error()) : QString();
}

QVariantList SourceItemViewModel::children() const {
    QVariantList out;
    if (!children_ || !children_->hasValue()) return out;
    for (const ItemSummary& child : children_->value())
        out << QVariantMap{{QStringLiteral("id"), child.ref.id},
                           {QStringLiteral("key"), QStringLiteral("source-child-") + child.ref.id},
                           {QStringLiteral("title"), child.title},
                           {QStringLiteral("subtitle"), child.subtitle.value_or(QString())},
                           {QStringLiteral("watched"), child.userState.watched}};
    return out;
}

void SourceItemViewModel::play() {
    const ItemDetail* d = detail();
    if (!canPlay() || !d) return;
    const std::optional<QString> fileId = d->versions.front().id;
    // The sequence travels on to the player's location, so playback keeps the order the page was
    // opened with.
    Q_EMIT pushRequested(sourcePlayerLocation(d->summary.ref, fileId, d->summary.title, {}, sequence_));
}

void SourceItemViewModel::playerClosed() {
    // started_ implies a container, since start() refuses to run without one.
    if (started_) invalidateSourceItemWrites(*container_, ref_);
}

void SourceItemViewModel::toggleWatched() {
    if (!watchedFacet()) return;
    const bool next = !watched();
    spawnGuarded(QStringLiteral("item watched"), writeWatched(next));
}

// Everything needed after the wait is copied into locals first. toggleWatched() has already
// checked that the facet is not null.
QCoro::Task<void> SourceItemViewModel::writeWatched(bool watched) {
    auto alive = alive_;
    ProviderContainer* container = container_;
    WatchedState* facet = watchedFacet();
    // The facet belongs to the source, so this reference keeps it valid during the write even if
    // source_ is replaced or the page closes.
    auto keep = source_;
    const ItemRef ref = ref_;
    QString failure;
    try {
        co_await facet->setWatched(ref, watched);
    } catch (const SourceException& e) {
        failure = AppFormatters(*currentAppLocalizations()).sourceError(e);
    } catch (const std::exception&) {
        failure = currentAppLocalizations()->commonWatchedUpdateFailed();
    }
    if (!*alive) co_return;
    // A null string means the write succeeded; both catch branches fill it.
    if (!failure.isNull()) {
        Q_EMIT toastRequested(failure);
        co_return;
    }
    // The new mark is not stored here. It appears when the item is read again and the item
    // subscription delivers it.
    invalidateSourceItemWrites(*container, ref);
}

void SourceItemViewModel::retry() {
    if (started_) container_->invalidate(sourceItemProvider(ref_));
}

void SourceItemViewModel::retryChildren() {
    if (started_ && folder()) container_->invalidate(sourceChildrenProvider(ref_));
}

// The index counts in the order of children(). It is checked against the current list, which may
// have changed since the view was drawn.
void SourceItemViewModel::openChild(int index) {
    if (!children_ || !children_->hasValue() || index < 0 || index >= static_cast<int>(children_->value().size()))
        return;
    Q_EMIT pushRequested(sourceItemLocation(children_->value()[static_cast<std::size_t>(index)].ref));
}

void SourceItemViewModel::signInAgain() {
    if (!source_) return;
    const auto& account = source_->source().account;
    Q_EMIT pushRequested(signInAgainLocation(toName(account.kind), account.id));
}

}  // namespace tavro
