/*
 * Runs the cloud backup service, built through its real builder, against a store held in memory.
 * Each test makes its own ServiceWorld, arranges slots, account state or a scripted failure
 * directly on the cloud, and drives one operation at a time to its end with runTask. The outcome
 * is then read from several places: the slots left in the cloud, the meta store, the service's
 * status and account, and the log of calls. That log is also how tests show that a refusal came
 * before the store was touched.
 */
#include "player/core/backup/cloud/cloud_backup_service.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_test_support.h"
#include "player/core/backup/cloud/cloud_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tavro;
using test::relayFailure;
using test::MemoryCloud;
using test::runTask;

namespace {

// Every record made here has the same id and the same timestamp and differs only in its value, so
// "dusk" on this device and "noon" in another slot are two versions of one setting.
BackupRecordPtr themeRecord(const char* value) {
    return std::make_shared<SettingBackupRecord>(QStringLiteral("setting:theme_preset"), 1'700'000'000'000, false,
                                                 QStringLiteral("theme_preset"), QString::fromLatin1(value));
}

// Leaving movedTo out describes a device still backing up to this store; giving it describes one
// that left for the named store.
BackupPayload slotPayload(const QString& device, QList<BackupRecordPtr> records,
                          std::optional<QString> movedTo = std::nullopt) {
    return BackupPayload{device, QStringLiteral("linux"), 1, std::move(records), std::move(movedTo)};
}

// One device with a setting and a group record, next to a cloud that starts empty. Members are
// initialised before the constructor body runs, so the body can already use them to build the
// service. The service is declared last and so released first, while the clock it was given by
// reference still exists.
struct ServiceWorld {
    ServiceWorld() {
        // The group record is here so that a test can prove it does not reach the cloud; with the
        // setting alone, one record in the slot would prove nothing.
        snapshot->local = {themeRecord("dusk"),
                           std::make_shared<GroupBackupRecord>(QStringLiteral("group"), 1, false,
                                                               QStringLiteral("c2VjcmV0"), QMap<QString, QString>{})};
        service = runTask(buildCloudBackupService(storage, cloud, [] () -> QCoro::Task<QString> {
            co_return QStringLiteral("Desk");
        }, meta, snapshot, clock, clock));
    }
    ~ServiceWorld() { service->dispose(); }
    // Writes straight into the map, so it neither appears in the call log nor uses up a scripted
    // failure. The version is always 1: putting a second payload under the same id would leave the
    // slot's tag as it was, and a listing would show no change.
    void putOther(const QString& slotId, const BackupPayload& payload) {
        cloud->slots[slotId] = MemoryCloud::Slot{payload.encode(), payload.deviceName, 1};
    }
    QString own() const { return service->ownSlotId(); }

    FakeClock clock;
    NativeAuthStorage storage{std::make_shared<InMemorySecureStorage>()};
    std::shared_ptr<MemoryCloud> cloud = std::make_shared<MemoryCloud>();
    std::shared_ptr<BackupMetaStore> meta =
        std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    std::shared_ptr<test::RecordingSnapshot> snapshot = std::make_shared<test::RecordingSnapshot>();
    std::shared_ptr<CloudBackupService> service;
};

}  // namespace

TEST(CloudBackupService, EnablingWritesTheSlotWithoutTheGroupAndTakesThisStoresNames) {
    ServiceWorld w;
    // A name remembered from another store. Enabling has to drop it, which is why the names
    // expected below hold "bb" alone.
    w.meta->setSlotName(QStringLiteral("relay-slot"), QStringLiteral("Old relay device"));
    w.putOther(QStringLiteral("bb"), slotPayload(QStringLiteral("Laptop"), {themeRecord("noon")}));
    runTask(w.service->enable());
    EXPECT_TRUE(w.service->enabled());
    EXPECT_EQ(w.service->account.value(), QStringLiteral("ada@example.com"));
    const BackupPayload own = w.cloud->payloadOf(w.own());
    // Two local records go in and one comes out: the group record is dropped and the setting
    // stays.
    ASSERT_EQ(own.records.size(), 1);
    EXPECT_EQ(own.records[0]->type(), "setting");
    EXPECT_EQ(w.service->slotDeviceNames(), (std::map<QString, QString>{{QStringLiteral("bb"), QStringLiteral("Laptop")}}));
    EXPECT_TRUE(std::holds_alternative<BackupIdle>(w.service->status().value()));
    // The last success is kept per store, under the name toName gives for the memory cloud's
    // default kind.
    EXPECT_TRUE(w.meta->cloudLastSuccessMs(QStringLiteral("gdrive")));
    EXPECT_EQ(w.snapshot->applied.size(), 1);  // the other device's theme, live
    // Enabling is not idempotent: a second call while backup is on is a logic error.
    EXPECT_THROW(runTask(w.service->enable()), std::logic_error);
}

TEST(CloudBackupService, EnablingWithoutAnAccountOrAFailedFirstUploadLeavesItOff) {
    ServiceWorld w;
    w.cloud->state = CloudUnavailable{};
    EXPECT_EQ(relayFailure(w.service->enable()).kind(), BackupRelayError::cloudUnavailable);
    EXPECT_FALSE(w.service->enabled());
    EXPECT_TRUE(std::holds_alternative<BackupOff>(w.service->status().value()));

    w.cloud->state = CloudAvailable{QStringLiteral("ada@example.com")};
    // The failure is used up by the first write that meets it, so the same call further down
    // succeeds without any reset.
    w.cloud->failNext.emplace(QStringLiteral("write"), BackupRelayException(BackupRelayError::quotaFull));
    EXPECT_EQ(relayFailure(w.service->enable()).kind(), BackupRelayError::quotaFull);
    EXPECT_FALSE(w.service->enabled());
    // The account was available when this attempt began, so a failed first upload must clear the
    // label as well as detach the engine.
    EXPECT_FALSE(w.service->account.value());
    EXPECT_TRUE(std::holds_alternative<BackupOff>(w.service->status().value()));
    runTask(w.service->enable());
    EXPECT_TRUE(w.service->enabled());
}

TEST(CloudBackupService, PreviewingARestoreReadsOnlyOtherDevicesThatStayed) {
    ServiceWorld w;
    // With only this device's own slot in the store there is nothing to restore from, and that is
    // reported as notFound, not as an empty preview.
    w.cloud->slots[w.own()] = MemoryCloud::Slot{slotPayload(QStringLiteral("Desk"), {}).encode(), QStringLiteral("Desk"), 1};
    EXPECT_EQ(relayFailure(w.service->previewRestore()).kind(), BackupRelayError::notFound);

    // Bytes that do not decode mark their slot as unreadable; they do not make the whole preview
    // fail.
    w.cloud->slots[QStringLiteral("bad")] = MemoryCloud::Slot{"not gzip", QStringLiteral("Broken"), 1};
    // A slot that names another store is skipped altogether: it shows up neither among the
    // payloads nor among the unreadable slots.
    w.putOther(QStringLiteral("gone"), slotPayload(QStringLiteral("Moved"), {}, QStringLiteral("relay")));
    const CloudRestorePreview onlyBad = runTask(w.service->previewRestore());
    EXPECT_TRUE(onlyBad.payloads.isEmpty());
    EXPECT_EQ(onlyBad.unreadableSlots, QSet<QString>{QStringLiteral("bad")});

    w.putOther(QStringLiteral("cc"), slotPayload(QStringLiteral("Laptop"), {themeRecord("noon")}));
    const CloudRestorePreview preview = runTask(w.service->previewRestore());
    EXPECT_EQ(preview.deviceNames(), QStringList{QStringLiteral("Laptop")});
    EXPECT_EQ(preview.records.size(), 1);

    const ApplyResult result = runTask(w.service->commitRestore(preview));
    EXPECT_EQ(result.settingsApplied, 1);
    EXPECT_TRUE(w.service->enabled());
    EXPECT_EQ(w.service->slotDeviceNames().at(QStringLiteral("cc")), QStringLiteral("Laptop"));
    // Committing turned backup on, so a second commit must be refused. The unchanged call log
    // shows that this happens before any request.
    const QStringList before = w.cloud->calls;
    EXPECT_THROW(runTask(w.service->commitRestore(preview)), BackupAlreadyOnException);
    EXPECT_EQ(w.cloud->calls, before);
}

TEST(CloudBackupService, RemovingThisDeviceIsRefusedBeforeAnyCall) {
    ServiceWorld w;
    runTask(w.service->enable());
    w.putOther(QStringLiteral("bb"), slotPayload(QStringLiteral("Laptop"), {}));
    const QStringList before = w.cloud->calls;
    EXPECT_THROW(runTask(w.service->removeDevice(w.own())), std::invalid_argument);
    EXPECT_EQ(w.cloud->calls, before);
    runTask(w.service->removeDevice(QStringLiteral("bb")));
    EXPECT_FALSE(w.cloud->slots.contains(QStringLiteral("bb")));
}

TEST(CloudBackupService, SwitchingAwayLeavesOnlyTheMovedSlotAndKeepsSharedBookkeeping) {
    ServiceWorld w;
    w.putOther(QStringLiteral("bb"), slotPayload(QStringLiteral("Laptop"), {}));
    runTask(w.service->enable());
    // The second argument asks for the old backups to be deleted, so the laptop's slot goes too.
    // What remains is this device's slot, empty of records and naming the store it moved to.
    runTask(w.service->switchAway(QStringLiteral("relay"), true));
    EXPECT_FALSE(w.service->enabled());
    ASSERT_EQ(w.cloud->slots.size(), 1u);
    EXPECT_EQ(w.cloud->payloadOf(w.own()).movedTo, QStringLiteral("relay"));
    EXPECT_TRUE(w.cloud->payloadOf(w.own()).records.isEmpty());
    // The laptop's name survives although its slot is gone, because names are shared between
    // stores; the cursor belongs to this store alone and is cleared.
    EXPECT_EQ(w.service->slotDeviceNames().size(), 1u);
    EXPECT_FALSE(w.meta->cloudCursor(QStringLiteral("gdrive")));
    EXPECT_THROW(runTask(w.service->switchAway(QStringLiteral("relay"), false)), std::logic_error);
}

TEST(CloudBackupService, ASignedOutStoreHaltsUntilReconnected) {
    ServiceWorld w;
    runTask(w.service->enable());
    // Both settings are needed: the state answers availability checks, while the scripted failure
    // is what makes the remove call itself fail.
    w.cloud->state = CloudSignedOut{};
    w.cloud->failNext.emplace(QStringLiteral("remove"), BackupRelayException(BackupRelayError::signedOut));
    EXPECT_EQ(relayFailure(w.service->removeDevice(QStringLiteral("bb"))).kind(), BackupRelayError::signedOut);
    // Lets events that are still queued run before the status is read.
    QCoreApplication::processEvents();
    ASSERT_TRUE(std::holds_alternative<BackupError>(w.service->status().value()));
    EXPECT_EQ(std::get<BackupError>(w.service->status().value()).kind, BackupRelayError::signedOut);
    EXPECT_TRUE(w.service->engine().halted());

    // A reconnect that finds the store still signed out must leave the engine halted.
    EXPECT_EQ(relayFailure(w.service->reconnect()).kind(), BackupRelayError::signedOut);
    EXPECT_TRUE(w.service->engine().halted());
    // Reconnecting under a different account is accepted, and the label follows it.
    w.cloud->state = CloudAvailable{QStringLiteral("grace@example.com")};
    runTask(w.service->reconnect());
    EXPECT_FALSE(w.service->engine().halted());
    EXPECT_EQ(w.service->account.value(), QStringLiteral("grace@example.com"));

    runTask(w.service->disable());
    EXPECT_TRUE(w.cloud->signedOut);
    EXPECT_FALSE(w.service->enabled());
}
