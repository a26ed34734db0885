#pragma once

// The borrowed copies of other devices' file indexes, over the box
// "peer_files_index":
//   "account/<local id>"        what the lender announced
//   "meta/<local id>"           {"gen": <generation in use>, "revision": <pulled revision>}
//   "<local id>@<gen>/..."      that generation's index records
// A pull writes a new generation beside the one in use and switches by
// writing the meta entry last, so an interrupted pull leaves the old copy
// readable; its leftovers go with the next replace or the sweep at start.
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
    // Deletes the account's records of every generation but `keep`.
    void dropGenerationsBut(const QString& localId, qint64 keep);

    std::shared_ptr<Box> box_;
    QHash<QString, std::shared_ptr<FileLibraryIndex>> cache_;  // by namespace
};

}  // namespace tavro
