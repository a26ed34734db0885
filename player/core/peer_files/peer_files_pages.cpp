/*
 * Cuts a file index into pages of limited size, tells which paths members may read, and numbers
 * the revisions of an account. LentIndex sorts the records once; its page() hands five sections to
 * peerFilesIndexPage, which counts records across all of them so that one number works as the
 * cursor. That number means the same record just as long as the order holds, so pages of one pull
 * must come from one revision. Revisions are kept in a box when the provider gives one, else in
 * memory.
 */
#include "player/core/peer_files/peer_files_pages.h"

#include "player/core/sources/files/files_queries.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/boxes/box.h"

#include <algorithm>

namespace tavro {

namespace {

// Follows the clock but stays above the previous revision when the clock stands still or goes
// back: at 5000 with 5000 in use it gives 5001. A negative time counts as 0, so it cannot wrap
// into a huge unsigned number.
quint64 nextRevision(quint64 previous, const Clock& clock) {
    return std::max<quint64>(quint64(std::max<qint64>(clock.nowMs(), 0)), previous + 1);
}

template <typename Record, typename Key>
void sortBy(std::vector<Record>& records, Key key) {
    std::sort(records.begin(), records.end(), [&key](const Record& a, const Record& b) { return key(a) < key(b); });
}

// The section refers to the records without copying them, so they must outlive it.
template <typename Record>
PeerFilesSection sectionOf(const std::vector<Record>& records) {
    return PeerFilesSection{records.size(),
                            [&records](std::size_t i) { return QByteArray::fromStdString(records[i].toMap().dump()); }};
}

}  // namespace

PeerFilesIndexPage peerFilesIndexPage(const std::array<PeerFilesSection, 5>& sections, quint64 cursor) {
    PeerFilesIndexPage out;
    // Same order as the sections passed in; a change to one without the other would put records in
    // the wrong list.
    std::array<QList<QByteArray>*, 5> lists{&out.page.roots, &out.page.files, &out.page.groups, &out.page.movies,
                                            &out.page.shows};
    quint64 number = 0;  // of the first record of the current section
    qint64 total = 0;
    bool any = false;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const PeerFilesSection& section = sections[s];
        const quint64 end = number + section.count;
        // Sections that end at or before the cursor are skipped without encoding anything.
        for (quint64 n = std::max(number, cursor); n < end; ++n) {
            const QByteArray bytes = section.encode(std::size_t(n - number));
            const qint64 cost = bytes.size() + kPeerFilesRecordFraming;
            // The first record goes on whatever its size. Without that, a record larger than the
            // budget would return its own number as the next cursor and the pull would not get
            // past it.
            if (any && total + cost > kPeerFilesPageBytes) {
                out.nextCursor = QString::number(n);
                return out;
            }
            lists[s]->append(bytes);
            total += cost;
            any = true;
        }
        number = end;
    }
    // No next cursor tells the member it has everything. A cursor past the end comes here too,
    // with an empty page.
    return out;
}

LentIndex::LentIndex(const FileLibraryIndex& index)
    : files_(index.files()),
      roots_(index.roots()),
      groups_(index.groups()),
      movies_(index.movies()),
      shows_(index.shows()) {
    // Text keys compare by code units, TMDB ids as integers.
    sortBy(roots_, [](const LibraryRoot& r) -> const QString& { return r.id; });
    sortBy(groups_, [](const GroupMatch& g) -> const QString& { return g.groupKey; });
    sortBy(movies_, [](const MatchedMovie& m) { return m.tmdbId; });
    sortBy(shows_, [](const MatchedShow& m) { return m.tmdbId; });
    // Pointers are sorted instead of the records, so the list behind files_ stays in its own order
    // and must stay alive with this object.
    fileOrder_.reserve(files_->size());
    for (const IndexedFile& file : *files_) fileOrder_.push_back(&file);
    std::sort(fileOrder_.begin(), fileOrder_.end(), [](const IndexedFile* a, const IndexedFile* b) { return a->key < b->key; });
}

PeerFilesIndexPage LentIndex::page(quint64 cursor) const {
    // Files are encoded as the same text without a JSON tree.
    const PeerFilesSection files{fileOrder_.size(), [this](std::size_t i) { return fileOrder_[i]->toJsonText(); }};
    return peerFilesIndexPage({sectionOf(roots_), files, sectionOf(groups_), sectionOf(movies_), sectionOf(shows_)},
                              cursor);
}

// Compares whole backend paths, so a path merely under a root, or one spelled differently, is not
// lent.
bool LentIndex::lends(const QString& path) const {
    if (!paths_) {
        // Built on the first grant asked for, not for members that only pull.
        QHash<QString, const LibraryRoot*> roots;
        for (const LibraryRoot& root : roots_) roots.insert(root.id, &root);
        paths_.emplace();
        paths_->reserve(qsizetype(files_->size()));
        for (const IndexedFile& file : *files_) {
            const LibraryRoot* root = roots.value(file.rootId);
            // A file whose root is gone has no backend path, so neither it nor its side files are
            // lent.
            if (!root) continue;
            paths_->insert(filesBackendPath(*root, file.path));
            // Side file paths are relative to the root, as the video's own path is.
            for (const QString& sidecar : file.sidecars) paths_->insert(filesBackendPath(*root, sidecar));
        }
    }
    return paths_->contains(path);
}

InMemoryPeerFilesRevisions::InMemoryPeerFilesRevisions(Clock& clock) : clock_(clock) {}

QCoro::Task<quint64> InMemoryPeerFilesRevisions::bump(QString accountId) {
    const quint64 next = nextRevision(revisions_.value(accountId), clock_);
    revisions_[accountId] = next;
    co_return next;
}

PersistentPeerFilesRevisions::PersistentPeerFilesRevisions(std::shared_ptr<Box> box, Clock& clock)
    : box_(std::move(box)), clock_(clock) {}

quint64 PersistentPeerFilesRevisions::revision(const QString& accountId) const {
    // An account without an entry is at 0, and a negative stored value is read as 0 too.
    return quint64(std::max<qint64>(box_->get<qint64>(accountId).value_or(0), 0));
}

QCoro::Task<quint64> PersistentPeerFilesRevisions::bump(QString accountId) {
    const quint64 next = nextRevision(revision(accountId), clock_);
    box_->put(accountId, qint64(next));
    co_return next;
}

std::shared_ptr<PeerFilesRevisions> _buildPeerFilesRevisions(Ref ref) {
    if (std::shared_ptr<Box> box = ref.read(peerFilesRevisionsBoxProvider))
        return std::make_shared<PersistentPeerFilesRevisions>(std::move(box), Clock::system());
    return std::make_shared<InMemoryPeerFilesRevisions>(Clock::system());
}

// Null unless overridden, which makes the builder above fall back to revisions in memory.
const Provider<std::shared_ptr<Box>> peerFilesRevisionsBoxProvider{
    "peerFilesRevisionsBoxProvider", [](Ref) -> std::shared_ptr<Box> { return nullptr; }};

const Provider<std::shared_ptr<PeerFilesRevisions>> peerFilesRevisionsProvider{"peerFilesRevisionsProvider",
                                                                               &_buildPeerFilesRevisions};

}  // namespace tavro
