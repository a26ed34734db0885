/*
 * Checks the vault's primitives against published vectors, then the sealed formats, the recovery
 * key's text form and the stored identity. The vector tests fix exact bytes, while the sealing
 * tests use random keys and rely on round trips, sizes and failure messages. Most negative cases
 * go through failure(), which turns an exception into its text so that a table of inputs can be
 * compared with expected messages. The identity tests run coroutines to completion with runTask
 * over in-memory stores, some of which delay reads or refuse writes.
 */
#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_identity.h"
#include "player/core/backup/recovery_key.h"
#include "player/core/backup/vault_crypto.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace tavro {
namespace {

using test::runTask;

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }
SecretBytes secretHex(const char* text) { return SecretBytes(hex(text)); }

// The text is copied into a std::string because what() points into an exception that dies with the
// handler. Exceptions not derived from std::exception pass through and fail the test.
template <typename F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(VaultCryptoVectorsTest, Ed25519MatchesRfc8032) {
    const struct {
        const char *secret, *publicKey, *message, *signature;
    } vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    // Ed25519 signatures are deterministic, so the signature itself can be compared byte for byte.
    // The first vector signs an empty message; appending 'x' there also checks that a one-byte
    // message does not pass for it.
    for (const auto& v : vectors) {
        const Ed25519KeyPair pair = Ed25519KeyPair::fromSeed(secretHex(v.secret));
        EXPECT_EQ(pair.publicKey.toHex(), QByteArray(v.publicKey));
        EXPECT_EQ(pair.sign(hex(v.message)).toHex(), QByteArray(v.signature));
        EXPECT_TRUE(ed25519Verify(pair.publicKey, hex(v.message), hex(v.signature)));
        EXPECT_FALSE(ed25519Verify(pair.publicKey, hex(v.message) + 'x', hex(v.signature)));
    }
}

TEST(VaultCryptoVectorsTest, X25519MatchesRfc7748WithTheSeedAsTheScalar) {
    const X25519KeyPair alice =
        X25519KeyPair::fromSecret(secretHex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
    const X25519KeyPair bob =
        X25519KeyPair::fromSecret(secretHex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
    EXPECT_EQ(alice.publicKey.toHex(), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(bob.publicKey.toHex(), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const QByteArray shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Both directions are held to the same published value, so a mistake made alike on both sides
    // would still show.
    EXPECT_EQ(alice.agree(bob.publicKey).exposed().toHex(), shared);
    EXPECT_EQ(bob.agree(alice.publicKey).exposed().toHex(), shared);
    // A low-order point gives the all-zero secret: refused, not used as a key.
    EXPECT_THROW(alice.agree(QByteArray(32, '\0')), VaultCryptoException);
}

TEST(VaultCryptoVectorsTest, HkdfMatchesRfc5869) {
    const SecretBytes ikm(QByteArray(22, '\x0b'));
    // 42 bytes need two rounds of HKDF's expand step, 32 from the first and 10 from the second, so
    // the chaining between blocks is covered too.
    EXPECT_EQ(hkdfSha256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42).exposed().toHex(),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Test case 3: empty salt and info, the form every derivation here uses.
    EXPECT_EQ(hkdfSha256(ikm, QByteArray(), QByteArray(), 42).exposed().toHex(),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(VaultCryptoVectorsTest, XChaChaMatchesThePublishedDraft) {
    const SecretBytes key = secretHex("80843d7cfac1582c4b10a3d91a15ca33626c820eb794b6c91c3c1e49eaad21a3");
    const QByteArray nonce = hex("404142434445464748494a4b4c4d4e4f5051525354555657");
    const QByteArray aad = hex("50515253c0c1c2c3c4c5c6c7");
    const QByteArray plaintext =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
    // The last row is the 16-byte tag, so the vector also fixes that the tag follows the
    // ciphertext.
    const QByteArray expected =
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216"
        "cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f615c68b13"
        "b52e"
        "c0875924c1c7987947deafd8780acf49";
    EXPECT_EQ(xchachaEncrypt(key, nonce, plaintext, aad).toHex(), expected);
    EXPECT_EQ(xchachaDecrypt(key, nonce, hex(expected), aad), plaintext);
}

// Starts from one slot that opens, then changes one input at a time; each change alone must break
// authentication.
TEST(VaultCryptoTest, SealedSlotsOpenOnlyUnderTheirExactBinding) {
    const SecretBytes key = SecretBytes::random(32);
    const QString vault = "0123456789abcdef0123456789abcdef";
    const QByteArray sealed = VaultCrypto::sealSlot(vault, 3, "00112233aabbccdd", 5, key, "payload");
    // Nonce 24, ciphertext 7 for "payload", tag 16: 47 bytes.
    EXPECT_EQ(sealed.size(), 24 + 7 + 16);
    EXPECT_EQ(VaultCrypto::openSlot(vault, 3, "00112233aabbccdd", 5, key, sealed), "payload");
    QByteArray tampered = sealed;
    // Bytes 0 to 23 are the nonce and 24 to 30 the ciphertext, so index 30 is the last ciphertext
    // byte. One flipped bit there must be enough.
    tampered[30] = static_cast<char>(tampered[30] ^ 1);
    const struct {
        const char* name;
        std::function<void()> open;
    } wrong[] = {
        {"key", [&] { VaultCrypto::openSlot(vault, 3, "00112233aabbccdd", 5, SecretBytes::random(32), sealed); }},
        {"epoch", [&] { VaultCrypto::openSlot(vault, 4, "00112233aabbccdd", 5, key, sealed); }},
        {"vault", [&] { VaultCrypto::openSlot("ff" + vault.mid(2), 3, "00112233aabbccdd", 5, key, sealed); }},
        {"slot", [&] { VaultCrypto::openSlot(vault, 3, "00112233aabbccde", 5, key, sealed); }},
        {"seq", [&] { VaultCrypto::openSlot(vault, 3, "00112233aabbccdd", 6, key, sealed); }},
        {"tampered", [&] { VaultCrypto::openSlot(vault, 3, "00112233aabbccdd", 5, key, tampered); }},
    };
    // Only the prefix is compared, so the kind that follows it may change without breaking this
    // test. The row's name is printed on failure, as the lambdas look alike.
    for (const auto& w : wrong) EXPECT_TRUE(failure(w.open).starts_with("decryption failed: ")) << w.name;

    // 39 is one byte under the 24 + 16 minimum, so this stops at the length check before any
    // decryption.
    EXPECT_EQ(failure([&] { VaultCrypto::openData(key, QByteArray(39, 'x'), {}); }), "sealed data too short");
    // The other side of that boundary: an empty plaintext seals to exactly 40 bytes and must open
    // to an empty array.
    EXPECT_EQ(VaultCrypto::openData(key, VaultCrypto::sealData(key, {}, "ad"), "ad"), QByteArray());
}

TEST(VaultCryptoTest, EnvelopesCarryTheVaultKeyToTheirRecipientOnly) {
    const X25519KeyPair member = X25519KeyPair::generate();
    const SecretBytes vaultKey = SecretBytes::random(32);
    const QString vault = "aa";
    const QByteArray envelope = VaultCrypto::sealEnvelope(vault, 2, member.publicKey, vaultKey);
    ASSERT_EQ(envelope.size(), 104);
    EXPECT_TRUE(VaultCrypto::openEnvelope(member, envelope, 2, vault) == vaultKey);
    // The epoch is not in the envelope; a wrong one derives another wrapping key, and the failure
    // shows up at the tag.
    EXPECT_TRUE(failure([&] { VaultCrypto::openEnvelope(member, envelope, 3, vault); }).starts_with("decryption failed: "));
    // Agreement with a stranger's secret succeeds and merely gives a different value, hence
    // "decryption failed" and not "envelope open failed".
    EXPECT_TRUE(failure([&] { VaultCrypto::openEnvelope(X25519KeyPair::generate(), envelope, 2, vault); })
                    .starts_with("decryption failed: "));
    // left(105) returns the whole 104 bytes, so the appended 'x' makes the overlong case; 103 and
    // 0 are plain cuts. All three must fail on length, before any key agreement.
    for (const int size : {103, 105, 0})
        EXPECT_EQ(failure([&] { VaultCrypto::openEnvelope(member, envelope.left(size) + QByteArray(size > 104 ? 1 : 0, 'x'), 2, vault); }),
                  "bad envelope length")
            << size;
    // The sender's key is bound as associated data: a swapped one fails.
    QByteArray swapped = envelope;
    // The first 32 bytes are the sender's public key. Swapping them also changes the agreed secret
    // and so the wrapping key.
    swapped.replace(0, 32, X25519KeyPair::generate().publicKey);
    EXPECT_TRUE(failure([&] { VaultCrypto::openEnvelope(member, swapped, 2, vault); }).starts_with("decryption failed: "));
}

TEST(VaultCryptoTest, SlotIdsAreSixteenLowerHexDigitsOfTheSignerHash) {
    const Ed25519KeyPair signer = Ed25519KeyPair::fromSeed(SecretBytes::random(32));
    const QString id = VaultCrypto::slotIdFor(signer.publicKey);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(id, lowerHex(sha256(signer.publicKey).left(8)));
    // 32 bytes are 256 bits, and at 6 bits a character that takes 43; the padded form would be 44.
    EXPECT_EQ(backupB64(QByteArray(32, '\xff')).size(), 43);
    EXPECT_EQ(backupUnb64(backupB64(signer.publicKey)), signer.publicKey);
}

TEST(RecoveryKeyTest, DisplaysAndParsesEveryAcceptedSpelling) {
    for (int round = 0; round < 20; ++round) {
        const RecoveryKey key = RecoveryKey::generate();
        const QString shown = key.display();
        // 12 groups of four, then three characters and a last one make 52. They carry 260 bits for
        // a 256-bit key, so the last character holds one key bit and four zero bits: 0 or 16,
        // written '0' or 'G'. The character class leaves out I, L, O and U.
        EXPECT_TRUE(QRegularExpression("^([0-9A-HJKMNP-TV-Z]{4} ){12}[0-9A-HJKMNP-TV-Z]{3}[0G]$").match(shown).hasMatch())
            << shown.toStdString();
        EXPECT_TRUE(RecoveryKey::parse(shown).bytes() == key.bytes());
        // Lower case, and '-' in place of the spaces, must parse to the same bytes.
        EXPECT_TRUE(RecoveryKey::parse(shown.toLower().replace(' ', '-')).bytes() == key.bytes());
        EXPECT_TRUE(RecoveryKey::parse(QString(shown).remove(' ')).bytes() == key.bytes());
    }
    const RecoveryKey zeros(SecretBytes(QByteArray(32, '\0')));
    EXPECT_EQ(zeros.display(), "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000");
    // Thirteen groups of four give 52 letters, each 'o' or 'O' read as the digit 0; the trailing
    // space must be ignored.
    EXPECT_TRUE(RecoveryKey::parse(QString("oOoO ").repeated(13)).bytes() == zeros.bytes());
    const RecoveryKey ones(SecretBytes(QByteArray(32, '\xff')));
    // With all key bits set, the last character is 1 followed by four zero bits, which is 16 or
    // 'G', after 51 times 'Z'.
    EXPECT_EQ(ones.display().right(4), "ZZZG");
    EXPECT_TRUE(RecoveryKey::parse(ones.display().replace('1', 'l')).bytes() == ones.bytes());
    const QString fiftyOne = QString("Z").repeated(51);
    // Lengths 51 and 53 sit on either side of 52. The other rows have the right length, so they
    // reach the character check ('U', '!') or the padding check: '1' is 00001 and 'Z' is 11111,
    // and both set some of the four low bits that must be zero.
    const struct {
        QString text;
        const char* message;
    } bad[] = {
        {fiftyOne, "recovery key must be 52 characters"},
        {fiftyOne + "ZZ", "recovery key must be 52 characters"},
        {fiftyOne + "U", "invalid recovery key character"},
        {QString("0").repeated(51) + "!", "invalid recovery key character"},
        {fiftyOne + "1", "invalid recovery key padding"},
        {fiftyOne + "Z", "invalid recovery key padding"},
    };
    for (const auto& b : bad)
        EXPECT_EQ(failure([&] { RecoveryKey::parse(b.text); }), b.message) << b.text.toStdString();
}

TEST(RecoveryKeyTest, RecoveryMemberDerivesDistinctStableRoles) {
    const RecoveryKey key(SecretBytes(QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0")));
    const RecoveryMember member = RecoveryMember::of(key);
    // Goes through the displayed text on purpose: a key typed back in must lead to the same member
    // as the original.
    const RecoveryMember again = RecoveryMember::of(RecoveryKey::parse(key.display()));
    EXPECT_EQ(member.signerPublicKey(), again.signerPublicKey());
    EXPECT_EQ(member.boxPublicKey(), again.boxPublicKey());
    // The roles must not share key material, although all of them come from one recovery key.
    EXPECT_NE(member.signer.seed.exposed(), member.box.secret.exposed());
    EXPECT_NE(member.lookupHandle.exposed(), member.box.secret.exposed());
    // The hash is taken over the handle's raw 32-bit-free bytes, not its text, and written as hex:
    // 32 digest bytes give 64 digits.
    EXPECT_EQ(member.lookupHash(), lowerHex(sha256(member.lookupHandle.exposed())));
    EXPECT_EQ(member.lookupHash().size(), 64);
}

// Reads answer on a later turn, so two loads can be in flight together.
class SlowSecureStorage : public InMemorySecureStorage {
public:
    bool failWrites = false;
    // The key is taken by value so that the coroutine frame still holds it after the suspension.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        NextTurn turn;
        co_await turn;
        co_return co_await InMemorySecureStorage::read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        // Thrown before the base class is reached, so a refused write leaves the stored values
        // untouched.
        if (failWrites) throw SecureStorageException(SecureStorageErrorKind::denied, "locked");
        co_await InMemorySecureStorage::write(key, value);
    }
};

TEST(BackupIdentityTest, ConcurrentFirstUsesMakeOneIdentity) {
    auto platform = std::make_shared<SlowSecureStorage>();
    NativeAuthStorage storage(platform);
    // QCoro tasks start running when called, so both loads have begun before runTask finishes the
    // first. Each would find no record if nothing joined them, and two different identities would
    // result.
    auto first = BackupIdentity::loadOrCreate(storage);
    // The second load uses a copy of the storage object, so two objects over one platform store
    // must still agree on a single creation.
    auto second = BackupIdentity::loadOrCreate(NativeAuthStorage(storage));
    const BackupIdentity a = runTask(std::move(first));
    const BackupIdentity b = runTask(std::move(second));
    EXPECT_EQ(a.slotId, b.slotId);
    EXPECT_EQ(platform->writeCount(), 1);
    const QString stored = platform->values().at("backup/identity");
    // The pattern is anchored at both ends, so field order and the absence of spaces are part of
    // what is expected. 43 characters are a 32-byte seed without padding.
    EXPECT_TRUE(QRegularExpression(R"(^\{"v":1,"signerSeed":"[A-Za-z0-9_-]{43}","boxSeed":"[A-Za-z0-9_-]{43}"\}$)")
                    .match(stored)
                    .hasMatch());
    // A later load reads the same identity back.
    EXPECT_EQ(runTask(BackupIdentity::loadOrCreate(storage)).slotId, a.slotId);
}

TEST(BackupIdentityTest, ReadsEitherAlphabetAndNeverOverwritesAnUnreadableRecord) {
    // The bytes are chosen so that the alphabets differ: fb ff 00 splits into 62, 63, 60, 0, which
    // is "+/8A" in standard base64 and "-_8A" in the URL form.
    const QByteArray seed = QByteArray::fromHex("fbff" + QByteArray("00").repeated(30));
    const QString standard = QString::fromLatin1(seed.toBase64());  // "+", "/" and padding
    const QString url = backupB64(seed);
    // Each bad row spoils one thing and leaves the rest valid: version, a seed one byte short or
    // long, a number in place of text, or the JSON itself. The name in brackets separates broken
    // JSON from a well-formed record with wrong contents.
    const struct {
        const char* name;
        QString record;
        std::string error;  // empty: reads
    } cases[] = {
        {"url alphabet", R"({"v":1,"signerSeed":")" + url + R"(","boxSeed":")" + url + R"("})", ""},
        {"standard alphabet with padding", R"({"v":1,"signerSeed":")" + standard + R"(","boxSeed":")" + standard + R"("})", ""},
        {"version 2", R"({"v":2,"signerSeed":")" + url + R"(","boxSeed":")" + url + R"("})",
         "stored backup identity is unreadable (BackupFormatError)"},
        {"31 bytes", R"({"v":1,"signerSeed":")" + backupB64(seed.left(31)) + R"(","boxSeed":")" + url + R"("})",
         "stored backup identity is unreadable (BackupFormatError)"},
        {"33 bytes", R"({"v":1,"signerSeed":")" + url + R"(","boxSeed":")" + backupB64(seed + 'x') + R"("})",
         "stored backup identity is unreadable (BackupFormatError)"},
        {"seed not text", R"({"v":1,"signerSeed":5,"boxSeed":")" + url + R"("})",
         "stored backup identity is unreadable (BackupFormatError)"},
        {"not JSON", "{v:1", "stored backup identity is unreadable (JsonDecodeError)"},
    };
    for (const auto& c : cases) {
        auto platform = std::make_shared<InMemorySecureStorage>();
        runTask(platform->write("backup/identity", c.record));
        NativeAuthStorage storage(platform);
        // The seed check inside runs only if loading succeeds; otherwise the exception's text
        // becomes `error`.
        const std::string error = failure([&] {
            const BackupIdentity identity = runTask(BackupIdentity::loadOrCreate(storage));
            EXPECT_EQ(identity.signer.seed.exposed(), seed) << c.name;
        });
        EXPECT_EQ(error, c.error.empty() ? "no failure" : c.error) << c.name;
        // Holds for good and bad rows alike: a standard-alphabet record is not rewritten, and an
        // unreadable one is not replaced by a new identity, which would destroy the only stored
        // seeds.
        EXPECT_EQ(platform->values().at("backup/identity"), c.record) << c.name;
        // Nothing of the record reaches the message.
        EXPECT_EQ(error.find(url.left(10).toStdString()), std::string::npos) << c.name;
    }
}

TEST(BackupIdentityTest, StorageFailuresAreReportedNotPapered) {
    {
        NativeAuthStorage storage(std::make_shared<FailingSecureStorage>());
        EXPECT_EQ(failure([&] { runTask(BackupIdentity::loadOrCreate(storage)); }),
                  "backup identity could not be read (SecureStorageException)");
    }
    auto platform = std::make_shared<SlowSecureStorage>();
    // Reads still work and find nothing, so a new identity is made and only saving it fails. The
    // caller must be told, since the identity would not survive a restart.
    platform->failWrites = true;
    NativeAuthStorage storage(platform);
    EXPECT_EQ(failure([&] { runTask(BackupIdentity::loadOrCreate(storage)); }), "backup identity not durable");
    // The record lives on in memory: the same process reads it back.
    const BackupIdentity again = runTask(BackupIdentity::loadOrCreate(storage));
    EXPECT_EQ(again.slotId.size(), 16);
    EXPECT_EQ(runTask(BackupIdentity::loadOrCreate(storage)).slotId, again.slotId);
}

}  // namespace
}  // namespace tavro
