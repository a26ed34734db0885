#pragma once

// iCloud as a backup store, through the host's channels "tavro/cloudkit"
// (calls) and "tavro/cloudkit/changes" (events: "push" for a silent push the
// host waits to have completed, "account" when the iCloud account changed).
// The listing keeps the last change token and the slot table in the meta
// store, so each listing fetches only what changed. A host without the
// handler (every build without iCloud) makes the store unavailable.
#include "player/core/backup/backup_meta_store.h"
#include "player/core/backup/cloud/cloud_backend.h"
#include "player/foundation/channels/event_channel.h"
#include "player/foundation/channels/method_channel.h"

namespace tavro {

class CloudKitBackend : public CloudBackend, public std::enable_shared_from_this<CloudKitBackend> {
public:
    static inline const QString channelName = QStringLiteral("tavro/cloudkit");
    static inline const QString changesChannelName = QStringLiteral("tavro/cloudkit/changes");

    CloudKitBackend(ChannelEnd& end, std::shared_ptr<BackupMetaStore> meta);
    ~CloudKitBackend() override;

    // Whether the host offers iCloud; any failure, no handler included, is no.
    static QCoro::Task<bool> isEnabled(ChannelEnd& end);

    CloudStoreKind kind() const override { return CloudStoreKind::icloud; }
    QCoro::Task<CloudAvailability> availability() override;
    QCoro::Task<std::optional<CloudListing>> list(std::optional<QString> cursor) override;
    QCoro::Task<QByteArray> readBytes(QString slotId) override;
    QCoro::Task<void> writeBytes(QString slotId, QByteArray bytes, QString deviceName, QString platform) override;
    QCoro::Task<void> remove(QString slotId) override;
    QCoro::Task<void> signOut() override;
    std::shared_ptr<void> subscribeChanges(std::function<void()> onChange) override;
    // Sends one completion for the push waiting, if any; failures are dropped.
    QCoro::Task<void> completePush(QString result) override;

    bool subscribed() const { return subscribed_; }
    bool pushPending() const { return pushPending_; }

    // The failure a channel error code maps to.
    static BackupRelayException errorFor(const MethodError& error);

private:
    struct Events;
    QCoro::Task<void> requireAccount();
    QCoro::Task<void> subscribeOnce();
    void forgetZone();
    void deliverChange(const ChannelValue& event);

    MethodChannel channel_;
    ChannelEnd* end_;
    std::shared_ptr<BackupMetaStore> meta_;
    bool subscribed_ = false;
    bool pushPending_ = false;
    std::shared_ptr<EventChannel> events_;
    std::shared_ptr<Events> listeners_;
};

}  // namespace tavro
