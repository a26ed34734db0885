#pragma once

// What the peer-files host lends besides file bytes: one revision per lent
// account, so members know when to pull its index again, and the index
// itself in pages of about 4 MiB of record text.
#include "player/core/sources/files/index/file_library_index.h"
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class Box;
class Clock;

// A page holds records worth up to this many bytes, each counted as its JSON
// text plus its framing; the first record of a page is taken whatever its size.
inline constexpr qint64 kPeerFilesPageBytes = 4'194'304;
inline constexpr qint64 kPeerFilesRecordFraming = 9;

struct PeerFilesIndexPage {
    BridgeWireIndexPage page;
    std::optional<QString> nextCursor;  // decimal; none after the last record
};

// One section of an index: its record count and the encoding of record i as
// UTF-8 JSON text (called only for the records that go on the page).
struct PeerFilesSection {
    std::size_t count = 0;
    std::function<QByteArray(std::size_t)> encode;
};
// Sections in the order roots, files, groups, movies, shows; records are
// numbered across them from 0 and `cursor` is the first record's number.
PeerFilesIndexPage peerFilesIndexPage(const std::array<PeerFilesSection, 5>& sections, quint64 cursor);

// An account's index as lent: its records in page order (roots, files and
// groups by key, films and series by TMDB id), sorted once when built, and
// the backend paths of its files and their side files. It holds its own
// copies (the files through their immutable snapshot), so later changes of
// the index do not reach it; the host builds a new one for each revision.
class LentIndex {
public:
    explicit LentIndex(const FileLibraryIndex& index);

    // The page that starts at record number `cursor`.
    PeerFilesIndexPage page(quint64 cursor) const;
    // Whether `path` is the backend path of an indexed file, or of a side
    // file indexed with one, under a root of the index.
    bool lends(const QString& path) const;
    // The files it was built from: the same snapshot means no file changed.
    const IndexedFilesSnapshot& files() const { return files_; }

private:
    IndexedFilesSnapshot files_;
    std::vector<const IndexedFile*> fileOrder_;
    std::vector<LibraryRoot> roots_;
    std::vector<GroupMatch> groups_;
    std::vector<MatchedMovie> movies_;
    std::vector<MatchedShow> shows_;
    mutable std::optional<QSet<QString>> paths_;
};

class PeerFilesRevisions {
public:
    virtual ~PeerFilesRevisions() = default;
    // 0 when never bumped.
    virtual quint64 revision(const QString& accountId) const = 0;
    // Stores max(now, previous + 1) and answers it.
    virtual QCoro::Task<quint64> bump(QString accountId) = 0;
};

class InMemoryPeerFilesRevisions final : public PeerFilesRevisions {
public:
    explicit InMemoryPeerFilesRevisions(Clock& clock);
    quint64 revision(const QString& accountId) const override { return revisions_.value(accountId); }
    QCoro::Task<quint64> bump(QString accountId) override;

private:
    Clock& clock_;
    QHash<QString, quint64> revisions_;
};

// Over the box "peer_files_revisions": account id -> integer.
class PersistentPeerFilesRevisions final : public PeerFilesRevisions {
public:
    static constexpr auto boxName = "peer_files_revisions";
    PersistentPeerFilesRevisions(std::shared_ptr<Box> box, Clock& clock);
    quint64 revision(const QString& accountId) const override;
    QCoro::Task<quint64> bump(QString accountId) override;

private:
    std::shared_ptr<Box> box_;
    Clock& clock_;
};

// The open box "peer_files_revisions"; start-up puts it here.
extern const Provider<std::shared_ptr<Box>> peerFilesRevisionsBoxProvider;
// The persistent revisions when their box is open, else revisions in memory.
std::shared_ptr<PeerFilesRevisions> _buildPeerFilesRevisions(Ref ref);
extern const Provider<std::shared_ptr<PeerFilesRevisions>> peerFilesRevisionsProvider;

}  // namespace tavro
