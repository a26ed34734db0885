#pragma once

// What the peer-files host lends besides file bytes: one revision per lent
// account, so members know when to pull its index again, and the index
// itself in pages of about 4 MiB of record text.
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class Box;
class Clock;
class FileLibraryIndex;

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
PeerFilesIndexPage peerFilesIndexPage(const FileLibraryIndex& index, quint64 cursor);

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
inline const Provider<std::shared_ptr<Box>> peerFilesRevisionsBoxProvider{
    "peerFilesRevisionsBoxProvider", [](Ref) -> std::shared_ptr<Box> { return nullptr; }};
// The persistent revisions when their box is open, else revisions in memory.
std::shared_ptr<PeerFilesRevisions> _buildPeerFilesRevisions(Ref ref);
inline const Provider<std::shared_ptr<PeerFilesRevisions>> peerFilesRevisionsProvider{"peerFilesRevisionsProvider",
                                                                                      &_buildPeerFilesRevisions};

}  // namespace tavro
