// A Jellyfin sign-in whose secrets go to a real Secret Service: a
// gnome-keyring of the test's own in a D-Bus session of its own.
#include "player/core/sources/jellyfin/jellyfin_kit.h"
#include "player/core/sources/jellyfin/jellyfin_sign_in.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "tests/fakes/fake_jellyfin_server.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Both the storage under test and the lookups by the outside tool use this name, so they meet on
// the same entries.
const QString kService = QStringLiteral("Tavro Player Test");

// Starts the keyring session and expects the run inside it to end with 0. The name passed here is
// that of the suite below, so the two must be renamed together.
TEST(JellyfinSignInSecretService, InAPrivateKeyring) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("JellyfinSignInInKeyring")), 0);
}

TEST(JellyfinSignInInKeyring, TheTokenAndDeviceIdAreKeptThere) {
    // In an ordinary run of the test program the role differs and the test skips itself; only the
    // session started above gets further.
    if (test::keyringRole() != test::KeyringRole::keyring)
        GTEST_SKIP() << "runs inside the session started by JellyfinSignInSecretService";
    test::PrivateKeyring keyring;
    if (auto failure = keyring.start()) FAIL() << failure->toStdString();

    test::FakeJellyfinServer server(QStringLiteral("srv1"));
    ASSERT_TRUE(server.start());
    server.quickConnectEnabled = false;
    server.users = {{QStringLiteral("user1"), QStringLiteral("ann"), QStringLiteral("correct horse")}};
    NativeAuthStorage storage(std::make_shared<KeychainSecureStorage>(kService));
    test::FakeSourcesWorld world;
    world.start({sourceSecretsProvider.overrideWithValue(std::make_shared<SourceSecrets>(storage)),
                 jellyfinKitProvider.overrideWithValue(makeJellyfinKit()),
                 jellyfinIdentityProvider.overrideWithValue(loadJellyfinIdentity(storage))});
    // Held to the end of the test, so the sign-in provider has a listener while both steps run and
    // its state is read.
    auto keep = world.container().listen(jellyfinSignInProvider(std::nullopt), [](const auto&, const auto&) {});
    auto controller = world.container().notifier(jellyfinSignInProvider(std::nullopt));
    // The address goes first: the password step takes no server of its own and relies on the one
    // submitted here.
    runTask(controller->submitAddress(server.origin()));
    runTask(controller->submitPassword(QStringLiteral("ann"), QStringLiteral("correct horse")));
    const JellyfinSignInState state = world.container().read(jellyfinSignInProvider(std::nullopt));
    ASSERT_TRUE(std::holds_alternative<JellyfinSignedIn>(state));

    const auto records = runTask(world.container().future(sourceRecordsProvider)).records;
    ASSERT_EQ(records.size(), 1u);
    const QString key = records.front().account().storageNamespace + QStringLiteral("/account_token");
    // Reads through a separate command-line tool instead of the storage class, so a hit shows that
    // the value really reached the Secret Service.
    const auto lookup = [](const QString& k) {
        return test::secretTool({QStringLiteral("lookup"), QStringLiteral("server"), kService, QStringLiteral("user"), k});
    };
    const QString token = lookup(key);
    EXPECT_TRUE(server.tokens.contains(token)) << token.toStdString();
    // This key has no account namespace in front, unlike the token's: the id belongs to the
    // installation, not to one account.
    const QString deviceId = lookup(QStringLiteral("jellyfin/device_id"));
    EXPECT_EQ(deviceId.size(), 32);
    // The same device id signed the requests; the password is kept nowhere.
    EXPECT_TRUE(server.http().requests("/Users/AuthenticateByName").back().headers.valueOr("Authorization")
                    .contains(deviceId.toUtf8()));
    // The password must be in neither folder. The token is looked for only in the world's folder,
    // since the keyring does hold it.
    EXPECT_FALSE(test::anyFileUnderContains(keyring.home(), "correct horse"));
    EXPECT_FALSE(test::anyFileUnderContains(world.folder(), "correct horse"));
    EXPECT_FALSE(test::anyFileUnderContains(world.folder(), token.toUtf8()));
}

}  // namespace
}  // namespace tavro
