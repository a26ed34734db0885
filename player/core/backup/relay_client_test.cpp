/*
 * Checks what the relay client puts on the wire and how it turns answers into values or typed
 * errors. Some tests script a plain HTTP server, so that they can inspect the exact path, headers
 * and body of a request; two run against a fake relay that counts bad signatures or keeps vault
 * state. Client calls are tasks: runTask() drives one that should succeed, and relayFailure()
 * hands back the exception of one that should fail. Servers, clients and fake clocks are local to
 * a test, so no scripted answer or clock correction carries over to the next.
 */
#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_relay_client.h"
#include "player/core/backup/recovery_key.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_backup_relay.h"
#include "tests/fakes/fake_http_server.h"
#include "player/core/backup/backup_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;
using test::relayFailure;
using test::runTask;

// Lower-case hex, because the client refuses a vault id that could alter the request path, as the
// "x/y" case further down shows.
const QString kVault = QStringLiteral("00112233445566778899aabbccddeeff");

// Each call makes a new random key pair, so two calls never stand for the same member. A test that
// needs one identity across requests has to keep the result.
Ed25519KeyPair newSigner() { return Ed25519KeyPair::fromSeed(SecretBytes::random(32)); }


// Checks one "authorization" value independently of the client's own code.
bool verifies(const QByteArray& header, const QByteArray& method, const QByteArray& path, const QByteArray& body) {
    // The lengths follow from unpadded base64url: a 32-byte public key takes 43 characters (256
    // bits / 6, rounded up) and a 64-byte signature takes 86 (512 / 6, rounded up). The anchors
    // reject extra text on either side.
    static const QRegularExpression form(R"(^TavroSig signer=([A-Za-z0-9_-]{43}), ts=(\d+), sig=([A-Za-z0-9_-]{86})$)");
    const auto match = form.match(QString::fromLatin1(header));
    if (!match.hasMatch()) return false;
    // The public key comes from the header itself, so a true result means the header is consistent
    // with the request. It does not tell which signer was expected.
    const QByteArray signer = backupUnb64(match.captured(1));
    // The signed text is four lines without a final newline: method, path, hex SHA-256 of the
    // body, and the time exactly as written in the header. Changing the order or a separator on
    // one side only makes the verification fail.
    const QByteArray message = method + '\n' + path + '\n' + sha256(body).toHex() + '\n' + match.captured(2).toLatin1();
    return ed25519Verify(signer, message, backupUnb64(match.captured(3)));
}

TEST(BackupRelayClientTest, SignsMethodPathBodyHashAndTime) {
    // A fixed time makes the "ts" part of the header predictable.
    FakeClock clock(1'750'000'000'000);
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.on("GET", "/backup/v1/vaults/*", FakeResponse::text({}, 304));
    server.on("PUT", "/backup/v1/vaults/*", FakeResponse::json({{"seq", 4}}));
    // The extra slash must be dropped, or the request path would start with two slashes and miss
    // the routes above.
    BackupRelayClient client(server.origin() + "/", clock);
    EXPECT_EQ(client.origin(), server.origin());
    const Ed25519KeyPair signer = newSigner();

    EXPECT_FALSE(runTask(client.manifest(kVault, signer)).has_value());
    const auto get = server.requests().last();
    EXPECT_EQ(get.path, "/backup/v1/vaults/" + kVault.toLatin1());
    EXPECT_FALSE(get.headers.contains("if-none-match"));
    const QByteArray header = get.headers.valueOr("authorization");
    // A request without a body is signed over the hash of the empty string.
    EXPECT_TRUE(header.contains(", ts=1750000000000, sig="));
    EXPECT_TRUE(verifies(header, "GET", get.path, {}));
    // Ties the sha256() helper to the well-known digest of empty input, since verifies() relies on
    // the same helper and could not notice a wrong hash by itself.
    EXPECT_EQ(sha256({}).toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // The last two arguments are the epoch 3 and the expected sequence number 2, which travel as
    // headers. The result 4 is the "seq" of the scripted answer; the client does not compute it
    // from the 2.
    EXPECT_EQ(runTask(client.putSlot(kVault, signer, "0123456789abcdef", "sealed", 3, 2)), 4);
    const auto put = server.requests().last();
    EXPECT_EQ(put.headers.value("x-backup-epoch"), "3");
    EXPECT_EQ(put.headers.value("if-match"), "2");
    EXPECT_EQ(put.headers.value("content-type"), "application/octet-stream");
    EXPECT_TRUE(verifies(put.headers.valueOr("authorization"), "PUT", put.path, "sealed"));
    // One extra byte in the body must break the signature, which shows that the body hash really
    // is part of the signed text.
    EXPECT_FALSE(verifies(put.headers.valueOr("authorization"), "PUT", put.path, "sealed!"));
    // Without an expected sequence number the header is left out altogether, not sent empty.
    // RelaySlotTransport::writeOwn() uses this form while its own sequence number is 0.
    runTask(client.putSlot(kVault, signer, "0123456789abcdef", "sealed", 3, std::nullopt));
    EXPECT_FALSE(server.requests().last().headers.contains("if-match"));
}

TEST(BackupRelayClientTest, MapsErrorAnswersToKinds) {
    // The kind depends on status and body together. A 403 is notMember or notOwner for those two
    // codes, invalid for another code and server with no code. A 404 means notFound only with
    // "vault_not_found"; otherwise it is unavailable, on which SlotSyncEngine halts instead of
    // retrying. The code column is empty when the body has no text under "error", as with the
    // number 7.
    const struct {
        int status;
        QByteArray body;
        BackupRelayError kind;
        std::optional<QString> code;
    } cases[] = {
        {401, "", BackupRelayError::unauthorized, std::nullopt},
        {403, "", BackupRelayError::server, std::nullopt},
        {403, R"({"error":"not_member"})", BackupRelayError::notMember, "not_member"},
        {403, R"({"error":"not_owner"})", BackupRelayError::notOwner, "not_owner"},
        {403, R"({"error":"banned"})", BackupRelayError::invalid, "banned"},
        {404, R"({"error":"vault_not_found"})", BackupRelayError::notFound, "vault_not_found"},
        {404, "", BackupRelayError::unavailable, std::nullopt},
        {404, R"({"error":7})", BackupRelayError::unavailable, std::nullopt},
        {409, "", BackupRelayError::conflict, std::nullopt},
        {412, R"({"error":"seq"})", BackupRelayError::preconditionFailed, "seq"},
        {413, "", BackupRelayError::tooLarge, std::nullopt},
        {422, "", BackupRelayError::invalid, std::nullopt},
        {400, R"({"error":"bad"})", BackupRelayError::server, "bad"},
        {500, "oops", BackupRelayError::server, std::nullopt},
        {200, "[1]", BackupRelayError::server, std::nullopt},  // an answer that is not an object
    };
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    BackupRelayClient client(server.origin());
    for (const auto& c : cases) {
        // Every row is served on the same path, so the answer has to be registered again before
        // each call.
        server.on("POST", "/backup/v1/vaults/" + kVault.toLatin1() + "/members", FakeResponse::text(c.body, c.status));
        const auto e = relayFailure(client.updateMembers(kVault, newSigner(), MemberUpdate{}));
        EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(e.code(), c.code) << c.status;
        EXPECT_FALSE(e.retryAfterMs()) << c.status;
    }
    FakeResponse limited = FakeResponse::text({}, 429);
    // The header counts in seconds and the exception in milliseconds, so 30 becomes 30000.
    limited.headers.add("retry-after", "30");
    server.on("POST", "/backup/v1/lookup", limited);
    const auto e = relayFailure(client.lookup(SecretBytes::random(32)));
    EXPECT_EQ(e.kind(), BackupRelayError::rateLimited);
    EXPECT_EQ(e.retryAfterMs(), 30000);
    EXPECT_EQ(e.toString(), "BackupRelayException(BackupRelayError.rateLimited, code: null)");
    // Unsigned requests are never retried, whatever the answer says.
    FakeResponse stale = FakeResponse::text({}, 401);
    stale.headers.add("x-backup-server-time", "5");
    server.on("POST", "/backup/v1/lookup", stale);
    // An earlier lookup went to the same path, and it would be counted below if the list were not
    // emptied here.
    server.clearRequests();
    EXPECT_EQ(relayFailure(client.lookup(SecretBytes::random(32))).kind(), BackupRelayError::unauthorized);
    EXPECT_EQ(server.count("/backup/v1/lookup"), 1);
    // Nothing is sent to the connection-refused port: kind network.
    BackupRelayClient closed(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(relayFailure(closed.deleteVault(kVault, newSigner())).kind(), BackupRelayError::network);
}

TEST(BackupRelayClientTest, CorrectsItsClockOnceFromTheRelaysTime) {
    FakeClock clock(1'750'000'000'000);
    test::FakeBackupRelay relay(clock);
    ASSERT_TRUE(relay.start());
    // 10 * 60 * 1000 is 600000 ms, the skew the client must have learned by the end of the first
    // call.
    relay.setClockOffsetMs(10 * 60 * 1000);  // the relay runs ten minutes ahead
    BackupRelayClient client(relay.origin(), clock);
    // A vault this signer is not a member of: the point is the 401 and its retry.
    const auto first = relayFailure(client.manifest(kVault, newSigner()));
    // The relay has no vaults, so notFound can only come from the second request, after the
    // signature was accepted. A client that gave up on the 401 would report unauthorized here.
    EXPECT_EQ(first.kind(), BackupRelayError::notFound);
    EXPECT_EQ(first.code(), "vault_not_found");
    EXPECT_EQ(client.clockSkewMs(), 10 * 60 * 1000);
    const auto requests = relay.server().requests();
    ASSERT_EQ(requests.size(), 2);
    // The time is part of the signed text, so a real retry needs a new header. Equal headers would
    // mean the old signature was sent again.
    EXPECT_NE(requests[0].headers.value("authorization"), requests[1].headers.value("authorization"));
    EXPECT_EQ(relay.signatureFailures(), 1);
    // Later requests sign with the corrected time at once.
    relay.server().clearRequests();
    relayFailure(client.manifest(kVault, newSigner()));
    EXPECT_EQ(relay.server().requests().size(), 1);

    // Without the relay's time, a 401 fails at once.
    test::FakeHttpServer bare;
    ASSERT_TRUE(bare.start());
    bare.on("", "/backup/v1/*", FakeResponse::text({}, 401));
    BackupRelayClient plain(bare.origin(), clock);
    EXPECT_EQ(relayFailure(plain.getSlot(kVault, newSigner(), "aa")).kind(), BackupRelayError::unauthorized);
    EXPECT_EQ(bare.requests().size(), 1);
}

TEST(BackupRelayClientTest, SlotRequestsWaitLongerThanTheOthers) {
    // Server and client share this clock, so the delays of the answers and the client's time-outs
    // run on the same fake time and the test does not really wait.
    FakeClock clock;
    test::FakeHttpServer server(clock);
    ASSERT_TRUE(server.start());
    FakeResponse slow = FakeResponse::text("bytes");
    slow.delay = 60s;
    server.on("GET", "/backup/v1/vaults/*", slow);
    FakeResponse slower = FakeResponse::json({{"epoch", 2}});
    slower.delay = 40s;
    server.on("POST", "/backup/v1/vaults/*", slower);
    BackupRelayClient client(server.origin(), clock, clock);

    auto slot = test::startTask(client.getSlot(kVault, newSigner(), "0011"));
    auto members = test::startTask(client.updateMembers(kVault, newSigner(), MemberUpdate{}));
    // Both requests must have arrived before time moves. If the clock advanced earlier, a delay or
    // time-out could start late and the sums below would no longer hold.
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 2; }));
    // At 31 s neither answer is due, as they come after 40 s and 60 s. The member update must have
    // ended by its own time-out, while the slot request is still waiting.
    clock.advance(31s);
    ASSERT_TRUE(test::spinUntil([&] { return members->done; }));
    try {
        members->value();
        ADD_FAILURE() << "the member update outlived its time-out";
    } catch (const BackupRelayException& e) {
        EXPECT_EQ(e.kind(), BackupRelayError::network);
    }
    // That makes 61 s in total, past the 60 s delay, so the slot bytes arrive if its time-out has
    // not struck first.
    clock.advance(30s);
    ASSERT_TRUE(test::spinUntil([&] { return slot->done; }));
    EXPECT_EQ(slot->value(), "bytes");
}

TEST(BackupRelayClientTest, ManifestBytesAreCheckedBeforeAnyoneUsesThem) {
    // Keys of 32 bytes and envelopes of 104 bytes are the accepted lengths. The bad cases miss
    // them by one byte, 31 and 105, so a loose range check would be noticed.
    const QString key = backupB64(QByteArray(32, 'k'));
    const QString envelope = backupB64(QByteArray(104, 'e'));
    const auto manifestWith = [&](const QString& memberKey, const QString& slotId, const QString& env,
                                  const nlohmann::ordered_json& recovery) {
        nlohmann::ordered_json member{{"signer", memberKey.toStdString()}, {"box_pub", key.toStdString()},
                                      {"slot_id", slotId.toStdString()}};
        // A null argument leaves the field out, while another value is sent as it is, even of the
        // wrong type.
        if (!recovery.is_null()) member["recovery"] = recovery;
        return nlohmann::ordered_json{{"epoch", 3},
                                      {"members", nlohmann::ordered_json::array({member})},
                                      {"envelope", env.toStdString()},
                                      {"recovery_signer", key.toStdString()},
                                      {"slots", nlohmann::ordered_json::array()}};
    };
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    BackupRelayClient client(server.origin());
    const auto answer = [&](const nlohmann::ordered_json& body) {
        FakeResponse r = FakeResponse::json(body);
        r.headers.add("etag", "\"t1\"");
        server.on("GET", "/backup/v1/vaults/*", r);
    };

    answer(manifestWith(key, "00aa", envelope, true));
    auto manifest = runTask(client.manifest(kVault, newSigner()));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->etag, "\"t1\"");
    EXPECT_TRUE(manifest->members[0].recovery);
    // The text "true" is not a boolean. The manifest is still accepted, but the member does not
    // count as a recovery member.
    answer(manifestWith(key, "00aa", envelope, "true"));
    EXPECT_FALSE(runTask(client.manifest(kVault, newSigner()))->members[0].recovery);

    const struct {
        const char* name;
        nlohmann::ordered_json body;
    } bad[] = {
        {"short signer", manifestWith(backupB64(QByteArray(31, 'k')), "00aa", envelope, nullptr)},
        {"long envelope", manifestWith(key, "00aa", backupB64(QByteArray(105, 'e')), nullptr)},
        {"slot id with a path", manifestWith(key, "../x", envelope, nullptr)},
        {"upper-case slot id", manifestWith(key, "00AA", envelope, nullptr)},
        {"not base64", manifestWith("!!!!", "00aa", envelope, nullptr)},
    };
    for (const auto& b : bad) {
        answer(b.body);
        EXPECT_EQ(relayFailure(client.manifest(kVault, newSigner())).kind(), BackupRelayError::invalid) << b.name;
    }

    // Ids that would change the path are refused before anything is sent.
    server.clearRequests();
    for (const QString& id : {QStringLiteral("../admin"), QStringLiteral("ABCD"), QString()})
        EXPECT_EQ(relayFailure(client.getSlot(kVault, newSigner(), id)).kind(), BackupRelayError::invalid);
    EXPECT_EQ(relayFailure(client.deleteVault("x/y", newSigner())).kind(), BackupRelayError::invalid);
    // The kind alone could also come from an answer, so the empty request list is what proves that
    // the ids were refused locally.
    EXPECT_TRUE(server.requests().isEmpty());

    // 304 is "nothing changed", asked with a tag or not.
    server.on("GET", "/backup/v1/vaults/*", FakeResponse::text({}, 304));
    EXPECT_FALSE(runTask(client.manifest(kVault, newSigner(), QByteArray("\"t1\""))).has_value());
    EXPECT_EQ(server.requests().last().headers.value("if-none-match"), "\"t1\"");
    EXPECT_FALSE(runTask(client.manifest(kVault, newSigner())).has_value());
}

TEST(BackupRelayClientTest, RequestBodiesHaveTheirMembersInOrder) {
    const QByteArray k(32, 'a');
    MemberUpdate update{1, 2, {MemberAdd{k, "ab", k}}, {k}, {{"s1", QByteArray(3, 'e')}},
                        RecoveryReplacement{k, "cd", QByteArray(3, 'e'), k, "ff"}};
    const std::string a = backupB64(k).toStdString();
    // The whole text is compared, so a reordered, renamed or missing member fails the test. "ZWVl"
    // is base64 for the three bytes "eee".
    EXPECT_EQ(dumpJson(update.toJson()),
              R"({"expected_epoch":1,"new_epoch":2,"add":[{"signer":")" + a + R"(","slot_id":"ab","box_pub":")" + a +
                  R"("}],"remove":[")" + a + R"("],"envelopes":{"s1":"ZWVl"},"recovery":{"signer":")" + a +
                  R"(","slot_id":"cd","envelope":"ZWVl","box_pub":")" + a + R"(","lookup_hash":"ff"}})");
    // Empty lists and maps are written as [] and {}, and an absent recovery replacement as null;
    // no member is dropped.
    EXPECT_EQ(dumpJson(MemberUpdate{4, 4, {}, {}, {}, std::nullopt}.toJson()),
              R"({"expected_epoch":4,"new_epoch":4,"add":[],"remove":[],"envelopes":{},"recovery":null})");
    const CreateVaultRequest create{"v", k, "s", k, k, k, "rs", k, k, "h"};
    QStringList keys;
    const Json body = create.toJson();
    for (const auto& [name, value] : body.items()) keys << QString::fromStdString(name);
    EXPECT_EQ(keys.join(','), "vault_id,signer,slot_id,envelope,box_pub,recovery_signer,recovery_slot_id,"
                              "recovery_envelope,recovery_box_pub,lookup_hash");
}

TEST(BackupRelayClientTest, SpeaksTheWholeVaultApiWithTheRelay) {
    test::FakeBackupRelay relay;
    ASSERT_TRUE(relay.start());
    BackupRelayClient client(relay.origin());
    const Ed25519KeyPair device = newSigner();
    const X25519KeyPair box = X25519KeyPair::generate();
    const RecoveryMember recovery = RecoveryMember::of(RecoveryKey::generate());
    const SecretBytes vaultKey = SecretBytes::random(32);

    // Both envelopes seal the same vault key for epoch 1, one for the device's box key and one for
    // the recovery key's, so either member can open the vault.
    CreateVaultRequest create{kVault,
                              device.publicKey,
                              VaultCrypto::slotIdFor(device.publicKey),
                              VaultCrypto::sealEnvelope(kVault, 1, box.publicKey, vaultKey),
                              box.publicKey,
                              recovery.signerPublicKey(),
                              VaultCrypto::slotIdFor(recovery.signerPublicKey()),
                              VaultCrypto::sealEnvelope(kVault, 1, recovery.boxPublicKey(), vaultKey),
                              recovery.boxPublicKey(),
                              recovery.lookupHash()};
    EXPECT_EQ(runTask(client.createVault(create)), kVault);
    EXPECT_EQ(relayFailure(client.createVault(create)).kind(), BackupRelayError::conflict);
    // The vault was registered under lookupHash(), yet it is found with lookupHandle. The caller
    // passes the handle itself and not its hash.
    EXPECT_EQ(runTask(client.lookup(recovery.lookupHandle)), kVault);
    EXPECT_EQ(relayFailure(client.lookup(SecretBytes::random(32))).kind(), BackupRelayError::notFound);

    const auto manifest = runTask(client.manifest(kVault, device));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->epoch, 1);
    ASSERT_EQ(manifest->members.size(), 2);
    // The device and the recovery key are both members, but the manifest carries a single
    // envelope. It opens with the device's box key, so it must be the one sealed for the member
    // who asked.
    EXPECT_TRUE(VaultCrypto::openEnvelope(box, manifest->envelope, 1, kVault) == vaultKey);
    EXPECT_FALSE(runTask(client.manifest(kVault, device, manifest->etag)).has_value());

    const QString slot = VaultCrypto::slotIdFor(device.publicKey);
    EXPECT_EQ(runTask(client.putSlot(kVault, device, slot, "one", 1, std::nullopt)), 1);
    // No expected sequence number means "the slot must not exist yet". The slot is already at 1,
    // so the write is refused.
    EXPECT_EQ(relayFailure(client.putSlot(kVault, device, slot, "two", 1, std::nullopt)).kind(),
              BackupRelayError::preconditionFailed);
    // The sequence number 1 is right here, but the vault is still at epoch 1 and not 2. A wrong
    // epoch is a conflict, a wrong sequence number a failed precondition; writeOwn() recovers from
    // both.
    EXPECT_EQ(relayFailure(client.putSlot(kVault, device, slot, "two", 2, 1)).kind(), BackupRelayError::conflict);
    EXPECT_EQ(runTask(client.putSlot(kVault, device, slot, "two", 1, 1)), 2);
    EXPECT_EQ(runTask(client.getSlot(kVault, device, slot)), "two");
    EXPECT_EQ(relayFailure(client.putSlot(kVault, device, "00aa", "x", 1, std::nullopt)).kind(), BackupRelayError::notOwner);
    EXPECT_EQ(relayFailure(client.getSlot(kVault, device, "00aa")).kind(), BackupRelayError::notFound);
    // The vault exists now, so a stranger gets notMember, unlike the notFound for an unknown vault
    // in the clock test.
    EXPECT_EQ(relayFailure(client.manifest(kVault, newSigner())).kind(), BackupRelayError::notMember);
    EXPECT_EQ(relayFailure(client.updateMembers(kVault, device, MemberUpdate{5, 5, {}, {}, {}, std::nullopt})).kind(),
              BackupRelayError::conflict);
    EXPECT_EQ(runTask(client.updateMembers(kVault, device, MemberUpdate{1, 1, {}, {}, {}, std::nullopt})), 1);

    runTask(client.deleteVault(kVault, device));
    EXPECT_EQ(relayFailure(client.manifest(kVault, device)).kind(), BackupRelayError::notFound);
    // The same call on the same vault now gives unavailable instead of notFound, so a relay
    // without the backup API is not mistaken for a deleted vault.
    relay.setWithoutBackupApi(true);
    EXPECT_EQ(relayFailure(client.manifest(kVault, device)).kind(), BackupRelayError::unavailable);
}

}  // namespace
}  // namespace tavro
