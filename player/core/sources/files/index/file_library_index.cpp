/*
 * Holds a file library's roots, files, matches, watched marks and last scan time in memory and
 * mirrors them in a Box under keys of the form "<namespace>/<kind>/<id>". The public constructor
 * reads the records back through `load`. Later changes are written to the box first and to memory
 * second, so an exception from the box leaves memory as it was; `fromRecords` is the exception, as
 * it only fills a batch for its caller. The file list is never altered once published: each change
 * builds a new one and swaps the pointer, so whoever holds the earlier list can go on reading it.
 */
#include "player/core/sources/files/index/file_library_index.h"

#include "player/foundation/async/parallel_chunks.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/json/json.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// Throws instead of passing on the 0 that a failed conversion returns, which would put the record
// under the id 0.
qint64 requireIntegerId(const QString& id) {
    bool ok = false;
    qint64 value = id.toLongLong(&ok);
    if (!ok) throw JsonFormatError("the id " + id.toStdString() + " is not an integer");
    return value;
}

// The value of a watched record: the key alone carries the mark.
const Json kEmptyMap = Json::object();

// The puts of the files' records under `filePrefix` ("<namespace>/file/"),
// in order. A scan writes thousands at once: their keys and texts are made
// on the thread pool, a chunk per task.
void addFilePuts(BoxBatch& batch, const QString& filePrefix, std::span<const IndexedFile> files) {
    const std::string prefix = filePrefix.toStdString();
    // Sized up front so that each task writes only its own elements and needs no lock. The batch
    // is touched only after the parallel part, on the calling thread, which keeps the order of the
    // files.
    std::vector<std::pair<std::string, BoxValue>> puts(files.size());
    runChunksInParallel(files.size(), 512, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            puts[i] = {prefix + files[i].key.toStdString(), BoxValue{box_type::json, files[i].toJsonText()}};
    });
    for (auto& [key, value] : puts) batch.putRawUtf8(std::move(key), std::move(value));
}

}  // namespace

// The pointer leads into this object's list, so it is valid only while the caller keeps the object
// alive. An unknown key gives null.
const IndexedFile* IndexedFiles::find(const QString& key) const {
    auto it = byKey_.constFind(key);
    return it == byKey_.cend() ? nullptr : &list_[*it];
}

// `prefix_` is built from the member, as the parameter has been moved from by then; `namespace_`
// must therefore be declared before `prefix_` in the class.
FileLibraryIndex::FileLibraryIndex(std::shared_ptr<Box> box, QString nameSpace)
    : box_(std::move(box)), namespace_(std::move(nameSpace)), prefix_(namespace_ + u'/') {
    load();
}

// For the namespace "a", the kind "file" and the id "x" this is "a/file/x". An empty id gives
// "a/file/", the prefix that `addFilePuts` expects.
QString FileLibraryIndex::keyOf(QStringView kind, const QString& id) const {
    return prefix_ + kind.toString() + u'/' + id;
}

// Works in three passes: note every record and number the file records, parse those in parallel,
// then go through all records on this thread for the rest. Memory receives the file list only at
// the very end.
void FileLibraryIndex::load() {
    auto files = std::make_shared<IndexedFiles>();
    // The box hands out keys as UTF-8, so the prefix is cut off by its length in bytes. For "é/"
    // that is 3, while the QString has a length of 2.
    const QByteArray prefixUtf8 = prefix_.toUtf8();
    const auto prefixBytes = std::size_t(prefixUtf8.size());
    constexpr std::string_view fileKind = "file/";
    // The records in key order; a file record has its place in the list.
    struct Row {
        std::string_view key;
        const BoxValue* value = nullptr;
        std::optional<std::size_t> file;
    };
    // The rows point at keys and values owned by the box, so the box must not change until `load`
    // is done.
    std::vector<Row> rows;
    std::size_t fileCount = 0;
    // The keys "file/a", "file/b" and "group/x" get the places 0, 1 and none. Fixing the places
    // here lets the tasks below fill the list in any order and still keep key order.
    box_->forEachWithPrefix(prefix_, [&](std::string_view key, const BoxValue& value) {
        const bool isFile = key.substr(prefixBytes).starts_with(fileKind);
        rows.push_back(Row{key, &value, isFile ? std::optional<std::size_t>(fileCount++) : std::nullopt});
    });
    // File records, by far the most, are read in their place on the thread
    // pool first; one not in the written form is marked and read below.
    std::vector<IndexedFile>& list = files->list_;
    list.resize(fileCount);
    std::vector<QString> ids(fileCount);
    // Chars and not bools: a vector of bool packs neighbours into shared bits, which tasks could
    // not write at the same time.
    std::vector<char> written(fileCount, 0);
    runChunksInParallel(rows.size(), 256, [&](std::size_t begin, std::size_t end) {
        // Local to the chunk, so no text is handed between tasks while they run.
        QString rootId;  // of the record before
        for (std::size_t i = begin; i < end; ++i) {
            const Row& row = rows[i];
            if (!row.file) continue;
            const std::size_t at = *row.file;
            const std::string_view id = row.key.substr(prefixBytes + fileKind.size());
            // The written form is read without a JSON tree.
            std::optional<IndexedFile> file;
            if (row.value->typeId == box_type::json)
                file = IndexedFile::fromJsonText({row.value->bytes.constData(), std::size_t(row.value->bytes.size())});
            if (!file) {
                // The id is kept even though the text was not read, because the pass below fills
                // in only the record.
                ids[at] = QString::fromUtf8(id.data(), qsizetype(id.size()));
                continue;
            }
            // The id is the record's own key, and most records share their
            // root's id with the one before: the texts are shared, not held
            // twice (each is one allocation less to make and to free).
            const bool ascii = std::all_of(id.begin(), id.end(), [](char c) { return (unsigned char)c < 0x80; });
            // The Latin-1 view takes each byte as one character, which agrees with UTF-8 only for
            // ASCII. An "é" would be compared as two characters, so any other id is decoded
            // properly.
            ids[at] = ascii && file->key == QLatin1StringView(id.data(), qsizetype(id.size()))
                          ? file->key
                          : QString::fromUtf8(id.data(), qsizetype(id.size()));
            if (file->rootId == rootId) file->rootId = rootId;
            else rootId = file->rootId;
            list[at] = std::move(*file);
            written[at] = 1;
        }
    });
    // Then every record is taken in key order (an unreadable one logged and
    // its place dropped) here.
    std::vector<char> unreadable(fileCount, 0);
    bool anyUnreadable = false;
    for (const Row& row : rows) {
        try {
            if (row.file) {
                if (!written[*row.file]) {
                    // Marked before decoding and unmarked only after success, so an exception from
                    // any of the three steps leaves the mark standing.
                    unreadable[*row.file] = 1;
                    const Json record = box_->decode<Json>(*row.value);
                    json::requireObject(record, "record");
                    list[*row.file] = IndexedFile::fromMap(record);
                    unreadable[*row.file] = 0;
                }
                continue;
            }
            const QString rest =
                QString::fromUtf8(row.key.data() + prefixBytes, qsizetype(row.key.size() - prefixBytes));
            // Only the first slash separates kind and id: "movie/603" gives "movie" and "603", and
            // an id may contain slashes of its own.
            const qsizetype slash = rest.indexOf(u'/');
            if (slash < 0) continue;
            const QStringView kind = QStringView(rest).left(slash);
            const QString id = rest.mid(slash + 1);
            // Handled before the decoding below, because the value holds nothing that is needed.
            if (kind == u"watched") {
                watched_.insert(id);
                continue;
            }
            // Records of other kinds are passed over without a log line and stay in the box.
            if (kind != u"root" && kind != u"group" && kind != u"movie" && kind != u"show" && kind != u"scan")
                continue;
            const Json record = box_->decode<Json>(*row.value);
            json::requireObject(record, "record");
            if (kind == u"root") {
                roots_.put(id, LibraryRoot::fromMap(record));
            } else if (kind == u"group") {
                groups_.put(id, GroupMatch::fromMap(record));
            } else if (kind == u"movie") {
                qint64 tmdbId = requireIntegerId(id);
                movies_.put(tmdbId, MatchedMovie::fromMap(record));
            } else if (kind == u"show") {
                qint64 tmdbId = requireIntegerId(id);
                shows_.put(tmdbId, MatchedShow::fromMap(record));
            } else {
                lastScanAt_ = fromEpochMs(json::requireInt(record, "at"));
            }
        } catch (const std::exception& e) {
            if (row.file) anyUnreadable = true;
            // The record is left out of memory only; nothing is removed from the box here.
            qWarning().noquote() << QStringLiteral("[FileLibraryIndex] Skipping unreadable record %1: %2")
                                        .arg(QString::fromUtf8(row.key.data(), qsizetype(row.key.size())),
                                             QString::fromUtf8(e.what()));
        }
    }
    // Closes the gaps in place. With the places 0, 1 and 2 and 1 unreadable, the file at 2 moves
    // to 1 and two are kept. `ids` must move in step, since the positions in `byKey_` are taken
    // from it.
    if (anyUnreadable) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < fileCount; ++i) {
            if (unreadable[i]) continue;
            if (kept != i) {
                list[kept] = std::move(list[i]);
                ids[kept] = std::move(ids[i]);
            }
            ++kept;
        }
        list.resize(kept);
        ids.resize(kept);
    }
    // Box keys are unique, and so are the ids under "file/".
    files->byKey_.reserve(qsizetype(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) files->byKey_.insert(ids[i], i);
    files_ = std::move(files);
}

// Copies the whole list on every call, so callers should gather their changes into one. Removal
// applies to the old files only, then the puts follow in order: a known key keeps its place, a new
// one goes to the end, and the last put of a key wins. From a, b, c with b removed and c, d put,
// the result is a, the new c, d.
void FileLibraryIndex::replaceFiles(std::initializer_list<std::span<const IndexedFile>> puts,
                                    const QSet<QString>& removed) {
    auto next = std::make_shared<IndexedFiles>();
    std::size_t added = 0;
    for (const auto& put : puts) added += put.size();
    next->list_.reserve(files_->list_.size() + added);
    next->byKey_.reserve(qsizetype(files_->list_.size() + added));
    for (const IndexedFile& file : files_->list_) {
        if (removed.contains(file.key)) continue;
        next->byKey_.insert(file.key, next->list_.size());
        next->list_.push_back(file);
    }
    for (const auto& put : puts) {
        for (const IndexedFile& file : put) {
            auto at = next->byKey_.constFind(file.key);
            if (at != next->byKey_.cend()) {
                next->list_[*at] = file;
            } else {
                next->byKey_.insert(file.key, next->list_.size());
                next->list_.push_back(file);
            }
        }
    }
    // Swapped in only when complete, so an exception while copying leaves the old list in use.
    files_ = std::move(next);
}

void FileLibraryIndex::putRoot(const LibraryRoot& root) {
    box_->put(keyOf(u"root", root.id), root.toMap());
    roots_.put(root.id, root);
}

// The root and its files leave the box in a single batch. Groups, matched titles and watched marks
// are not touched, even when no file refers to them any more.
void FileLibraryIndex::removeRoot(const QString& rootId) {
    std::vector<QString> keys;
    for (const IndexedFile& file : *files_)
        if (file.rootId == rootId) keys.push_back(file.key);
    BoxBatch batch = box_->batch();
    batch.remove(keyOf(u"root", rootId));
    for (const QString& key : keys) batch.remove(keyOf(u"file", key));
    box_->apply(batch);
    roots_.remove(rootId);
    replaceFiles({}, QSet<QString>(keys.begin(), keys.end()));
}

// Two lists in one call cost one batch and one copy of the file list. A file whose key is in both
// ends up in memory as given in `more`. With nothing to put, the early return saves the copy.
void FileLibraryIndex::putFiles(const std::vector<IndexedFile>& files, const std::vector<IndexedFile>& more) {
    if (files.empty() && more.empty()) return;
    BoxBatch batch = box_->batch();
    const QString filePrefix = keyOf(u"file", QString());
    addFilePuts(batch, filePrefix, files);
    addFilePuts(batch, filePrefix, more);
    box_->apply(batch);
    replaceFiles({files, more}, {});
}

void FileLibraryIndex::removeFiles(const std::vector<QString>& keys) {
    if (keys.empty()) return;
    BoxBatch batch = box_->batch();
    for (const QString& key : keys) batch.remove(keyOf(u"file", key));
    box_->apply(batch);
    replaceFiles({}, QSet<QString>(keys.begin(), keys.end()));
}

// Overwrites a pinned match as well; `putGroupUnlessPinned` is the variant that respects the pin.
void FileLibraryIndex::putGroup(const GroupMatch& match) {
    box_->put(keyOf(u"group", match.groupKey), match.toMap());
    groups_.put(match.groupKey, match);
}

bool FileLibraryIndex::putGroupUnlessPinned(const GroupMatch& match) {
    // Returning false means that neither the box nor memory was changed.
    if (const GroupMatch* stored = group(match.groupKey); stored && stored->pinned) return false;
    putGroup(match);
    return true;
}

void FileLibraryIndex::putMovie(const MatchedMovie& movie) {
    box_->put(keyOf(u"movie", QString::number(movie.tmdbId)), movie.toMap());
    movies_.put(movie.tmdbId, movie);
}

void FileLibraryIndex::putShow(const MatchedShow& show) {
    box_->put(keyOf(u"show", QString::number(show.tmdbId)), show.toMap());
    shows_.put(show.tmdbId, show);
}

// A key that exists means watched, so unmarking removes the record instead of storing a false
// value.
void FileLibraryIndex::setWatched(const QString& itemId, bool watched) {
    if (watched) {
        box_->put(keyOf(u"watched", itemId), kEmptyMap);
        watched_.insert(itemId);
    } else {
        box_->remove(keyOf(u"watched", itemId));
        watched_.remove(itemId);
    }
}

void FileLibraryIndex::setLastScanAt(const QDateTime& time) {
    // `load` reads the time back from the member "at", as epoch milliseconds.
    box_->put(keyOf(u"scan", QStringLiteral("at")), Json{{"at", toEpochMs(time)}});
    lastScanAt_ = time;
}

// Only fills the batch and changes neither the box nor memory. `keepRecords` is its other half and
// must be given the same records, or the two sides drift apart.
void FileLibraryIndex::addRecords(BoxBatch& batch, const std::vector<IndexedFile>& files,
                                  const std::vector<GroupMatch>& groups, const std::vector<MatchedMovie>& movies,
                                  const std::vector<LibraryRoot>& roots, const std::vector<MatchedShow>& shows) const {
    for (const LibraryRoot& root : roots) batch.put(keyOf(u"root", root.id), root.toMap());
    addFilePuts(batch, keyOf(u"file", QString()), files);
    for (const GroupMatch& group : groups) batch.put(keyOf(u"group", group.groupKey), group.toMap());
    for (const MatchedMovie& movie : movies) batch.put(keyOf(u"movie", QString::number(movie.tmdbId)), movie.toMap());
    for (const MatchedShow& show : shows) batch.put(keyOf(u"show", QString::number(show.tmdbId)), show.toMap());
}

void FileLibraryIndex::keepRecords(const std::vector<IndexedFile>& files, const std::vector<GroupMatch>& groups,
                                   const std::vector<MatchedMovie>& movies, const std::vector<LibraryRoot>& roots,
                                   const std::vector<MatchedShow>& shows) {
    for (const LibraryRoot& root : roots) roots_.put(root.id, root);
    replaceFiles({files}, {});
    for (const GroupMatch& group : groups) groups_.put(group.groupKey, group);
    for (const MatchedMovie& movie : movies) movies_.put(movie.tmdbId, movie);
    for (const MatchedShow& show : shows) shows_.put(show.tmdbId, show);
}

void FileLibraryIndex::putRecords(const std::vector<IndexedFile>& files, const std::vector<GroupMatch>& groups,
                                  const std::vector<MatchedMovie>& movies, const std::vector<LibraryRoot>& roots,
                                  const std::vector<MatchedShow>& shows) {
    BoxBatch batch = box_->batch();
    addRecords(batch, files, groups, movies, roots, shows);
    // Spares both the write and the copy of the file list when all five lists are empty.
    if (batch.isEmpty()) return;
    box_->apply(batch);
    keepRecords(files, groups, movies, roots, shows);
}

// Skips `load`, so it has to supply the empty list itself: `replaceFiles` reads the current one
// through `files_` without checking for null.
FileLibraryIndex::FileLibraryIndex(std::shared_ptr<Box> box, QString nameSpace, Unloaded)
    : box_(std::move(box)), namespace_(std::move(nameSpace)), prefix_(namespace_ + u'/'),
      files_(std::make_shared<IndexedFiles>()) {}

// Neither reads nor writes the box: the index holds just the records given, and they are stored
// only once the caller applies `batch`. Records already in the box under this namespace do not
// show up in the result.
std::shared_ptr<FileLibraryIndex> FileLibraryIndex::fromRecords(
    std::shared_ptr<Box> box, QString nameSpace, BoxBatch& batch, const std::vector<IndexedFile>& files,
    const std::vector<GroupMatch>& groups, const std::vector<MatchedMovie>& movies,
    const std::vector<LibraryRoot>& roots, const std::vector<MatchedShow>& shows) {
    std::shared_ptr<FileLibraryIndex> index(new FileLibraryIndex(std::move(box), std::move(nameSpace), Unloaded{}));
    index->addRecords(batch, files, groups, movies, roots, shows);
    index->keepRecords(files, groups, movies, roots, shows);
    return index;
}

void FileLibraryIndex::clear() {
    // The prefix ends in a slash, so clearing the namespace "a" leaves the keys of "ab" alone.
    box_->removePrefix(prefix_);
    roots_.clear();
    // A fresh list instead of emptying the old one, which others may still be reading.
    files_ = std::make_shared<IndexedFiles>();
    groups_.clear();
    movies_.clear();
    shows_.clear();
    watched_.clear();
    lastScanAt_.reset();
}

}  // namespace tavro
