/*
 * Wires one simulated device whose relay service, cloud services and controller all work over the
 * same storage, meta store, snapshot and clock. The constructor starts the fake relay server and
 * creates the relay service, while make() adds the controller, which asks the factory lambda for
 * cloud services. Tasks are run to their end inside the helpers, so a test reads as plain
 * sequential code. Storage values that the controller should find at its start have to be set
 * before make().
 */
#pragma once

// One device for the tests of what runs over the backup controller: its relay
// service over the fake relay (or another device's), an iCloud and a Drive
// store in memory, and the controller over them.
#include "player/core/backup/backup_controller.h"
#include "player/core/backup/backup_test_support.h"
#include "player/core/backup/cloud/cloud_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_backup_relay.h"
#include "tests/support/run_task.h"

#include <QDateTime>

namespace tavro::test {

struct ControllerWorld {
    // `relayOrigin`: another device's relay (none: this world's own);
    // `secure`: the platform store under the device's storage (none: `platform`).
    explicit ControllerWorld(std::optional<QString> relayOrigin = std::nullopt,
                             std::shared_ptr<SecureStorage> secure = nullptr)
        : storage(secure ? std::move(secure) : std::shared_ptr<SecureStorage>(platform)) {
        // The server is started even when another relay's origin is given. A failed expectation
        // here marks the test as failed but does not stop the construction.
        EXPECT_TRUE(relayServer.start());
        snapshot->local = {std::make_shared<SettingBackupRecord>(QStringLiteral("setting:theme_preset"), 5, false,
                                                                 QStringLiteral("theme_preset"), QStringLiteral("dusk"))};
        // Both cloud stores are of one class and differ only by this kind; the Drive store keeps
        // its default.
        icloud->storeKind = CloudStoreKind::icloud;
        BackupSyncService::Deps deps;
        deps.storage = storage;
        deps.deviceName = []() -> QCoro::Task<QString> { co_return QStringLiteral("Desk"); };
        deps.nodeId = []() -> std::optional<QString> { return QStringLiteral("node-desk"); };
        deps.meta = meta;
        deps.client = std::make_shared<BackupRelayClient>(relayOrigin.value_or(relayServer.origin()), clock, clock);
        deps.snapshot = snapshot;
        deps.clock = &clock;
        deps.timers = &clock;
        // Returns at once, so a wait asked of the relay service costs a test no time.
        deps.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        relay = BackupSyncService::create(deps);
    }
    ~ControllerWorld() {
        // The controller goes first because it works over the services disposed after it. It is
        // null when a test never called make().
        if (controller) controller->dispose();
        for (auto& service : services) service->dispose();
        relay->dispose();
    }
    std::shared_ptr<BackupController> make(QList<BackupStoreKind> offered = {BackupStoreKind::relay,
                                                                            BackupStoreKind::icloud,
                                                                            BackupStoreKind::gdrive}) {
        BackupController::Deps deps;
        deps.relay = relay;
        deps.storage = storage;
        deps.cloudFactory = [this](BackupStoreKind kind) -> QCoro::Task<std::shared_ptr<CloudBackupService>> {
            // Only the iCloud kind gets the iCloud store; any other kind that reaches this factory
            // gets the Drive one.
            std::shared_ptr<CloudBackend> backend = kind == BackupStoreKind::icloud ? std::static_pointer_cast<CloudBackend>(icloud)
                                                                                   : std::static_pointer_cast<CloudBackend>(drive);
            auto service = co_await buildCloudBackupService(storage, backend, []() -> QCoro::Task<QString> {
                co_return QStringLiteral("Desk");
            }, meta, snapshot, clock, clock);
            // Kept so that a test can reach the service and the destructor can dispose it.
            services.push_back(service);
            co_return service;
        };
        deps.resolveOffered = [offered]() -> QCoro::Task<QList<BackupStoreKind>> { co_return QList(offered); };
        controller = BackupController::create(std::move(deps));
        // The member is already set here, so the destructor disposes the controller even when
        // ready() throws something other than the storage failure caught below.
        try {
            runTask(controller->ready());
        } catch (const SecureStorageException&) {
            // A store that cannot be read fails it; start() goes on without.
        }
        return controller;
    }
    void set(const char* key, const char* value) {
        runTask(storage.write(QString::fromLatin1(key), QString::fromLatin1(value)));
    }
    void enableRelay() { runTask(relay->confirmEnable(relay->prepareEnable())); }

    // Declared first because the relay server below is constructed from it. It starts at the real
    // time of construction.
    FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
    test::FakeBackupRelay relayServer{clock};
    // Must stay declared before `storage`, whose initialiser reads it; members are initialised in
    // this order, whatever order the constructor lists.
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage{platform};
    std::shared_ptr<BackupMetaStore> meta =
        std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    std::shared_ptr<test::RecordingSnapshot> snapshot = std::make_shared<test::RecordingSnapshot>();
    std::shared_ptr<MemoryCloud> icloud = std::make_shared<MemoryCloud>();
    std::shared_ptr<MemoryCloud> drive = std::make_shared<MemoryCloud>();
    std::shared_ptr<BackupSyncService> relay;
    std::vector<std::shared_ptr<CloudBackupService>> services;
    std::shared_ptr<BackupController> controller;
};

}  // namespace tavro::test
