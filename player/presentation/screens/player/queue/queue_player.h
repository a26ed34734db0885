#pragma once

// The queue player's own state: which entry of the decoded queue plays and
// whether the list is open, the counter and the rows of the list, and the
// player location of an entry on the own server.
#include "player/domain/media_source.h"
#include "player/presentation/screens/player/queue/queue_items.h"

#include <QString>

#include <optional>
#include <vector>

namespace tavro {

class QueueNavigation {
public:
    void setEntries(std::vector<QueueItem> entries) {
        entries_ = std::move(entries);
        index_ = 0;
        listOpen_ = false;
    }
    const std::vector<QueueItem>& entries() const { return entries_; }
    int count() const { return int(entries_.size()); }
    int index() const { return index_; }
    const QueueItem* current() const { return entries_.empty() ? nullptr : &entries_[std::size_t(index_)]; }
    bool listOpen() const { return listOpen_; }
    bool hasPrevious() const { return index_ > 0; }
    bool hasNext() const { return index_ < count() - 1; }

    // Out of range: nothing. Otherwise that entry, and the list closes.
    bool playAt(int index);
    bool playNext() { return hasNext() && playAt(index_ + 1); }
    bool playPrevious() { return hasPrevious() && playAt(index_ - 1); }
    void toggleList() { listOpen_ = !listOpen_; }

    // "2/7" for the second of seven.
    QString counterText() const;
    // One entry's player: "player-" + id + "-" + file id; another entry, or
    // the same item with another file, always gets a new one.
    static QString playerKey(const QueueItem& item);

private:
    std::vector<QueueItem> entries_;
    int index_ = 0;
    bool listOpen_ = false;
};

// The player location of an entry on the own-server source `source`.
QString queueEntryLocation(const SourceId& source, const QueueItem& item);

}  // namespace tavro
