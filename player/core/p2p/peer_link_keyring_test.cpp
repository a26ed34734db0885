// The node identity in a real keychain: the native peer host started twice
// from the stored secret has one node id, the one the secret gives without a
// host; a planted 16-byte secret is replaced once and then kept.
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/node_identity.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "player/native_client/native_core.h"
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

TEST(PeerLinkKeyring, InAKeyring) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsidePeerLinkKeyring")), 0);
}

// One start of the peer link as a new process would make it: a loader of its
// own over the keychain, the library's host, no relays reachable.
QString startedNodeId() {
    NativeP2pServiceDeps deps;
    deps.identity = std::make_shared<NodeIdentityLoader>();
    deps.resolveRelays = []() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{QStringLiteral("https://127.0.0.1:9/")}}; };
    NativeP2pService service(deps);
    runTask(service.initialize());
    const QString id = service.nodeId().value_or(QString());
    service.dispose();
    return id;
}

TEST(InsidePeerLinkKeyring, TwoStartsOneNodeIdAndAMalformedSecretReplacedOnce) {
    if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
    test::PrivateKeyring keyring;
    if (auto failure = keyring.start()) FAIL() << failure->toStdString();
    runTask(NativeCore::instance().init());

    const QString first = startedNodeId();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(startedNodeId(), first);

    // The id the stored secret gives is the host's, known before any host
    // of the process is up.
    KeychainSecureStorage keychain;
    const std::optional<QString> secret = runTask(keychain.read(QStringLiteral("p2p_node_secret")));
    ASSERT_TRUE(secret);
    EXPECT_EQ(nodeIdOfSecret(QByteArray::fromBase64(secret->toLatin1())), first);
    {
        NativeP2pServiceDeps deps;
        deps.identity = std::make_shared<NodeIdentityLoader>();
        NativeP2pService service(deps);
        EXPECT_FALSE(service.ownNodeId());
        EXPECT_EQ(runTask(service.readOwnNodeId()), first);
        EXPECT_EQ(service.ownNodeId(), first);
        EXPECT_FALSE(service.nodeId()) << "reading the identity started no host";
        service.dispose();
    }

    runTask(keychain.write(QStringLiteral("p2p_node_secret"), QString::fromLatin1(QByteArray(16, 'x').toBase64())));
    const QString replaced = startedNodeId();
    EXPECT_NE(replaced, first);
    const std::optional<QString> stored = runTask(keychain.read(QStringLiteral("p2p_node_secret")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(QByteArray::fromBase64(stored->toLatin1()).size(), 32);
    EXPECT_EQ(startedNodeId(), replaced);
}

}  // namespace
}  // namespace tavro
