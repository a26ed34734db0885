#pragma once

// The configuration backup as the application drives it. A device backs up
// to one store at a time, or to none: the relay vault, iCloud or Google
// Drive. The controller offers the stores this device can use, remembers the
// active one in secure storage ("backup/store"), starts it at launch, passes
// polls, flushes and local changes to it, switches stores with a rollback
// when a step fails, keeps a hint that a paired device backs up to a cloud
// store ("backup/storeHint"), and answers the pairing hooks.
//
// Default-constructed it is the inert controller a container has until the
// application installs the real one (applicationServices).
#include "player/core/backup/backup_pairing_hooks.h"
#include "player/core/backup/backup_sync_service.h"
#include "player/core/backup/cloud/cloud_backup_service.h"
#include "player/core/backup/cloud/google_auth.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <map>
#include <memory>

namespace tavro {

// A paired device's cloud store (never the relay) and its account.
struct CloudStoreHint {
    BackupStoreKind store = BackupStoreKind::icloud;
    std::optional<QString> account;
    Json toJson() const;
    // None unless the value names a cloud store.
    static std::optional<CloudStoreHint> fromJson(const Json& value);
    friend bool operator==(const CloudStoreHint&, const CloudStoreHint&) = default;
};

class BackupController : public std::enable_shared_from_this<BackupController> {
public:
    struct Deps {
        std::shared_ptr<BackupSyncService> relay;
        NativeAuthStorage storage = getAuthStorage();
        // Builds the service of a cloud kind (its failure: the kind is not offered).
        std::function<QCoro::Task<std::shared_ptr<CloudBackupService>>(BackupStoreKind)> cloudFactory;
        std::function<QCoro::Task<QList<BackupStoreKind>>()> resolveOffered;
        std::shared_ptr<GoogleAuth> google;
        QList<BackupStoreKind> initialOffered{BackupStoreKind::relay};
    };

    static constexpr const char* kStoreKey = "backup/store";
    static constexpr const char* kHintKey = "backup/storeHint";

    // The inert controller.
    BackupController() = default;
    // The real one; its initialisation starts at once.
    static std::shared_ptr<BackupController> create(Deps deps);
    virtual ~BackupController() = default;

    Listenable<QList<BackupStoreKind>> offered;
    Listenable<std::optional<BackupStoreKind>> active;
    Listenable<std::optional<CloudStoreHint>> hint;

    // Completes when initialisation has ended; rethrows its failure.
    QCoro::Task<void> ready();
    // Starts the active store's service (once, at launch).
    virtual QCoro::Task<void> start();
    virtual QCoro::Task<void> poll();
    virtual QCoro::Task<void> flush();
    virtual void markDirty();

    std::shared_ptr<BackupSyncService> relay() const { return deps_.relay; }
    // The Google sign-in this build uses; none without a Google client.
    std::shared_ptr<GoogleAuth> google() const { return deps_.google; }
    // The service of an offered cloud kind; a logic_error otherwise.
    std::shared_ptr<CloudBackupService> cloud(BackupStoreKind kind) const;
    QCoro::Task<void> enableCloud(BackupStoreKind kind);
    QCoro::Task<void> switchTo(BackupStoreKind kind, bool deleteOld, std::optional<RecoveryKey> relayKey = std::nullopt);
    void acknowledgeHint();
    QCoro::Task<void> noteStoreHint(QString store, std::optional<QString> account);
    QCoro::Task<std::optional<BackupCloudStore>> cloudStoreForPair();
    QCoro::Task<std::optional<BackupPairKeys>> pairKeys();
    void dispose();

private:
    explicit BackupController(Deps deps);
    QCoro::Task<void> initialise();
    void follow(BackupStoreKind kind, const BackupStatus& status);
    bool serviceEnabled(BackupStoreKind kind) const;
    void saveActive(QString value);
    QCoro::Task<void> setActive(BackupStoreKind kind);
    QCoro::Task<void> startService(BackupStoreKind kind);
    QCoro::Task<void> turnOn(BackupStoreKind kind, std::optional<RecoveryKey> relayKey);
    QCoro::Task<void> rollBack(BackupStoreKind kind);

    Deps deps_;
    bool real_ = false;
    std::map<BackupStoreKind, std::shared_ptr<CloudBackupService>> clouds_;
    std::vector<std::shared_ptr<void>> listeners_;
    Completer readyDone_;
    std::exception_ptr readyError_;
    int switching_ = 0;
    bool following_ = false;
    bool disposed_ = false;
};

// Resolves the stores this device can offer: the relay, iCloud when the
// host enables it, Google Drive when there is a Google sign-in.
QCoro::Task<QList<BackupStoreKind>> resolveOfferedStores(bool googleSignIn, std::function<QCoro::Task<bool>()> iCloudEnabled);

// Pairing hooks that read the controller when they are called.
std::shared_ptr<BackupPairingHooks> backupPairingHooksFor(std::function<std::shared_ptr<BackupController>()> controller);

extern const Provider<std::shared_ptr<BackupController>> backupControllerProvider;

// Writes the recovery key's display text and a line feed to `path`, readable
// by its owner only; replaces the file whole or not at all.
void saveRecoveryKeyFile(const RecoveryKey& key, const QString& path);

}  // namespace tavro
