// The Secret Service implementation against a real gnome-keyring. The test
// program runs itself again inside `dbus-run-session`, where it starts its own
// unlocked gnome-keyring with a temporary home; and once more with a session
// bus address that leads nowhere, to show what happens without a Secret
// Service.
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include "tests/support/event_wait.h"
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include "tests/support/qt_printers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace tavro;
using test::anyFileUnderContains;
using test::secretTool;

namespace {

TEST(SecretService, ItemsWrittenThroughTheKeychainAreFoundBySecretTool) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsideKeyringSession")), 0);
}

TEST(SecretService, WithoutOneTheStorageReportsDegraded) {
    EXPECT_EQ(test::runWithoutSecretService(QStringLiteral("InsideNoSecretService")), 0);
}

TEST(SecretService, StartingItHasTheBusStartIt) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsideSessionWithoutKeyring")), 0);
}

TEST(SecretService, SeveralKeysAreRemovedAtOnce) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsideKeyringRemovals")), 0);
}

TEST(SecretService, OneThatNeverAnswersCostsOneDeadline) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsideHungSecretService")), 0);
}

TEST(SecretService, OneThatAnswersLateStillStoresWhatWasWritten) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsideSlowSecretService")), 0);
}

// Takes every call and never answers, as a Secret Service stuck behind a
// dead prompt does.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        ++calls;
        message.setDelayedReply(true);
        return true;
    }
    int calls = 0;
};

// The bus of the session has no keyring: this process holds the Secret
// Service's name itself and never answers. The first call fails after the
// deadline, later ones at once without asking the bus, and the
// application's storage goes on in memory, marked degraded for writes.
TEST(InsideHungSecretService, FailsAfterTheDeadlineThenAtOnce) {
    if (test::keyringRole() != test::KeyringRole::keyring)
        GTEST_SKIP() << "runs inside the session started by SecretService tests";
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentService silent;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));

    auto platform = std::make_shared<KeychainSecureStorage>(QStringLiteral("Tavro Player Test"),
                                                            std::chrono::milliseconds(500));
    try {
        test::runTask(platform->read(QStringLiteral("auth_token")));
        FAIL() << "a read of a silent service answered";
    } catch (const SecureStorageException& e) {
        EXPECT_EQ(e.kind(), SecureStorageErrorKind::unavailable);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("did not answer"))) << e.what();
    }
    EXPECT_GT(silent.calls, 0) << "the service was asked";
    const int asked = silent.calls;
    try {
        test::runTask(platform->write(QStringLiteral("auth_token"), QStringLiteral("t")));
        FAIL() << "a write to a silent service answered";
    } catch (const SecureStorageException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("is not answering"))) << e.what();
    }
    EXPECT_EQ(silent.calls, asked) << "a hung service is not asked again";

    NativeAuthStorage storage(platform);
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("server_url"))), std::nullopt);
    test::runTask(storage.write(QStringLiteral("server_url"), QStringLiteral("https://a.example")));
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("server_url"))), QStringLiteral("https://a.example"));
    EXPECT_TRUE(storage.degraded());
}

// The keyring holds its answers past the deadline, as it does while its
// unlock prompt waits for the user. What was written meanwhile (the first
// write timed out, the next failed at once, a key written twice and one
// removed) lives on in memory and reaches the keyring once it answers.
TEST(InsideSlowSecretService, WritesMadeWhileItWaitsAreStoredOnceItAnswers) {
    if (test::keyringRole() != test::KeyringRole::keyring)
        GTEST_SKIP() << "runs inside the session started by SecretService tests";
    test::PrivateKeyring keyring;
    if (auto failure = keyring.start()) FAIL() << failure->toStdString();
    const QString service = QStringLiteral("Tavro Player Test");
    test::runTask(KeychainSecureStorage(service).write(QStringLiteral("source/gone/token"), QStringLiteral("old")));

    auto platform = std::make_shared<KeychainSecureStorage>(service, std::chrono::milliseconds(500));
    NativeAuthStorage storage(platform);
    keyring.pause();
    test::runTask(storage.write(QStringLiteral("source/smb1/account_token"), QStringLiteral("first")));
    test::runTask(storage.write(QStringLiteral("source/smb2/account_token"), QStringLiteral("pw-two")));
    test::runTask(storage.write(QStringLiteral("source/smb1/account_token"), QStringLiteral("pw-one")));
    test::runTask(storage.remove(QStringLiteral("source/gone/token")));
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("source/smb1/account_token"))), QStringLiteral("pw-one"));
    keyring.resume();

    const auto lookup = [&](const char* key) {
        return secretTool({QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"),
                           QString::fromLatin1(key)});
    };
    EXPECT_TRUE(test::spinUntil([&] { return lookup("source/smb1/account_token") == QStringLiteral("pw-one"); },
                                std::chrono::seconds(20)))
        << "stored: \"" << lookup("source/smb1/account_token").toStdString() << '"';
    EXPECT_TRUE(test::spinUntil([&] { return lookup("source/smb2/account_token") == QStringLiteral("pw-two"); },
                                std::chrono::seconds(20)));
    EXPECT_TRUE(test::spinUntil([&] { return lookup("source/gone/token").isEmpty(); }, std::chrono::seconds(20)));
    // The next start lists and reads them from the keychain.
    const auto listed = test::runTask(KeychainSecureStorage(service).readAll(QStringLiteral("source/")));
    EXPECT_EQ(listed, (std::map<QString, QString>{{QStringLiteral("source/smb1/account_token"), QStringLiteral("pw-one")},
                                                  {QStringLiteral("source/smb2/account_token"), QStringLiteral("pw-two")}}));
}

// A session whose bus can start a Secret Service but has none running yet,
// as a fresh desktop session: asked to, the bus starts it, before any call.
TEST(InsideSessionWithoutKeyring, TheBusStartsTheService) {
    if (test::keyringRole() != test::KeyringRole::keyring)
        GTEST_SKIP() << "runs inside the session started by SecretService tests";
    const QString name = QStringLiteral("org.freedesktop.secrets");
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    if (!bus->activatableServiceNames().value().contains(name))
        TAVRO_SKIP_MISSING_TOOL() << "the session bus has no Secret Service to start";
    ASSERT_FALSE(bus->isServiceRegistered(name).value());
    KeychainSecureStorage::startService();
    EXPECT_TRUE(test::spinUntil([&] { return bus->isServiceRegistered(name).value(); }));
}

class InsideKeyringSession : public testing::Test {
protected:
    void SetUp() override {
        if (test::keyringRole() != test::KeyringRole::keyring)
            GTEST_SKIP() << "runs inside the session started by SecretService tests";
        if (auto failure = keyring.start()) FAIL() << failure->toStdString();
    }

    test::PrivateKeyring keyring;
};

TEST_F(InsideKeyringSession, WritesReadsListsAndDeletes) {
    const QString service = QStringLiteral("Tavro Player Test");
    KeychainSecureStorage storage(service);
    const QString secret = QStringLiteral("s3cr3t välue ✓");
    test::runTask(storage.write(QStringLiteral("peer_group/secret"), secret));
    // Values come back byte for byte: only the exact text "true" is "true".
    test::runTask(storage.write(QStringLiteral("diagnostics.crashes"), QStringLiteral(" True")));
    test::runTask(storage.write(QStringLiteral("source/acc1/token"), QStringLiteral("t1")));
    test::runTask(storage.write(QStringLiteral("source/acc1/profile/p1"), QStringLiteral("t2")));
    test::runTask(storage.write(QStringLiteral("source/acc10/token"), QStringLiteral("t3")));

    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"),
                          QStringLiteral("peer_group/secret")}),
              secret);
    EXPECT_FALSE(anyFileUnderContains(keyring.home(), secret.toUtf8())) << "the secret sits in clear on disk";

    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("peer_group/secret"))), secret);
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("diagnostics.crashes"))), QStringLiteral(" True"));
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("absent"))), std::nullopt);

    // A fresh instance finds the key index in the keychain itself.
    KeychainSecureStorage later(service);
    auto accounts = test::runTask(later.readAll(QStringLiteral("source/acc1/")));
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts.at(QStringLiteral("source/acc1/profile/p1")), QStringLiteral("t2"));
    EXPECT_EQ(accounts.at(QStringLiteral("source/acc1/token")), QStringLiteral("t1"));

    // The index this instance keeps stays whole after being read: listing
    // again, rewriting a known key and adding one keep every key listed.
    EXPECT_EQ(test::runTask(later.readAll(QStringLiteral("source/acc1/"))).size(), 2u);
    test::runTask(later.write(QStringLiteral("source/acc1/token"), QStringLiteral("t1")));
    test::runTask(later.write(QStringLiteral("source/acc2/token"), QStringLiteral("t4")));
    EXPECT_EQ(test::runTask(KeychainSecureStorage(service).readAll(QStringLiteral("source/"))).size(), 4u);
    test::runTask(later.remove(QStringLiteral("source/acc2/token")));

    test::runTask(later.remove(QStringLiteral("source/acc1/token")));
    test::runTask(later.remove(QStringLiteral("never/there")));
    EXPECT_EQ(test::runTask(KeychainSecureStorage(service).readAll(QStringLiteral("source/"))).size(), 2u);
    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"),
                          QStringLiteral("source/acc1/token")}),
              QString());

    NativeAuthStorage auth(std::make_shared<KeychainSecureStorage>(service));
    test::runTask(auth.write(QStringLiteral("device_id"), QStringLiteral("1234")));
    EXPECT_FALSE(auth.degraded());
    EXPECT_EQ(test::runTask(NativeAuthStorage(std::make_shared<KeychainSecureStorage>(service))
                                .readStrict(QStringLiteral("device_id"))),
              QStringLiteral("1234"));
}

// A keyring of its own in a process of its own (the Secret Service client
// keeps its session for the process).
class InsideKeyringRemovals : public InsideKeyringSession {};

// Keys removed together (an absent one among them) are gone from the
// keychain and from the index; the others stay listed.
TEST_F(InsideKeyringRemovals, RemovesSeveralKeysAtOnce) {
    const QString service = QStringLiteral("Tavro Player Test");
    KeychainSecureStorage storage(service);
    for (const char* key : {"source/a/token", "source/b/token", "source/c/token"})
        test::runTask(storage.write(QString::fromLatin1(key), QStringLiteral("t")));
    test::runTask(storage.removeEach(
        {QStringLiteral("source/a/token"), QStringLiteral("never/there"), QStringLiteral("source/c/token")}));
    for (const char* key : {"source/a/token", "source/c/token"})
        EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"),
                              QString::fromLatin1(key)}),
                  QString())
            << key;
    EXPECT_EQ(test::runTask(KeychainSecureStorage(service).readAll(QStringLiteral("source/"))),
              (std::map<QString, QString>{{QStringLiteral("source/b/token"), QStringLiteral("t")}}));
}

TEST(InsideNoSecretService, CallsFailAsUnavailableAndTheAuthStorageIsDegraded) {
    if (test::keyringRole() != test::KeyringRole::none)
        GTEST_SKIP() << "runs in the process started by SecretService tests";
    QTemporaryDir home;
    test::useHome(home.path());

    auto platform = std::make_shared<KeychainSecureStorage>(QStringLiteral("Tavro Player Test"));
    try {
        test::runTask(platform->write(QStringLiteral("peer_group/secret"), QStringLiteral("plain-never")));
        FAIL() << "a write without a Secret Service succeeded";
    } catch (const SecureStorageException& e) {
        EXPECT_NE(e.kind(), SecureStorageErrorKind::denied) << e.what();
    }
    EXPECT_THROW(test::runTask(platform->read(QStringLiteral("peer_group/secret"))), SecureStorageException);

    NativeAuthStorage auth(platform);
    test::runTask(auth.write(QStringLiteral("peer_group/secret"), QStringLiteral("plain-never")));
    EXPECT_TRUE(auth.degraded());
    EXPECT_EQ(test::runTask(auth.read(QStringLiteral("peer_group/secret"))), QStringLiteral("plain-never"));
    EXPECT_FALSE(anyFileUnderContains(home.path(), "plain-never")) << "fell back to a plain file";
}

}  // namespace
