// Devices in one process against the fake relay: vault operations, the relay
// slot transport and the sync engine over it.
#include "player/core/backup/backup_failure.h"
#include "player/core/backup/relay_slot_transport.h"
#include "player/foundation/gzip/gzip.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_backup_relay.h"
#include "tests/support/log_capture.h"
#include "player/core/backup/backup_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace tavro {
namespace {

using test::relayFailure;
using test::runTask;


// Two devices share one fake relay: the fixture lets A create a vault with a fresh recovery member
// and then add B, so its tests start with both joined at epoch 1 under the same key. Membership
// changes go through BackupVaultOps, slot writes and reads through each device's
// RelaySlotTransport, which keeps the epoch keys and its own sequence number in its state. A
// transport takes up a rotated epoch when it next lists, so after a rotation a test lists before
// it writes. Tests without the fixture check the stored state's JSON and, through a Python script,
// the wire formats.
BackupIdentity newIdentity() { return BackupIdentity::fromSeeds(SecretBytes::random(32), SecretBytes::random(32)); }

// The payload holds a single theme setting, so the theme text alone tells one write from another
// when themeOf reads it back.
BackupPayload payloadOf(const QString& device, const QString& theme) {
    return BackupPayload{device, "linux", 1,
                         {std::make_shared<SettingBackupRecord>("setting:theme_preset", 1, false, "theme_preset", theme)},
                         std::nullopt};
}

// The cast is unchecked and the value is dereferenced, so this holds just for payloads whose first
// record is a setting with a value, as payloadOf builds them.
QString themeOf(const BackupPayload& payload) {
    return *static_cast<const SettingBackupRecord&>(*payload.records.at(0)).value();
}

// One device: its identity, its secure storage and its transport.
struct Device {
    BackupIdentity identity = newIdentity();
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    // Built from `platform`, which has to stay declared above it: member initializers run in
    // declaration order. Both share one storage, so a test can look in `platform` for what the
    // store saved.
    std::shared_ptr<BackupVaultStateStore> store = std::make_shared<BackupVaultStateStore>(NativeAuthStorage(platform));
    // Null until join() is called.
    std::shared_ptr<RelaySlotTransport> transport;

    // Sends nothing to the relay: it builds the state of a device that is already a member,
    // holding the key of one epoch. ownSeq keeps its default, so the transport takes its slot as
    // unwritten. The transport is made from `identity` as it is now, so a test that swaps the
    // identity must do so before joining. The clock is fixed at 42, which is what lastSuccessMs
    // shows after a write.
    void join(const std::shared_ptr<BackupRelayClient>& client, const QString& vaultId, qint64 epoch,
              const SecretBytes& key) {
        BackupVaultState state;
        state.vaultId = vaultId;
        state.epoch = epoch;
        state.keysByEpoch[epoch] = key;
        transport = std::make_shared<RelaySlotTransport>(identity, [] { return qint64(42); }, client, state, store);
    }
};

struct RelayFixture : ::testing::Test {
    // Declared first so that it is destroyed last, after the client and the transports that talk
    // to it.
    test::FakeBackupRelay relay;
    std::shared_ptr<BackupRelayClient> client;
    std::unique_ptr<BackupVaultOps> ops;
    RecoveryMember recovery = RecoveryMember::of(RecoveryKey::generate());
    SecretBytes key = randomVaultKey();
    Device a, b;
    QString vaultId;

    // The order matters: the relay must run before its origin is read, the vault must exist before
    // a member is added, and B must be a member before its transport is of any use.
    void SetUp() override {
        ASSERT_TRUE(relay.start());
        client = std::make_shared<BackupRelayClient>(relay.origin());
        ops = std::make_unique<BackupVaultOps>(client);
        vaultId = runTask(ops->createVault(a.identity, recovery, key));
        a.join(client, vaultId, 1, key);
        // Signed by A, since B is not a member yet. B contributes its public keys alone; the vault
        // key reaches it sealed to its box key.
        runTask(ops->addMember(1, b.identity.box.publicKey, b.identity.signer.publicKey, a.identity.signer, vaultId, key));
        b.join(client, vaultId, 1, key);
    }
};

using BackupRelayTest = RelayFixture;

TEST(BackupVaultStateTest, StoresTheTwoNewestKeysAndReadsEveryAcceptedForm) {
    BackupVaultState state;
    state.vaultId = "v1";
    state.epoch = 4;
    // Each epoch gets its own fill byte, 'b' for epoch 1 up to 'e' for epoch 4, so a key stored
    // under the wrong epoch would not compare equal. Of the four, toJson keeps 3 and 4.
    for (qint64 e = 1; e <= 4; ++e) state.keysByEpoch[e] = SecretBytes(QByteArray(32, char('a' + e)));
    state.recoveryKeyText = "K";
    Json stored = state.toJson();
    EXPECT_EQ(stored["keys"].size(), 2u);
    EXPECT_TRUE(stored["keys"].contains("3") && stored["keys"].contains("4"));
    // Unset optional fields are left out instead of written as null or false, and fromJson reads a
    // missing flag as false.
    EXPECT_FALSE(stored.contains("pendingRecoveryKey"));
    EXPECT_FALSE(stored.contains("recoveryKeyUnacknowledged"));
    const BackupVaultState back = BackupVaultState::fromJson(stored);
    EXPECT_TRUE(back.keysByEpoch.at(4) == state.keysByEpoch.at(4));
    EXPECT_FALSE(back.recoveryKeyUnacknowledged);
    state.pendingRecoveryKeyText = "P";
    state.recoveryKeyUnacknowledged = true;
    // Comparing the text from "manifestEtag" to the end pins the member order as well: a missing
    // etag is written as null, and the two optional members follow it.
    EXPECT_EQ(dumpJson(state.toJson()).substr(dumpJson(state.toJson()).find("\"manifestEtag\"")),
              R"("manifestEtag":null,"pendingRecoveryKey":"P","recoveryKeyUnacknowledged":true})");

    // Three 0xfb bytes are "+/v7" in standard base64 and "-_v7" in the URL alphabet, so this key
    // tells the two alphabets apart.
    const QByteArray raw(32, '\xfb');
    // Starts from the stored state, whose epoch is 4, and replaces just the version and the keys,
    // so a case fails for the one thing it changes.
    const auto withKeys = [&](const Json& keys, int version = 1) {
        Json object = stored;
        object["v"] = version;
        object["keys"] = keys;
        return object;
    };
    // toBase64() without options gives the standard alphabet with padding; a key written that way
    // must still read.
    EXPECT_TRUE(BackupVaultState::fromJson(withKeys({{"4", raw.toBase64().toStdString()}})).keysByEpoch.at(4) ==
                SecretBytes(raw));
    // Each case breaks one rule and expects its own message. The first, for instance, holds a
    // sound key for epoch 3 while the state is at epoch 4.
    const struct {
        const char* name;
        Json object;
        const char* message;
    } bad[] = {
        {"no current epoch", withKeys({{"3", backupB64(raw).toStdString()}}), "vault keys lack the current epoch"},
        {"short key", withKeys({{"4", backupB64(raw.left(31)).toStdString()}}), "vault key must be 32 bytes"},
        {"version 2", withKeys({{"4", backupB64(raw).toStdString()}}, 2), "unsupported backup vault state version"},
        {"epoch name", withKeys({{"four", backupB64(raw).toStdString()}}), "malformed backup vault keys"},
        {"seq text", [&] { Json o = stored; o["ownSeq"] = "1"; return o; }(), "malformed backup vault state"},
    };
    for (const auto& c : bad) {
        try {
            BackupVaultState::fromJson(c.object);
            ADD_FAILURE() << c.name;
        } catch (const BackupFormatError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(BackupVaultStateTest, SavingOnDegradedStorageIsRefused) {
    // The state below is complete, with epoch 1 and its key, so the storage is the one thing that
    // can make the save fail. The save has to throw: a device that believed its vault key was kept
    // would lose it at the next start.
    auto failing = std::make_shared<FailingSecureStorage>();
    BackupVaultStateStore store{NativeAuthStorage(failing)};
    BackupVaultState state;
    state.vaultId = "v";
    state.epoch = 1;
    state.keysByEpoch[1] = randomVaultKey();
    try {
        runTask(store.save(state));
        ADD_FAILURE() << "saved to storage that did not keep it";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "backup state not durable");
    }
}

// Our slot, envelope and signature as another implementation reads them.
TEST(BackupWireTest, AnotherImplementationReadsSlotsEnvelopesAndSignatures) {
    const QString vault = QStringLiteral("00112233445566778899aabbccddeeff");
    const SecretBytes key = randomVaultKey();
    const BackupPayload payload = payloadOf("Desk é", "dusk");
    // The seal is bound to the vault, epoch, slot id and sequence number given here, so a reader
    // has to supply the same four to open it.
    const QByteArray sealed = VaultCrypto::sealSlot(vault, 3, "0011223344556677", 9, key, payload.encode());
    const X25519KeyPair member = X25519KeyPair::generate();
    const QByteArray envelope = VaultCrypto::sealEnvelope(vault, 3, member.publicKey, key);
    const Ed25519KeyPair signer = Ed25519KeyPair::fromSeed(SecretBytes::random(32));
    const QByteArray header = BackupRelayClient::signatureHeader(signer, "PUT", "/backup/v1/vaults/ab/slots/cd", "body", 1234);

    // One JSON object per line. Binary values go in as hex, so no byte of them can be taken for a
    // line end.
    const auto line = [](std::initializer_list<std::pair<const char*, Json>> members) {
        Json object = Json::object();
        for (const auto& [name, value] : members) object[name] = value;
        return dumpJsonBytes(object) + '\n';
    };
    const std::string keyHex = key.exposed().toHex().toStdString();
    QByteArray input;
    input += line({{"kind", "slot"}, {"vaultId", vault.toStdString()}, {"epoch", 3}, {"slotId", "0011223344556677"},
                   {"seq", 9}, {"key", keyHex}, {"sealed", sealed.toHex().toStdString()}});
    // The same sealed bytes, offered as sequence 10 instead of 9. This must fail to open, or an
    // old slot could be passed off as a newer write.
    input += line({{"kind", "slot"}, {"vaultId", vault.toStdString()}, {"epoch", 3}, {"slotId", "0011223344556677"},
                   {"seq", 10}, {"key", keyHex}, {"sealed", sealed.toHex().toStdString()}});
    input += line({{"kind", "envelope"}, {"vaultId", vault.toStdString()}, {"epoch", 3},
                   {"boxSecret", member.secret.exposed().toHex().toStdString()}, {"envelope", envelope.toHex().toStdString()}});
    input += line({{"kind", "signature"}, {"header", header.toStdString()}, {"method", "PUT"},
                   {"path", "/backup/v1/vaults/ab/slots/cd"}, {"body", QByteArray("body").toHex().toStdString()}});
    // The header was signed for the path ending in "cd"; here it is presented for "ce", which the
    // signature must not cover.
    input += line({{"kind", "signature"}, {"header", header.toStdString()}, {"method", "PUT"},
                   {"path", "/backup/v1/vaults/ab/slots/ce"}, {"body", QByteArray("body").toHex().toStdString()}});

    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/tests/tools/backup_wire_check.py")});
    ASSERT_TRUE(check.waitForStarted());
    check.write(input);
    // Gives the script its end of input, so that reading up to the end can finish.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    const QList<QByteArray> out = check.readAllStandardOutput().trimmed().split('\n');
    // Five lines went in, so five answers must come out in the same order. The script's error
    // output is shown when they do not.
    ASSERT_EQ(out.size(), 5) << check.readAllStandardError().toStdString();
    // encode() yields gzip data. The expected text is the unpacked form, so the script must both
    // open the seal and decompress what it finds.
    EXPECT_EQ(out[0], gzipDecode(payload.encode()));
    EXPECT_TRUE(out[1].startsWith("error")) << "a slot opened at another seq";
    EXPECT_EQ(out[2], key.exposed().toHex());
    EXPECT_EQ(out[3], "ok");
    EXPECT_TRUE(out[4].startsWith("error")) << "a signature held for another path";
}

TEST_F(BackupRelayTest, MembersWriteAndReadSealedSlots) {
    runTask(a.transport->writeOwn(payloadOf("A", "dusk")));
    // Taken before B lists, since any later call would become the last request.
    const auto put = relay.server().requests().last();
    EXPECT_FALSE(put.headers.contains("if-match"));  // the slot's first write
    EXPECT_EQ(a.transport->state().ownSeq, 1);
    EXPECT_EQ(a.transport->state().lastSuccessMs, 42);
    // Stored under "backup/vault", without key text anywhere else.
    EXPECT_TRUE(a.platform->values().contains("backup/vault"));

    const auto listing = runTask(b.transport->list(std::nullopt));
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->slots.size(), 1);
    EXPECT_EQ(listing->slots[0].slotId, a.identity.slotId);
    // The tag is the slot's sequence number as text: one write, so "1".
    EXPECT_EQ(listing->slots[0].tag, "1");
    EXPECT_EQ(themeOf(runTask(b.transport->read(listing->slots[0]))), "dusk");
    // Nothing was written since the listing that gave this cursor, so the answer is none and the
    // caller goes on using the listing it has.
    EXPECT_FALSE(runTask(b.transport->list(listing->cursor)).has_value());

    runTask(a.transport->writeOwn(payloadOf("A", "noon")));
    // The sequence learned from the first write guards the second: the relay accepts it just while
    // the slot is still at 1.
    EXPECT_EQ(relay.server().requests().last().headers.value("if-match"), "1");
    // A tag the last listing does not hold is refused.
    try {
        // The relay holds sequence 2 by now, but B's last listing still says 1. A reader has to
        // list again before it can read a newer write.
        runTask(b.transport->read(SlotInfo{a.identity.slotId, "2", {}, {}, {}}));
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "slot " + a.identity.slotId.toStdString() + " is not in the last listing");
    }

    // Tampered ciphertext reads as unreadable, never as content.
    const auto fresh = runTask(b.transport->list(std::nullopt));
    // The slot is altered after the listing, so its tag still matches and the read gets as far as
    // opening it. The caller sees BackupFormatError, while the log names the crypto exception
    // underneath.
    ASSERT_TRUE(relay.tamper(vaultId, a.identity.slotId));
    test::LogCapture log;
    EXPECT_THROW(runTask(b.transport->read(fresh->slots[0])), BackupFormatError);
    EXPECT_TRUE(log.joined().contains("[Backup] Slot " + a.identity.slotId + " unreadable: VaultCryptoException"));
}

TEST_F(BackupRelayTest, StaleSequenceIsRepairedOnceAndOversizedSlotsNeverSent) {
    runTask(a.transport->writeOwn(payloadOf("A", "one")));
    // Another copy of this device's state, behind the relay by one write.
    Device again;
    // Must come before join(), which hands the identity to the transport.
    again.identity = a.identity;
    again.join(client, vaultId, 1, key);
    // This copy starts without a sequence number although the slot stands at 1, so its first
    // attempt is refused. The transport takes up the relay's number and writes again, which leaves
    // it at 2.
    runTask(again.transport->writeOwn(payloadOf("A", "two")));
    EXPECT_EQ(again.transport->state().ownSeq, 2);

    // One 412 for the write and one for its single retry. A transport that kept retrying would get
    // through on the third attempt, and no failure would reach the caller.
    relay.scriptStatuses("/backup/v1/vaults/" + vaultId.toLatin1() + "/slots", {412, 412});
    EXPECT_EQ(relayFailure(a.transport->writeOwn(payloadOf("A", "three"))).kind(), BackupRelayError::preconditionFailed);

    // Emptied so that the check below shows the size is tested before any request leaves the
    // device.
    relay.server().clearRequests();
    QList<BackupRecordPtr> many;
    // Random text compresses to about its entropy: past the cap once sealed.
    QByteArray noise = SecretBytes::random(4300 * 1024).exposed().toBase64();
    // 4300 * 1024 is 4,403,200 random bytes, or 5,870,936 characters of base64. Each character
    // carries six random bits, so gzip can win back the base64 overhead but little more.
    many.append(std::make_shared<SettingBackupRecord>("setting:x", 1, false, "x", QString::fromLatin1(noise)));
    EXPECT_EQ(relayFailure(a.transport->writeOwn(BackupPayload{"A", "linux", 1, many, std::nullopt})).kind(),
              BackupRelayError::tooLarge);
    EXPECT_TRUE(relay.server().requests().isEmpty());
}

TEST_F(BackupRelayTest, RotationDropsAMemberAndOthersAdoptTheNewEpoch) {
    runTask(a.transport->writeOwn(payloadOf("A", "dusk")));
    runTask(b.transport->writeOwn(payloadOf("B", "noon")));
    // Nothing to remove: nothing is sent.
    relay.server().clearRequests();
    EXPECT_FALSE(runTask(ops->rotate(QStringLiteral("ffffffffffffffff"), a.identity.signer, vaultId)));
    // The recovery member has a slot id as well, yet naming it here removes nothing: rotate
    // answers none, as it does for an unknown slot.
    EXPECT_FALSE(runTask(ops->rotate(VaultCrypto::slotIdFor(recovery.signerPublicKey()), a.identity.signer, vaultId)));
    EXPECT_EQ(relay.server().requests().size(), 2);  // the two manifest reads

    const auto rotated = runTask(ops->rotate(b.identity.slotId, a.identity.signer, vaultId));
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->epoch, 2);
    // B's signer is no longer in the member list, so B fails on the listing itself and never gets
    // to see the new epoch.
    EXPECT_EQ(relayFailure(b.transport->list(std::nullopt)).kind(), BackupRelayError::notMember);

    const auto listing = runTask(a.transport->list(std::nullopt));
    ASSERT_TRUE(listing);
    // rotate() did not touch A's transport. The listing brought epoch 2, with its key opened from
    // the envelope sealed to A.
    EXPECT_EQ(a.transport->state().epoch, 2);
    EXPECT_TRUE(a.transport->state().keysByEpoch.at(2) == rotated->vaultKey);
    EXPECT_TRUE(listing->ownMissing);  // still sealed under epoch 1
    // B's old slot still opens with the epoch-1 key A keeps.
    for (const auto& slot : listing->slots)
        if (slot.slotId == b.identity.slotId) EXPECT_EQ(themeOf(runTask(a.transport->read(slot))), "noon");
    // A new write seals A's slot under epoch 2, and with that it counts as present again.
    runTask(a.transport->writeOwn(payloadOf("A", "late")));
    EXPECT_FALSE(runTask(a.transport->list(std::nullopt))->ownMissing);
}

TEST_F(BackupRelayTest, TheRecoveryKeyAloneFindsReadsAndJoinsTheVault) {
    runTask(b.transport->writeOwn(payloadOf("B", "noon")));
    // A new recovery key replaces the old one; the old one no longer finds
    // the vault, and the new one is never sealed to the old member.
    const RecoveryMember current = RecoveryMember::of(RecoveryKey::generate());
    // No slot is named, so no member goes; replacing the recovery key alone is reason enough to
    // rotate, from epoch 1 to 2.
    const auto rotated = runTask(ops->rotate(std::nullopt, a.identity.signer, vaultId, current));
    ASSERT_TRUE(rotated);
    EXPECT_EQ(relayFailure(ops->preview(recovery)).kind(), BackupRelayError::notFound);
    EXPECT_FALSE(relay.vaults().value(vaultId).envelopes.contains(recovery.signerPublicKey()));

    // A has to list first to take up epoch 2. Without it "dusk" would be sealed under epoch 1 and
    // the preview could not read it.
    runTask(a.transport->list(std::nullopt));
    runTask(a.transport->writeOwn(payloadOf("A", "dusk")));
    const RestorePreview preview = runTask(ops->preview(current));
    EXPECT_EQ(preview.vaultId, vaultId);
    EXPECT_EQ(preview.deviceNames(), QStringList{"A"});
    EXPECT_EQ(preview.unreadable, QSet<QString>{b.identity.slotId});  // sealed under the older epoch
    ASSERT_EQ(preview.merged.size(), 1);

    // The vault rotates between the preview and the join: the join adopts
    // the newer epoch.
    const auto again = runTask(ops->rotate(b.identity.slotId, a.identity.signer, vaultId));
    Device c;
    const EpochKey joined = runTask(
        ops->addSelfWithRecovery(preview.manifest.epoch, c.identity, current, vaultId, preview.vaultKey));
    // The join was given epoch 2 and its key from the preview, but the vault has moved to 3. What
    // it returns is the current pair, and that is what the device must be built from.
    EXPECT_EQ(joined.epoch, again->epoch);
    EXPECT_TRUE(joined.vaultKey == again->vaultKey);
    // C holds the key of epoch 3 alone. A's slot was sealed under 2 and stays unreadable to C
    // until A writes again.
    c.join(client, vaultId, joined.epoch, joined.vaultKey);
    const auto listing = runTask(c.transport->list(std::nullopt));
    for (const auto& slot : listing->slots)
        if (slot.slotId == a.identity.slotId) EXPECT_THROW(runTask(c.transport->read(slot)), BackupFormatError);
}

TEST_F(BackupRelayTest, CreatingRetriesOnceWithAnotherVaultId) {
    // SetUp already created a vault through the same path; without this its request would be
    // counted among the ids below.
    relay.server().clearRequests();
    // The first attempt meets a conflict and the second goes through, so the vault id returned is
    // the one from the retry.
    relay.scriptStatuses("/backup/v1/vaults", {409});
    const QString second = runTask(ops->createVault(b.identity, recovery, key));
    EXPECT_NE(second, vaultId);
    QStringList ids;
    for (const auto& request : relay.server().requests("/backup/v1/vaults")) ids << QString::fromStdString(request.json()["vault_id"]);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);
    // Two conflicts use up both attempts, and the second one reaches the caller.
    relay.scriptStatuses("/backup/v1/vaults", {409, 409});
    EXPECT_EQ(relayFailure(ops->createVault(b.identity, recovery, key)).kind(), BackupRelayError::conflict);
}

}  // namespace
}  // namespace tavro
