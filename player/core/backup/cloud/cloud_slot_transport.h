#pragma once

// A cloud store as the sync engine's slot transport. Cloud slots hold the
// plain payload bytes (gzip of JSON, not sealed), so the peer group record,
// which carries the group secret, is dropped from this device's slot before
// every write.
#include "player/core/backup/cloud/cloud_backend.h"

namespace tavro {

inline constexpr qsizetype kMaxCloudSlotBytes = 4 * 1024 * 1024;

class CloudSlotTransport : public SlotTransport {
public:
    CloudSlotTransport(std::shared_ptr<CloudBackend> backend, QString ownSlotId);

    QString ownSlotId() const override { return ownSlotId_; }
    std::shared_ptr<void> subscribeChanges(std::function<void()> onChange) override;
    QCoro::Task<std::optional<SlotListing>> list(std::optional<QString> cursor) override;
    // A slot over 4 MiB is refused unread: a format error, never decoded.
    QCoro::Task<BackupPayload> read(SlotInfo slot) override;
    // Kind tooLarge, before any call to the store, when the encoded payload
    // is over 4 MiB.
    QCoro::Task<void> writeOwn(BackupPayload payload) override;
    QCoro::Task<void> completePush(QString fetchResult) override;
    QCoro::Task<void> remove(QString slotId);

    CloudBackend& backend() { return *backend_; }

private:
    std::shared_ptr<CloudBackend> backend_;
    QString ownSlotId_;
};

}  // namespace tavro
