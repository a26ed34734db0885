// Account secrets in a real Secret Service: a gnome-keyring of the test's
// own in a D-Bus session of its own, and a run with no Secret Service at all.
#include "player/core/sources/store/source_secrets.h"

#include "player/core/sources/sources_test_support.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "tests/support/keyring_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::secretTool;
using test::testServer;

// Entries are filed under this service name, which keeps them apart from those of the player
// itself; lookup passes the same name as its "server" attribute.
const QString kService = QStringLiteral("Tavro Player Test");

TEST(SourceSecretsInSecretService, InAPrivateKeyring) {
    // Without the keyring tools the session cannot be started, so the test is skipped instead of
    // failing.
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    // The string is the name of the fixture suite below, and both must change together. Its tests
    // run in the started session, and 0 means that run succeeded.
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("SourceSecretsInKeyring")), 0);
}

TEST(SourceSecretsInSecretService, WithoutASecretService) {
    EXPECT_EQ(test::runWithoutSecretService(QStringLiteral("SourceSecretsWithoutKeyring")), 0);
}

// The fourth field is true just for the id "owner", the one id for which userToken falls back to
// the account token; P1 and P2 get false.
SourceProfile profile(const QString& accountId, const QString& id) {
    return SourceProfile{id, accountId, QStringLiteral("Profile ") + id, id == QStringLiteral("owner"), false};
}

// Two accounts whose namespaces share a prefix ("source/acc1" and
// "source/acc10"), so that a delete by prefix would take the other's keys.
// The first has profiles P1 and P2, server S2 of P1, S3 of P2, and S1 chosen.
struct Accounts {
    // S1 is chosen but has no server entry, so deleteAll can learn of its key only from
    // chosenServers().
    SourceAccountRecord first{
        ProviderAccount{QStringLiteral("acc1"), SourceKind::plex, QStringLiteral("First"),
                        SourceSecrets::newStorageNamespace(QStringLiteral("acc1")), QStringLiteral("P1"), false},
        1,
        {profile(QStringLiteral("acc1"), QStringLiteral("P1")), profile(QStringLiteral("acc1"), QStringLiteral("P2"))},
        {testServer(QStringLiteral("acc1"), QStringLiteral("S2"), QStringLiteral("P1")),
         testServer(QStringLiteral("acc1"), QStringLiteral("S3"), QStringLiteral("P2"))},
        std::vector<QString>{QStringLiteral("S1")}};
    // Uses the server id S1 again, so a removal that got the namespace wrong could hit this
    // account.
    SourceAccountRecord other{
        ProviderAccount{QStringLiteral("acc10"), SourceKind::jellyfin, QStringLiteral("Other"),
                        SourceSecrets::newStorageNamespace(QStringLiteral("acc10")), QStringLiteral("owner"), false},
        2,
        {profile(QStringLiteral("acc10"), QStringLiteral("owner"))},
        {testServer(QStringLiteral("acc10"), QStringLiteral("S1"))}};
    // No token is written for this account, which makes it the case where hasAccountToken must
    // answer false.
    ProviderAccount never{QStringLiteral("acc2"), SourceKind::jellyfin, QStringLiteral("Never"),
                          SourceSecrets::newStorageNamespace(QStringLiteral("acc2")), QStringLiteral("owner"), false};

    // The two indexes are independent and must be within the record's lists. For the first
    // account, 1 and 0 pair P2 with S2, although S2 belongs to P1.
    Source sourceOf(const SourceAccountRecord& record, int profileIndex, int serverIndex) const {
        return Source{record.account(), record.profiles().at(profileIndex), record.servers().at(serverIndex)};
    }
};

// Serialized credentials are opaque text to the secrets: kept byte for byte.
const QString kCredentials = QStringLiteral(R"({"user":"anna","password":"pä\"ss ✓"})");

class SourceSecretsInKeyring : public testing::Test {
protected:
    void SetUp() override {
        // Outside the private session these tests would write to whatever Secret Service the user
        // has running.
        if (test::keyringRole() != test::KeyringRole::keyring)
            GTEST_SKIP() << "runs inside the session started by SourceSecretsInSecretService";
        // start() returns a message on failure and nothing on success. FAIL in SetUp keeps the
        // test body from running without a keyring.
        if (auto failure = keyring.start()) FAIL() << failure->toStdString();
    }
    // A storage object as a later run of the program makes it: nothing cached.
    static NativeAuthStorage freshStorage() {
        return NativeAuthStorage(std::make_shared<KeychainSecureStorage>(kService));
    }
    // Asks the keyring without going through KeychainSecureStorage. The attribute pair must match
    // the one that class stores an entry under, or nothing is found.
    static QString lookup(const QString& key) {
        return secretTool({QStringLiteral("lookup"), QStringLiteral("server"), kService, QStringLiteral("user"), key});
    }

    // The fixture is built anew for each test, so each gets its own keyring object and accounts.
    test::PrivateKeyring keyring;
    Accounts a;
};

TEST_F(SourceSecretsInKeyring, KeysSurviveANewStorageAndDeleteAllTakesOnlyItsAccount) {
    const auto& first = a.first.account();
    const auto& other = a.other.account();
    {
        // Both objects end with this block, so the reads further down cannot be answered by
        // anything they held.
        auto auth = freshStorage();
        SourceSecrets secrets(auth);
        // The value contains quotes, a backslash and the non-ASCII characters ä and ✓, so an
        // encoding slip shows up in the comparisons below.
        runTask(secrets.writeAccountToken(first, kCredentials));
        runTask(secrets.writeUserToken(first, QStringLiteral("P1"), QStringLiteral("user-p1")));
        runTask(secrets.writeUserToken(first, QStringLiteral("P2"), QStringLiteral("user-p2")));
        for (const auto& [profileId, serverId] : {std::pair{"P1", "S1"}, {"P1", "S2"}, {"P2", "S3"}}) {
            // Written to the storage directly under the key from _serverKey; serverToken must
            // later build the same key from a Source to find it.
            runTask(auth.write(SourceSecrets::_serverKey(first, QString::fromLatin1(profileId), QString::fromLatin1(serverId)),
                               QStringLiteral("server-%1-%2").arg(QLatin1String(profileId), QLatin1String(serverId))));
        }
        runTask(secrets.writeAccountToken(other, QStringLiteral("other-token")));
        runTask(auth.write(SourceSecrets::_serverKey(other, QStringLiteral("owner"), QStringLiteral("S1")),
                           QStringLiteral("other-server")));
        // Not degraded means the writes reached the keyring and did not stay in memory only.
        EXPECT_FALSE(secrets.degraded());
    }

    // In the keyring under the three key forms.
    EXPECT_EQ(lookup(QStringLiteral("source/acc1/account_token")), kCredentials);
    EXPECT_EQ(lookup(QStringLiteral("source/acc1/P2/user_token")), QStringLiteral("user-p2"));
    EXPECT_EQ(lookup(QStringLiteral("source/acc1/P1/S2/token")), QStringLiteral("server-P1-S2"));

    SourceSecrets later(freshStorage());
    EXPECT_EQ(runTask(later.accountToken(first)), kCredentials);
    EXPECT_EQ(runTask(later.userToken(first, QStringLiteral("P1"))), QStringLiteral("user-p1"));
    EXPECT_EQ(runTask(later.serverToken(a.sourceOf(a.first, 0, 0))), QStringLiteral("server-P1-S2"));
    EXPECT_EQ(runTask(later.serverToken(a.sourceOf(a.first, 1, 1))), QStringLiteral("server-P2-S3"));
    // P2 has no token for S2: source/acc1/P2/S2/token was not written, and serverToken does not
    // fall back to the token P1 has there.
    EXPECT_EQ(runTask(later.serverToken(a.sourceOf(a.first, 1, 0))), std::nullopt);
    // The owner profile has no user token of its own: the account token answers.
    EXPECT_EQ(runTask(later.userToken(other, QStringLiteral("owner"))), QStringLiteral("other-token"));
    EXPECT_EQ(runTask(later.hasAccountToken(first)), std::optional<bool>(true));
    EXPECT_EQ(runTask(later.hasAccountToken(a.never)), std::optional<bool>(false));

    // Makes eleven removals: one account token, two user tokens, six profile and server pairs,
    // then P1 with S2 and P2 with S3 again. Pairs such as P1 with S3 were never stored and must
    // cause no error.
    runTask(later.deleteAll(a.first));

    auto platform = std::make_shared<KeychainSecureStorage>(kService);
    // The closing slash matters: "source/acc1" alone would also match the keys under
    // "source/acc10".
    EXPECT_TRUE(runTask(platform->readAll(QStringLiteral("source/acc1/"))).empty());
    for (const char* key : {"source/acc1/account_token", "source/acc1/P1/user_token", "source/acc1/P2/user_token",
                            "source/acc1/P1/S1/token", "source/acc1/P1/S2/token", "source/acc1/P2/S3/token"})
        EXPECT_EQ(lookup(QString::fromLatin1(key)), QString()) << key;
    // Compared as a whole map, so a lost entry, a changed value or an extra key of the other
    // account fails the test.
    const std::map<QString, QString> kept{{QStringLiteral("source/acc10/account_token"), QStringLiteral("other-token")},
                                          {QStringLiteral("source/acc10/owner/S1/token"), QStringLiteral("other-server")}};
    EXPECT_EQ(runTask(platform->readAll(QStringLiteral("source/acc10/"))), kept);

    // Braces are needed here: with parentheses the line would declare a function taking a
    // parameter named platform.
    SourceSecrets afterwards{NativeAuthStorage(platform)};
    EXPECT_EQ(runTask(afterwards.hasAccountToken(first)), std::optional<bool>(false));
    EXPECT_EQ(runTask(afterwards.hasAccountToken(other)), std::optional<bool>(true));
    EXPECT_EQ(runTask(afterwards.userToken(first, QStringLiteral("P1"))), std::nullopt);
}

TEST(SourceSecretsWithoutKeyring, HasAccountTokenIsUnknownAndNothingFails) {
    // In any other process a Secret Service may answer, and the unknown result expected below
    // would not occur.
    if (test::keyringRole() != test::KeyringRole::none)
        GTEST_SKIP() << "runs in the process started by SourceSecretsInSecretService";
    QTemporaryDir home;
    // Set before the storage is made, so that files written under the home directory land where
    // the final scan looks.
    test::useHome(home.path());
    // Capturing starts before the first secret is written, so messages from the write itself are
    // included.
    test::LogCapture logs;
    Accounts a;
    const auto& first = a.first.account();

    SourceSecrets secrets{NativeAuthStorage(std::make_shared<KeychainSecureStorage>(kService))};
    EXPECT_EQ(runTask(secrets.hasAccountToken(first)), std::nullopt) << "a failing store is not an absent token";
    // The plain read reports the same failure as none, so only hasAccountToken can tell the two
    // cases apart.
    EXPECT_EQ(runTask(secrets.accountToken(first)), std::nullopt);
    // Failed reads alone do not count as degraded; the flag changes with the write below, when a
    // value exists only in memory.
    EXPECT_FALSE(secrets.degraded());

    // Written values live on in memory for this process, and say so.
    runTask(secrets.writeAccountToken(first, kCredentials));
    EXPECT_TRUE(secrets.degraded());
    EXPECT_EQ(runTask(secrets.accountToken(first)), kCredentials);
    // The value in memory now answers the strict read too, so the result goes from unknown to
    // true.
    EXPECT_EQ(runTask(secrets.hasAccountToken(first)), std::optional<bool>(true));
    // The removals must get through with no Secret Service, and the copy in memory must go as
    // well.
    runTask(secrets.deleteAll(a.first));
    EXPECT_EQ(runTask(secrets.accountToken(first)), std::nullopt);
    // The searched text is the user field inside kCredentials, so a match means the credentials
    // were written out in readable form.
    EXPECT_FALSE(test::anyFileUnderContains(home.path(), "anna")) << "credentials fell back to a plain file";
    EXPECT_FALSE(logs.joined().contains(QStringLiteral("anna"))) << "a secret reached the log";
}

}  // namespace
}  // namespace tavro
