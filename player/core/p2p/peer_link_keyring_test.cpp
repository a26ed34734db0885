// The node identity in a real keychain: the native peer host started twice
// from the stored secret has one node id; a planted 16-byte secret is
// replaced once and then kept.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/node_identity.h"
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "player/native_client/native_core.h"
#include "tests/support/keyring_session.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

TEST(PeerLinkKeyring, InAKeyring) {
    if (auto missing = test::missingKeyringTools()) GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsidePeerLinkKeyring")), 0);
}

// One start of the peer link as a new process would make it: a loader of its
// own over the keychain and the library's host. It is left once the host is
// up (its node address known): a process that ends while a host is still
// coming up races the host's TLS set-up against the crypto library's exit.
QString startedNodeId(const QString& relay) {
    NativeP2pServiceDeps deps;
    deps.identity = std::make_shared<NodeIdentityLoader>();
    deps.resolveRelays = [relay]() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{relay}}; };
    NativeP2pService service(deps);
    runTask(service.initialize());
    test::spinUntil([&] { return service.nodeAddr().has_value(); }, std::chrono::seconds(120));
    const QString id = service.nodeId().value_or(QString());
    service.dispose();
    return id;
}

TEST(InsidePeerLinkKeyring, TwoStartsOneNodeIdAndAMalformedSecretReplacedOnce) {
    if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
    test::PrivateKeyring keyring;
    if (auto failure = keyring.start()) FAIL() << failure->toStdString();
    runTask(NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relayProcess("tavro-peer-link-keyring");
    if (!relayProcess.process()) GTEST_SKIP() << "the openssl tool is not available to make the relay's certificate";
    const QString relay = QString::fromStdString(relayProcess.url());

    const QString first = startedNodeId(relay);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(startedNodeId(relay), first);

    KeychainSecureStorage keychain;
    runTask(keychain.write(QStringLiteral("p2p_node_secret"), QString::fromLatin1(QByteArray(16, 'x').toBase64())));
    const QString replaced = startedNodeId(relay);
    EXPECT_NE(replaced, first);
    const std::optional<QString> stored = runTask(keychain.read(QStringLiteral("p2p_node_secret")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(QByteArray::fromBase64(stored->toLatin1()).size(), 32);
    EXPECT_EQ(startedNodeId(relay), replaced);
}

}  // namespace
}  // namespace tavro
