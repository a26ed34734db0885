#pragma once

// What the application knows of one file account: its library roots, every
// video file under them, the match of each title group, the matched films
// and series, the watched marks and the time of the last completed scan.
// Reads come from memory; every change is written to the box first and
// reaches memory only once the write succeeded, so what the application
// shows is always what a restart would read back.
//
// Box layout, one namespace per account in a shared box:
//   "<namespace>/root/<root id>"      LibraryRoot map
//   "<namespace>/file/<file key>"     IndexedFile map
//   "<namespace>/group/<group key>"   GroupMatch map
//   "<namespace>/movie/<tmdb id>"     MatchedMovie map
//   "<namespace>/show/<tmdb id>"      MatchedShow map
//   "<namespace>/watched/<item id>"   {}
//   "<namespace>/scan/at"             {"at": <ms>}
#include "player/core/sources/files/index/index_records.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <initializer_list>
#include <span>
#include <vector>

namespace tavro {

class Box;
class BoxBatch;

// Records by key in the order their keys were first put.
template <typename Key, typename Value>
class OrderedRecords {
public:
    const std::vector<Value>& values() const { return values_; }
    const Value* find(const Key& key) const {
        auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &values_[*it];
    }
    void put(const Key& key, Value value) {
        auto it = index_.constFind(key);
        if (it != index_.cend()) {
            values_[*it] = std::move(value);
        } else {
            index_.insert(key, values_.size());
            values_.push_back(std::move(value));
            keys_.push_back(key);
        }
    }
    void remove(const Key& key) {
        auto it = index_.constFind(key);
        if (it == index_.cend()) return;
        const std::size_t at = *it;
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
        index_.clear();
        for (std::size_t i = 0; i < keys_.size(); ++i) index_.insert(keys_[i], i);
    }
    void clear() {
        values_.clear();
        keys_.clear();
        index_.clear();
    }

private:
    std::vector<Value> values_;
    std::vector<Key> keys_;
    QHash<Key, std::size_t> index_;
};

// The indexed files at one moment, in index order: the box's key order as
// loaded, then files in the order they were first added. Never changes once
// handed out.
class IndexedFiles {
public:
    const std::vector<IndexedFile>& list() const { return list_; }
    const IndexedFile* find(const QString& key) const;
    bool contains(const QString& key) const { return byKey_.contains(key); }
    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }

private:
    friend class FileLibraryIndex;
    std::vector<IndexedFile> list_;
    QHash<QString, std::size_t> byKey_;
};
using IndexedFilesSnapshot = std::shared_ptr<const IndexedFiles>;

class FileLibraryIndex {
public:
    // Loads the namespace's records from the open box at once. Records that
    // cannot be read are skipped with a log line.
    FileLibraryIndex(std::shared_ptr<Box> box, QString nameSpace);

    const QString& nameSpace() const { return namespace_; }

    IndexedFilesSnapshot files() const { return files_; }
    const std::vector<LibraryRoot>& roots() const { return roots_.values(); }
    const LibraryRoot* root(const QString& rootId) const { return roots_.find(rootId); }
    const std::vector<GroupMatch>& groups() const { return groups_.values(); }
    const std::vector<MatchedMovie>& movies() const { return movies_.values(); }
    const std::vector<MatchedShow>& shows() const { return shows_.values(); }
    const QSet<QString>& watched() const { return watched_; }

    const GroupMatch* group(const QString& groupKey) const { return groups_.find(groupKey); }
    const MatchedShow* show(qint64 tmdbId) const { return shows_.find(tmdbId); }
    const MatchedMovie* movie(qint64 tmdbId) const { return movies_.find(tmdbId); }
    std::optional<QDateTime> lastScanAt() const { return lastScanAt_; }

    // Writers. Each writes the box first (one transaction) and then changes
    // memory; a failed write throws the box's error and changes nothing.
    void putRoot(const LibraryRoot& root);
    // Removes the root and the files under it; group matches, matched titles
    // and watched marks stay.
    void removeRoot(const QString& rootId);
    // One batch of `files`, then `more`; a later record of the same key wins.
    void putFiles(const std::vector<IndexedFile>& files, const std::vector<IndexedFile>& more = {});
    void removeFiles(const std::vector<QString>& keys);
    void putGroup(const GroupMatch& match);
    // Writes nothing and answers false when the stored match of the group is
    // pinned.
    bool putGroupUnlessPinned(const GroupMatch& match);
    void putMovie(const MatchedMovie& movie);
    void putShow(const MatchedShow& show);
    void setWatched(const QString& itemId, bool watched);
    void setLastScanAt(const QDateTime& time);
    // Fills the index in one batch (roots, files, groups, movies, shows).
    void putRecords(const std::vector<IndexedFile>& files, const std::vector<GroupMatch>& groups,
                    const std::vector<MatchedMovie>& movies, const std::vector<LibraryRoot>& roots,
                    const std::vector<MatchedShow>& shows);
    // Deletes every key of the namespace and empties the index.
    void clear();

    // An index of these records that has read nothing from the box, and the
    // entries `putRecords` would write for them added to `batch` (not
    // applied): for a copy built on a worker thread and written apart. The
    // box is only held, so this may run on any thread.
    static std::shared_ptr<FileLibraryIndex> fromRecords(std::shared_ptr<Box> box, QString nameSpace,
                                                         BoxBatch& batch, const std::vector<IndexedFile>& files,
                                                         const std::vector<GroupMatch>& groups,
                                                         const std::vector<MatchedMovie>& movies,
                                                         const std::vector<LibraryRoot>& roots,
                                                         const std::vector<MatchedShow>& shows);

    // "<namespace>/<kind>/<id>"
    QString keyOf(QStringView kind, const QString& id) const;

private:
    struct Unloaded {};
    FileLibraryIndex(std::shared_ptr<Box> box, QString nameSpace, Unloaded);
    void load();
    void addRecords(BoxBatch& batch, const std::vector<IndexedFile>& files, const std::vector<GroupMatch>& groups,
                    const std::vector<MatchedMovie>& movies, const std::vector<LibraryRoot>& roots,
                    const std::vector<MatchedShow>& shows) const;
    void keepRecords(const std::vector<IndexedFile>& files, const std::vector<GroupMatch>& groups,
                     const std::vector<MatchedMovie>& movies, const std::vector<LibraryRoot>& roots,
                     const std::vector<MatchedShow>& shows);
    void replaceFiles(std::initializer_list<std::span<const IndexedFile>> puts, const QSet<QString>& removed);

    std::shared_ptr<Box> box_;
    QString namespace_;
    QString prefix_;
    OrderedRecords<QString, LibraryRoot> roots_;
    IndexedFilesSnapshot files_;
    OrderedRecords<QString, GroupMatch> groups_;
    OrderedRecords<qint64, MatchedMovie> movies_;
    OrderedRecords<qint64, MatchedShow> shows_;
    QSet<QString> watched_;
    std::optional<QDateTime> lastScanAt_;
};

}  // namespace tavro
