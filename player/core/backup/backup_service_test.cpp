// Three devices in one process, each with its own secure storage, meta store
// and settings, sharing the fake relay.
#include "player/core/backup/backup_snapshot.h"
#include "player/core/backup/backup_sync_service.h"
#include "player/core/backup/backup_test_support.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/settings/settings_service.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_backup_relay.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tavro {
namespace {

using test::relayFailure;
using test::runTask;

// Runs the whole backup service on three devices that share nothing but a fake relay and a fake
// clock, through enabling, restoring, pairing, removal, moving away and choosing a vault. Each
// device feeds its snapshot from its own settings and account list through callbacks and writes
// restored data back the same way. What one device changes on the relay reaches another when that
// one polls, so the tests call pollOnce before they look at what a device has learned. Pairing has
// no channel of its own here: the test carries the keys and the vault id between the services by
// hand.
SourceAccountRecord jellyfin(const QString& id) {
    ProviderAccount account{id, SourceKind::jellyfin, "Home", "source/" + id, "p1", false};
    SourceServer server;
    server.id = "s1";
    server.accountId = id;
    server.profileId = "p1";
    server.name = "Server";
    return SourceAccountRecord(account, 1, {SourceProfile{"p1", id, "Me", true, false}}, {server});
}

// The callbacks given to the service hold `this`, so a Device must stay at one address for its
// whole life; the fixture keeps each behind a unique_ptr for that reason.
struct Device {
    QString name;
    // Shared with the other devices and the relay, and must outlive this device.
    FakeClock& clock;
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    // Wraps `platform`, which stays reachable so that tests can see what was really stored. The
    // declaration order matters here and for `meta` below, as each is initialized from the member
    // above it.
    NativeAuthStorage storage{platform};
    std::shared_ptr<InMemoryBackupMetaStorage> metaStorage = std::make_shared<InMemoryBackupMetaStorage>();
    std::shared_ptr<BackupMetaStore> meta = std::make_shared<BackupMetaStore>(metaStorage);
    // Stands in for the device's account registry: the snapshot reads it through loadAccounts and
    // a restore appends to it through putAccount.
    std::vector<SourceAccountRecord> accounts;
    // How many of the coming putAccount calls fail before they work again.
    int failPuts = 0;
    std::shared_ptr<BackupSyncService> service;

    Device(QString deviceName, FakeClock& fakeClock, const QString& origin) : name(std::move(deviceName)), clock(fakeClock) {
        BackupSnapshotDeps deps;
        deps.peerSync = std::make_shared<InMemoryPeerSyncStore>();
        deps.storage = storage;
        deps.meta = meta;
        deps.settings = std::make_shared<SettingsService>(storage);
        // Hands out a copy, so a later push_back cannot disturb a list the snapshot is still
        // working through.
        deps.loadAccounts = [this]() -> QCoro::Task<std::vector<SourceAccountRecord>> {
            co_return std::vector<SourceAccountRecord>(accounts);
        };
        // Throws before it stores anything, so a failed put leaves no account behind. It appends
        // without looking for an existing id, so an account restored twice would show up in the
        // size of `accounts`.
        deps.putAccount = [this](SourceAccountRecord record) -> QCoro::Task<void> {
            if (failPuts > 0) {
                --failPuts;
                throw std::runtime_error("registry busy");
            }
            accounts.push_back(record);
            co_return;
        };
        // Languages and library roots play no part in these tests: reads find nothing and writes
        // are dropped.
        deps.loadLanguages = []() -> QCoro::Task<std::optional<QStringList>> { co_return std::nullopt; };
        deps.saveLanguages = [](QStringList) -> QCoro::Task<void> { co_return; };
        deps.readRoots = [](QString) -> QCoro::Task<QList<LibraryRoot>> { co_return QList<LibraryRoot>(); };
        deps.writeRoots = [](QString, QList<LibraryRoot>) -> QCoro::Task<void> { co_return; };
        BackupSyncService::Deps service;
        service.storage = storage;
        // The name is copied into the callback, so neither this one nor nodeId depends on the
        // Device.
        service.deviceName = [n = name]() -> QCoro::Task<QString> { co_return QString(n); };
        // The pairing tests use this form as the peer's node id: "Laptop" becomes "node-Laptop".
        service.nodeId = [n = name]() -> std::optional<QString> { return "node-" + n; };
        service.meta = meta;
        // The same fake clock is passed twice, once to tell the time and once as the timer factory
        // for request timeouts.
        service.client = std::make_shared<BackupRelayClient>(origin, clock, clock);
        service.snapshot = std::make_shared<LocalBackupSnapshot>(deps);
        service.clock = &clock;
        service.timers = &clock;
        // Finishes at once, so a wait between retries takes no real time.
        service.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        // The local `service` above holds the dependencies and hides the member of that name,
        // hence the explicit `this->`.
        this->service = BackupSyncService::create(service);
    }
    // Runs before any member is destroyed, so the service is stopped while the accounts and
    // storage its callbacks use still exist.
    ~Device() { service->dispose(); }

    // Writes through NativeAuthStorage as the app would, whereas get() looks straight into the
    // platform storage beneath it.
    void set(const QString& key, const QString& value) { runTask(storage.write(key, value)); }
    std::optional<QString> get(const QString& key) {
        const auto it = platform->values().find(key);
        return it == platform->values().end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Everything this device keeps outside secure storage.
    QString metaText() const {
        // Keys and values both go into the text, so a search for a secret finds it in either.
        QString all;
        for (const QString& key : metaStorage->keys()) all += key + "=" + metaStorage->get(key).value_or("") + "\n";
        return all;
    }
};

struct ServiceFixture : ::testing::Test {
    // Relay and devices read the same clock, so the time in a signed request agrees with the
    // relay's. It is declared first and so outlives all that refer to it.
    FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
    test::FakeBackupRelay relay{clock};
    std::unique_ptr<Device> a, b, c;
    // The relay must be running before its origin is handed to the devices. All three start with
    // backup off.
    void SetUp() override {
        ASSERT_TRUE(relay.start());
        a = std::make_unique<Device>("Desk", clock, relay.origin());
        b = std::make_unique<Device>("Laptop", clock, relay.origin());
        c = std::make_unique<Device>("Spare", clock, relay.origin());
    }
};

using BackupServiceTest = ServiceFixture;

TEST_F(BackupServiceTest, EnableThenRestoreFromTheKeyAloneAndRegenerate) {
    // Opened before the first service call, so the search for secrets at the end covers the log of
    // the whole flow.
    test::LogCapture log;
    a->set("theme_preset", "dusk");
    a->accounts.push_back(jellyfin("jf1"));
    a->set("source/jf1/account_token", "tok-secret-1");
    // prepareEnable gives out the recovery key to be shown, and confirmEnable takes the same key
    // back to turn backup on.
    const RecoveryKey key = a->service->prepareEnable();
    runTask(a->service->confirmEnable(key));
    ASSERT_TRUE(a->service->enabled());
    EXPECT_TRUE(std::holds_alternative<BackupIdle>(a->service->status().value()));
    EXPECT_EQ(a->service->recoveryKeyText(), key.display());
    EXPECT_EQ(a->service->members.value().size(), 1);
    ASSERT_EQ(relay.vaults().size(), 1);
    // Enabling also writes this device's first slot, so a restore has something to read from the
    // start.
    EXPECT_EQ(relay.vaults().first().slots.size(), 1);
    try {
        runTask(a->service->confirmEnable(RecoveryKey::generate()));
        ADD_FAILURE() << "enabled twice";
    } catch (const BackupAlreadyOnException& e) {
        EXPECT_STREQ(e.what(), "backup is already on");
    }
    EXPECT_EQ(relay.vaults().size(), 1);

    // Another device with only the key: reads, restores, joins.
    const RestorePreview preview = runTask(c->service->previewRestore(key.display().toLower()));
    // The key was passed in lower case above, so a key typed that way must be read like the
    // displayed one.
    EXPECT_EQ(preview.deviceNames(), QStringList{"Desk"});
    // Committing applies the records and secrets, joins the vault as a new member and writes C's
    // own slot, which makes the two slots counted below.
    const ApplyResult result = runTask(c->service->commitRestore(preview));
    EXPECT_EQ(result.accountsAdded, 1);
    // A lower bound, since the snapshot may carry more settings than the theme this test set.
    EXPECT_GE(result.settingsApplied, 1);
    EXPECT_EQ(c->get("theme_preset"), "dusk");
    EXPECT_EQ(c->get("source/jf1/account_token"), "tok-secret-1");
    EXPECT_TRUE(c->service->enabled());
    EXPECT_THROW(runTask(c->service->commitRestore(preview)), BackupAlreadyOnException);
    EXPECT_EQ(relay.vaults().first().slots.size(), 2);

    // A new recovery key: the old one finds nothing, the new one the vault,
    // and the device still showing the old one learns it no longer matches.
    const RecoveryKey fresh = runTask(a->service->regenerateRecoveryKey());
    // Stays set until the user confirms having saved the new key.
    EXPECT_TRUE(a->service->unsavedRecoveryKey.value());
    runTask(a->service->acknowledgeNewRecoveryKey());
    EXPECT_FALSE(a->service->unsavedRecoveryKey.value());
    EXPECT_EQ(relayFailure(c->service->previewRestore(key.display())).kind(), BackupRelayError::notFound);
    EXPECT_TRUE(c->service->enabled());  // a failed preview is not about this device's vault
    EXPECT_EQ(runTask(b->service->previewRestore(fresh.display())).vaultId, preview.vaultId);
    // C still keeps the old key's text. Nobody tells it of the change, so it finds the mismatch
    // when it polls.
    runTask(c->service->engine().pollOnce(false));
    EXPECT_TRUE(c->service->keyMismatch.value());

    // No token, key or seed text anywhere but secure storage.
    for (Device* device : {a.get(), c.get()}) {
        const QString meta = device->metaText();
        EXPECT_FALSE(meta.contains("tok-secret-1")) << device->name.toStdString();
        // The first 14 characters are enough to search for, and they also catch a key that was
        // written out cut short.
        EXPECT_FALSE(meta.contains(key.display().left(14))) << device->name.toStdString();
    }
    const QString lines = log.joined();
    EXPECT_FALSE(lines.contains("tok-secret-1"));
    EXPECT_FALSE(lines.contains(key.display().left(14)));
    EXPECT_FALSE(lines.contains(fresh.display().left(14)));
    // The signer seed is read back from secure storage, where it belongs, to make sure the same
    // text never got into the log.
    const Json identity = parseJson(a->get("backup/identity")->toStdString());
    EXPECT_FALSE(lines.contains(QString::fromStdString(identity["signerSeed"].get<std::string>())));
}

TEST_F(BackupServiceTest, PairedDevicesJoinAndRemovedOnesEndRemoved) {
    runTask(a->service->confirmEnable(a->service->prepareEnable()));
    const QString vault = a->service->state()->vaultId;
    // B has no vault yet; pairKeys gives the public signer and box keys that A needs to add it.
    const auto keys = runTask(b->service->pairKeys());
    ASSERT_TRUE(keys);
    relay.server().clearRequests();
    // A box key of 31 bytes instead of 32 is refused on the device: the answer is none and the
    // relay is never asked.
    EXPECT_FALSE(runTask(a->service->addMemberForPair(keys->signer, backupB64(QByteArray(31, 'x')),
                                                      clock.nowMs() + 10000, "node-Laptop")));
    EXPECT_TRUE(relay.server().requests().isEmpty());
    EXPECT_EQ(runTask(a->service->addMemberForPair(keys->signer, keys->box, clock.nowMs() + 10000, "node-Laptop")), vault);
    // The slot id follows from the signer key, so A can record which slot belongs to the paired
    // node without waiting for B to write. A later revocation finds the slot through this entry.
    EXPECT_EQ(a->meta->nodeToSlot().at("node-Laptop"), VaultCrypto::slotIdFor(backupUnb64(keys->signer)));
    // Asked again: already a member, no second update.
    const int updates = relay.server().count("/backup/v1/vaults/" + vault.toLatin1() + "/members");
    EXPECT_EQ(runTask(a->service->addMemberForPair(keys->signer, keys->box, clock.nowMs() + 10000, "node-Laptop")), vault);
    EXPECT_EQ(relay.server().count("/backup/v1/vaults/" + vault.toLatin1() + "/members"), updates);

    // Works because A has already made B a member; B can then open the vault key from the envelope
    // sealed to it.
    runTask(b->service->adoptVault(vault));
    ASSERT_TRUE(b->service->enabled());
    EXPECT_TRUE(b->meta->joinedNoticePending());
    runTask(b->service->adoptVault(vault));  // the same vault: nothing
    EXPECT_FALSE(b->service->vaultChoice.value());
    // B already has a vault, so a different id does not move it. The offer is held as a pair, the
    // current vault first and the offered one second.
    runTask(b->service->adoptVault("ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ(b->service->vaultChoice.value(), (VaultChoice{vault, "ffffffffffffffffffffffffffffffff"}));

    // A polls to get its member list up to date with B in it. This device is expected first, which
    // the indexes below rely on.
    runTask(a->service->engine().pollOnce(false));
    ASSERT_EQ(a->service->members.value().size(), 2);
    EXPECT_TRUE(a->service->members.value()[0].isThisDevice);
    const QString bSlot = a->service->members.value()[1].slotId;
    // A device cannot drop itself this way; leaving goes through disable().
    EXPECT_THROW(runTask(a->service->removeMember(a->service->members.value()[0].slotId)), std::logic_error);
    runTask(a->service->removeMember(bSlot));
    EXPECT_EQ(a->service->members.value().size(), 1);

    // B learns on its next poll that it is out.
    const std::function<QCoro::Task<void>()> poll = [&]() { return b->service->engine().pollOnce(false); };
    // Run through background(), the poll's failure ends up in the service's status instead of
    // being thrown at the caller. B's stored vault state and member list are cleared with it.
    runTask(b->service->engine().background(poll));
    EXPECT_EQ(b->service->status().value(), BackupStatus(BackupRemoved{}));
    EXPECT_FALSE(b->service->enabled());
    EXPECT_FALSE(b->get("backup/vault"));
    EXPECT_TRUE(b->service->members.value().isEmpty());
}

TEST_F(BackupServiceTest, ARestoreCommittedAgainAddsTheDeviceOnce) {
    a->accounts.push_back(jellyfin("jf1"));
    const RecoveryKey key = a->service->prepareEnable();
    runTask(a->service->confirmEnable(key));
    const RestorePreview preview = runTask(c->service->previewRestore(key.display()));
    // Makes the first account put fail, which comes after C was added to the vault but before its
    // backup is on. One members request has been sent by then.
    c->failPuts = 1;
    EXPECT_THROW(runTask(c->service->commitRestore(preview)), std::runtime_error);
    EXPECT_FALSE(c->service->enabled());
    const QByteArray members = "/backup/v1/vaults/" + preview.vaultId.toLatin1() + "/members";
    EXPECT_EQ(relay.server().count(members), 1);
    // The same preview is used again. C is already a member, so no second members request goes
    // out, and the account is stored once since the failed put kept nothing.
    runTask(c->service->commitRestore(preview));
    EXPECT_TRUE(c->service->enabled());
    EXPECT_EQ(relay.server().count(members), 1);
    EXPECT_EQ(c->accounts.size(), 1u);
}

TEST_F(BackupServiceTest, AVaultThatWentEndsInRemovedAndDisableLeavesCleanly) {
    runTask(a->service->confirmEnable(a->service->prepareEnable()));
    const QString vault = a->service->state()->vaultId;
    // The key text is dereferenced, so this relies on A being enabled.
    runTask(c->service->commitRestore(runTask(c->service->previewRestore(*a->service->recoveryKeyText()))));
    // With another member left, A leaving rotates itself out.
    runTask(a->service->disable());
    EXPECT_EQ(a->service->status().value(), BackupStatus(BackupOff{}));
    EXPECT_FALSE(a->get("backup/vault"));
    // Asserted first, as looking up a missing vault with [] would give an empty entry and a
    // misleading epoch. The epoch goes from 1 to 2 because leaving is a rotation that removes A's
    // own slot, while C keeps the vault.
    ASSERT_TRUE(relay.vaults().contains(vault));
    EXPECT_EQ(relay.vaults()[vault].epoch, 2);
    // As the last member, C deletes the vault; then a poll by anyone left
    // behind finds it gone.
    runTask(c->service->deleteBackup());
    EXPECT_FALSE(relay.vaults().contains(vault));
    runTask(a->service->disable());  // off already: nothing to do
    EXPECT_EQ(a->service->status().value(), BackupStatus(BackupOff{}));
}

TEST_F(BackupServiceTest, MovingAwayLeavesAMarkAndADormantVaultComesBack) {
    runTask(a->service->confirmEnable(a->service->prepareEnable()));
    runTask(c->service->commitRestore(runTask(c->service->previewRestore(*a->service->recoveryKeyText()))));
    // Dormant differs from disabled: the status is off in both cases, but here the stored vault
    // state stays and A remains a member, so it can come back without the recovery key.
    runTask(a->service->switchAway(BackupStoreKind::gdrive, false));
    EXPECT_TRUE(a->service->dormant());
    EXPECT_FALSE(a->service->enabled());
    EXPECT_EQ(a->service->status().value(), BackupStatus(BackupOff{}));
    EXPECT_TRUE(a->get("backup/vault"));  // kept for coming back

    // Another member sees the move and applies nothing from that slot.
    runTask(c->service->engine().pollOnce(false));
    // The mark sits in A's slot on the relay. C's poll maps that slot to the name of the store A
    // moved to.
    ASSERT_EQ(c->service->engine().movedSlots.value().size(), 1u);
    EXPECT_EQ(c->service->engine().movedSlots.value().begin()->second, "gdrive");

    runTask(a->service->start());  // dormant: stays off
    EXPECT_FALSE(a->service->enabled());
    // start() leaves a dormant vault alone; coming back takes this explicit call, which picks up
    // the kept state.
    runTask(a->service->resumeDormant());
    EXPECT_TRUE(a->service->enabled());
    EXPECT_FALSE(a->service->dormant());

    // A stored state that does not read: logged by type, error, kept.
    test::LogCapture log;
    // Sound JSON of the right version, but its epoch is 2 and its keys are empty, so it breaks the
    // rule that the current epoch's key must be present.
    b->set("backup/vault", R"({"v":1,"vaultId":"x","epoch":2,"keys":{},"recoveryKey":null,"ownSeq":0,"lastSuccessMs":null,"manifestEtag":null})");
    runTask(b->service->start());
    EXPECT_EQ(b->service->status().value(), BackupStatus(BackupError{BackupRelayError::server, std::nullopt}));
    EXPECT_TRUE(log.joined().contains("[Backup] Could not load the backup state: BackupFormatError"));
    // A state that fails to load is not erased, since it may hold the last copy of this device's
    // vault keys.
    EXPECT_TRUE(b->get("backup/vault"));
}

TEST_F(BackupServiceTest, AnOfferedVaultIsChosenOrLeftAndRevokedPeersWaitForRemoval) {
    runTask(a->service->confirmEnable(a->service->prepareEnable()));
    // B gets a vault of its own, so A's vault can later be offered to it but not simply adopted.
    runTask(b->service->confirmEnable(b->service->prepareEnable()));
    const QString aVault = a->service->state()->vaultId;
    const QString bVault = b->service->state()->vaultId;
    const auto keys = runTask(b->service->pairKeys());
    // A adds B to its vault while B is still in another one. Being a member of both changes
    // nothing for B until it chooses.
    ASSERT_EQ(runTask(a->service->addMemberForPair(keys->signer, keys->box, clock.nowMs() + 10000, "node-Laptop")), aVault);
    runTask(b->service->adoptVault(aVault));
    ASSERT_TRUE(b->service->vaultChoice.value());
    // True takes the offered vault: B moves to A's and leaves its own, which goes from the relay
    // with its last member.
    runTask(b->service->resolveVaultChoice(true));
    EXPECT_EQ(b->service->state()->vaultId, aVault);
    EXPECT_FALSE(b->service->vaultChoice.value());
    EXPECT_FALSE(relay.vaults().contains(bVault));  // B was its last member

    // A revoked peer is listed for removal once its slot is known, and goes
    // from the list when removed.
    runTask(a->service->engine().pollOnce(false));
    // The revoked node is found through the node-to-slot entry made when the pair was added.
    // Revoking removes nobody from the vault; it just lists the slot until removeMember is called.
    a->service->notePeerRevoked("node-Laptop", std::optional<QString>("Laptop"));
    ASSERT_EQ(a->service->pendingRemovals.value().size(), 1);
    const QString bSlot = a->service->pendingRemovals.value()[0].slotId;
    a->service->notePeerRevoked("node-Desk-unknown", std::nullopt);
    EXPECT_EQ(a->service->pendingRemovals.value().size(), 1);  // no slot known: kept, not listed
    // Removing the member also settles the revocation, so the same slot is not offered for removal
    // again.
    runTask(a->service->removeMember(bSlot));
    EXPECT_TRUE(a->service->pendingRemovals.value().isEmpty());
}

}  // namespace
}  // namespace tavro
