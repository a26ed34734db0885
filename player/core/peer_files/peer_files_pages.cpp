#include "player/core/peer_files/peer_files_pages.h"

#include "player/core/sources/files/index/file_library_index.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/boxes/box.h"

#include <algorithm>
#include <type_traits>

namespace tavro {

namespace {

quint64 nextRevision(quint64 previous, const Clock& clock) {
    return std::max<quint64>(quint64(std::max<qint64>(clock.nowMs(), 0)), previous + 1);
}

// The records in the order of their keys; the section encodes through the
// pointers, so `order` must outlive it.
template <typename Record, typename Key>
PeerFilesSection sectionOf(const std::vector<Record>& records, std::vector<const Record*>& order, Key key) {
    order.clear();
    for (const Record& record : records) order.push_back(&record);
    std::sort(order.begin(), order.end(), [&key](const Record* a, const Record* b) { return key(*a) < key(*b); });
    return PeerFilesSection{order.size(), [&order](std::size_t i) {
                                if constexpr (std::is_same_v<Record, IndexedFile>)
                                    return order[i]->toJsonText();  // the same text without a JSON tree
                                else
                                    return QByteArray::fromStdString(order[i]->toMap().dump());
                            }};
}

}  // namespace

PeerFilesIndexPage peerFilesIndexPage(const std::array<PeerFilesSection, 5>& sections, quint64 cursor) {
    PeerFilesIndexPage out;
    std::array<QList<QByteArray>*, 5> lists{&out.page.roots, &out.page.files, &out.page.groups, &out.page.movies,
                                            &out.page.shows};
    quint64 number = 0;  // of the first record of the current section
    qint64 total = 0;
    bool any = false;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const PeerFilesSection& section = sections[s];
        const quint64 end = number + section.count;
        for (quint64 n = std::max(number, cursor); n < end; ++n) {
            const QByteArray bytes = section.encode(std::size_t(n - number));
            const qint64 cost = bytes.size() + kPeerFilesRecordFraming;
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
    return out;
}

PeerFilesIndexPage peerFilesIndexPage(const FileLibraryIndex& index, quint64 cursor) {
    const IndexedFilesSnapshot files = index.files();
    // Text keys compare by code units, TMDB ids as integers.
    std::vector<const LibraryRoot*> roots;
    std::vector<const IndexedFile*> fileOrder;
    std::vector<const GroupMatch*> groups;
    std::vector<const MatchedMovie*> movies;
    std::vector<const MatchedShow*> shows;
    return peerFilesIndexPage({sectionOf(index.roots(), roots, [](const LibraryRoot& r) { return r.id; }),
                               sectionOf(files->list(), fileOrder, [](const IndexedFile& f) { return f.key; }),
                               sectionOf(index.groups(), groups, [](const GroupMatch& g) { return g.groupKey; }),
                               sectionOf(index.movies(), movies, [](const MatchedMovie& m) { return m.tmdbId; }),
                               sectionOf(index.shows(), shows, [](const MatchedShow& m) { return m.tmdbId; })},
                              cursor);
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

}  // namespace tavro
