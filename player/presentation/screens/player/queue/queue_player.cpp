/*
 * Moves through the decoded queue, names each entry's player and builds its location.
 */
#include "player/presentation/screens/player/queue/queue_player.h"

#include "player/domain/source_navigation.h"

namespace tavro {

bool QueueNavigation::playAt(int index) {
    // Refusing bad indexes here keeps index_ valid for current(), which does not check it.
    // Choosing the current entry again succeeds and closes the list.
    if (index < 0 || index >= count()) return false;
    index_ = index;
    listOpen_ = false;
    return true;
}

QString QueueNavigation::counterText() const {
    if (entries_.empty()) return {};
    return QString::number(index_ + 1) + u'/' + QString::number(count());
}

QString QueueNavigation::playerKey(const QueueItem& item) {
    return QStringLiteral("player-") + item.id + u'-' + item.fileId;
}

QString queueEntryLocation(const SourceId& source, const QueueItem& item) {
    const ItemRef ref{source, item.isEpisode() ? ItemKind::episode : ItemKind::movie, item.id};
    return sourcePlayerLocation(ref, item.fileId, item.title);
}

}  // namespace tavro
