/*
 * Serves item rows to Qt views and fills in artwork lazily. A read of the artwork role that misses
 * the cache returns an empty ArtworkSource and queues a lookup; when that finishes, its result is
 * cached and dataChanged makes the views read the row again. The const read path and the lookups
 * share the mutable cache and pending set, both keyed by source and artwork reference. A
 * generation counter and a shared alive flag decide whether a late answer may still touch the
 * model.
 */
#include "player/presentation/widgets/browse/poster_list_model.h"

#include "player/domain/media_track.h"
#include "player/foundation/async/spawn.h"
#include "player/presentation/widgets/browse/source_artwork.h"

#include <QMetaObject>

#include <algorithm>

namespace tavro {

PosterListModel::PosterListModel(QObject* parent) : QAbstractListModel(parent) {}

// Running lookups hold their own reference to this flag, so they can still read it after the model
// is gone.
PosterListModel::~PosterListModel() {
    *alive_ = false;
}

// Setting the source already in use keeps the cache. A lookup set through setSources still takes
// precedence over this source.
void PosterListModel::setSource(std::shared_ptr<MediaSource> source) {
    if (source == source_) return;
    source_ = std::move(source);
    // Answers still on their way carry the old number and are dropped, so clearing the pending
    // keys here lets the new source be asked for the same artwork.
    ++generation_;
    artwork_.clear();
    pending_.clear();
    // With no rows, count() - 1 would be -1 and give an invalid index, hence the check.
    if (!items_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1), {ArtworkRole});
}

void PosterListModel::setSources(SourceLookup lookup) {
    lookup_ = std::move(lookup);
    ++generation_;
    artwork_.clear();
    pending_.clear();
    if (!items_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1), {ArtworkRole});
}

void PosterListModel::setArtworkPick(ArtworkPick pick, int width) {
    pick_ = std::move(pick);
    width_ = width;
}

std::shared_ptr<MediaSource> PosterListModel::sourceFor(const ItemSummary& item) const {
    if (lookup_) return lookup_(item.ref.sourceId);
    return source_;
}

std::optional<ArtworkRef> PosterListModel::artworkOf(const ItemSummary& item) const {
    return pick_ ? pick_(item) : item.poster;
}

// The line break keeps the two parts apart: without it, "a" with "bc" and "ab" with "c" would
// share one key.
QString PosterListModel::artworkKey(const ItemSummary& item, const ArtworkRef& ref) {
    return item.ref.sourceId.value + u'\n' + ref.value;
}

void PosterListModel::setItems(std::vector<ItemSummary> items) {
    // An equal list causes no signals, so views are not disturbed by a refresh that brought
    // nothing new.
    if (items == items_) return;
    const bool sameCount = items.size() == items_.size();
    // A longer list that starts with the current one (a page appended) only
    // inserts rows, so views keep their scroll position.
    const bool appended = items.size() > items_.size() && std::equal(items_.begin(), items_.end(), items.begin());
    if (appended) {
        // Read before items_ is replaced, since count() follows it. Growing from 40 to 60 items
        // announces rows 40 to 59; filling an empty model also counts as appending, from row 0.
        const int first = count();
        beginInsertRows({}, first, static_cast<int>(items.size()) - 1);
        items_ = std::move(items);
        endInsertRows();
    } else {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }
    if (!sameCount) Q_EMIT countChanged();
}

void PosterListModel::labelsChanged() {
    if (!items_.empty()) Q_EMIT dataChanged(index(0), index(count() - 1), {TitleRole, CaptionRole});
}

int PosterListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QString PosterListModel::captionOf(const ItemSummary& item) {
    if (item.subtitle && !item.subtitle->isEmpty()) return *item.subtitle;
    if (item.year) return QString::number(*item.year);
    return {};
}

bool PosterListModel::isPlayable(const ItemSummary& item) {
    return item.ref.kind == ItemKind::movie || item.ref.kind == ItemKind::episode || item.ref.kind == ItemKind::video;
}

QVariant PosterListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const ItemSummary& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case ItemIdRole: return item.ref.id;
    case SourceIdRole: return item.ref.sourceId.value;
    case TitleRole: return title_ ? title_(item) : item.title;
    case CaptionRole: return caption_(item);
    case KindRole: return toName(item.ref.kind);
    case PlayableRole: return isPlayable(item);
    case WatchedRole: return item.userState.watched;
    case UnwatchedCountRole: {
        const WatchStatus status{item.userState.watched, std::nullopt, item.userState.unwatchedCount};
        return status.isUnwatchedContainer() ? *status.unwatchedCount : 0;
    }
    case ProgressRole: {
        const auto position = item.userState.progressSeconds.value_or(0);
        const auto duration = item.durationSeconds.value_or(0);
        // 30 seconds of 120 give 0.25, and a position past the end is capped at 1. An unknown or
        // zero duration gives 0 and avoids the division.
        return duration > 0 && position > 0 ? std::min(1.0, double(position) / double(duration)) : 0.0;
    }
    case ArtworkRole: {
        const auto art = artworkOf(item);
        if (!art) return QVariant::fromValue(ArtworkSource());
        const auto it = artwork_.constFind(artworkKey(item, *art));
        // Presence in the cache is what counts, not validity: an empty result that was stored is
        // returned as it is and not looked up again.
        if (it == artwork_.constEnd()) {
            resolve(index.row());
            return QVariant::fromValue(ArtworkSource());
        }
        return QVariant::fromValue(*it);
    }
    default: return {};
    }
}

// Does nothing without a source or artwork, and asks once per key while an answer is pending,
// however often views repaint or rows share the artwork.
void PosterListModel::resolve(int row) const {
    const ItemSummary& item = items_[static_cast<std::size_t>(row)];
    const auto art = artworkOf(item);
    auto source = sourceFor(item);
    if (!source || !art) return;
    const QString key = artworkKey(item, *art);
    if (pending_.contains(key)) return;
    pending_.insert(key);
    // data() is const, but the later update has to emit a signal and change the model.
    auto self = const_cast<PosterListModel*>(this);
    // Started from the event loop: a source that answers at once must not
    // change the row while the view is still reading it.
    QMetaObject::invokeMethod(
        self,
        [self, alive = alive_, source, ref = *art, key, width = width_, generation = generation_] {
            spawnGuarded(QStringLiteral("poster artwork"), [self, alive, source, ref, key, width,
                                                            generation]() -> QCoro::Task<void> {
                const ArtworkSource resolved = co_await resolveArtwork(source, ref, width);
                // The alive flag must be tested first, because reading generation_ through self is
                // only valid while the model exists.
                if (!*alive || generation != self->generation_) co_return;
                self->pending_.remove(key);
                self->artwork_.insert(key, resolved);
                // The rows may have been replaced or moved during the wait, so they are matched by
                // key, not by the row that asked; several rows can show the same artwork.
                for (int i = 0; i < self->count(); ++i) {
                    const ItemSummary& each = self->items_[static_cast<std::size_t>(i)];
                    const auto shown = self->artworkOf(each);
                    if (shown && artworkKey(each, *shown) == key)
                        Q_EMIT self->dataChanged(self->index(i), self->index(i), {ArtworkRole});
                }
            });
        },
        Qt::QueuedConnection);
}

QHash<int, QByteArray> PosterListModel::roleNames() const {
    return {{ItemIdRole, "itemId"},     {SourceIdRole, "sourceId"}, {TitleRole, "title"},       {CaptionRole, "caption"},
            {KindRole, "kind"},         {ArtworkRole, "artwork"},   {PlayableRole, "playable"},
            {WatchedRole, "watched"},   {ProgressRole, "progress"}, {UnwatchedCountRole, "unwatchedCount"}};
}

}  // namespace tavro
