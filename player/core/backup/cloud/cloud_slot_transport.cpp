/*
 * Connects the sync engine's slot operations to a cloud backend. Listings pass through with a note
 * of whether this device's slot is absent, and payloads are encoded on the way out and decoded on
 * the way in, under one size limit for both directions. Change subscriptions, push completion and
 * removal are handed to the backend as they are.
 */
#include "player/core/backup/cloud/cloud_slot_transport.h"

#include "player/core/backup/backup_failure.h"

namespace tavro {

QString toName(CloudStoreKind kind) {
    return kind == CloudStoreKind::icloud ? QStringLiteral("icloud") : QStringLiteral("gdrive");
}

CloudSlotTransport::CloudSlotTransport(std::shared_ptr<CloudBackend> backend, QString ownSlotId)
    : backend_(std::move(backend)), ownSlotId_(std::move(ownSlotId)) {}

std::shared_ptr<void> CloudSlotTransport::subscribeChanges(std::function<void()> onChange) {
    return backend_->subscribeChanges(std::move(onChange));
}

QCoro::Task<std::optional<SlotListing>> CloudSlotTransport::list(std::optional<QString> cursor) {
    auto backend = backend_;
    const auto listing = co_await backend->list(std::move(cursor));
    // No listing means nothing changed since the cursor, which is different from an empty listing,
    // where the store holds no slots and ownMissing becomes true.
    if (!listing) co_return std::nullopt;
    SlotListing out;
    out.cursor = listing->token;
    out.slots = listing->slots;
    out.ownMissing = std::none_of(out.slots.begin(), out.slots.end(),
                                  [&](const SlotInfo& slot) { return slot.slotId == ownSlotId_; });
    co_return out;
}

QCoro::Task<BackupPayload> CloudSlotTransport::read(SlotInfo slot) {
    // The coroutine keeps its own reference, so the backend stays alive while the call is
    // suspended even if this transport is released.
    auto backend = backend_;
    const QByteArray bytes = co_await backend->readBytes(slot.slotId);
    // A slot of exactly 4 MiB, 4194304 bytes, still passes; one byte more is refused.
    if (bytes.size() > kMaxCloudSlotBytes) throw BackupFormatError("backup slot is larger than 4 MiB");
    co_return BackupPayload::decode(bytes);
}

QCoro::Task<void> CloudSlotTransport::writeOwn(BackupPayload payload) {
    auto backend = backend_;
    // The payload is copied field by field, so a field added to BackupPayload reaches the cloud
    // only once it is copied here as well.
    BackupPayload plain;
    plain.deviceName = payload.deviceName;
    plain.platform = payload.platform;
    plain.createdAt = payload.createdAt;
    plain.movedTo = payload.movedTo;
    plain.records = withoutGroupRecords(payload.records);
    QByteArray bytes = plain.encode();
    // The limit applies to the encoded bytes, after the group records are gone, so those never
    // count towards it.
    if (bytes.size() > kMaxCloudSlotBytes) throw BackupRelayException(BackupRelayError::tooLarge);
    const QString slotId = ownSlotId_;
    const QString deviceName = plain.deviceName;
    const QString platform = plain.platform;
    co_await backend->writeBytes(slotId, std::move(bytes), deviceName, platform);
}

QCoro::Task<void> CloudSlotTransport::completePush(QString fetchResult) {
    auto backend = backend_;
    co_await backend->completePush(std::move(fetchResult));
}

QCoro::Task<void> CloudSlotTransport::remove(QString slotId) {
    auto backend = backend_;
    co_await backend->remove(std::move(slotId));
}

}  // namespace tavro
