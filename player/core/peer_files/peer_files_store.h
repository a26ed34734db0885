#pragma once

// The borrowed copies of other devices' file indexes, over the box
// "peer_files_index":
//   "account/<local id>"        what the lender announced
//   "meta/<local id>"           {"gen": <generation in use>, "revision": <pulled revision>}
//   "<local id>@<gen>/..."      that generation's index records
// A pull writes a new generation, its meta entry and the removal of every
// other generation in one transaction, decoded and written off the owner
// thread; an interrupted pull leaves the old copy readable. Leftovers of an
// older build's partial writes go with the next replace or the sweep at start.
#include "player/core/sources/files/peer_files_sources.h"

#include <QHash>

#include <memory>

namespace tavro {

class Box;

class BoxPeerFilesStore final : public PeerFilesStore {
    Q_OBJECT
public:
    static constexpr auto boxName = "peer_files_index";
    explicit BoxPeerFilesStore(std::shared_ptr<Box> box);

    std::shared_ptr<FileLibraryIndex> index(const QString& localId) override;
    std::optional<quint64> pulledRevision(const QString& localId) const override;
    QCoro::Task<void> saveAccount(QString localId, QString nodeId, BridgeWireSharedAccount account) override;
    QList<StoredPeerFilesAccount> storedAccounts() const override;
    QCoro::Task<void> replace(QString localId, quint64 revision, QList<BridgeWireIndexPage> pages) override;
    QCoro::Task<void> remove(QString localId) override;
    QCoro::Task<void> sweep() override;

private:
    qint64 generation(const QString& localId) const;

    std::shared_ptr<Box> box_;
    QHash<QString, std::shared_ptr<FileLibraryIndex>> cache_;  // by namespace
    quint64 removals_ = 0;  // removals and sweeps so far: a pull that saw one in flight drops its copy
};

}  // namespace tavro
