// The Secret Service implementation against a real gnome-keyring. The test
// program runs itself again inside `dbus-run-session`, where it starts its own
// unlocked gnome-keyring with a temporary home; and once more with a session
// bus address that leads nowhere, to show what happens without a Secret
// Service.
#include "player/foundation/secure_storage/keychain_secure_storage.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

const char* kRole = "TAVRO_SECURE_STORAGE_TEST_ROLE";

bool runningAs(const char* role) { return qEnvironmentVariable(kRole) == QLatin1String(role); }

// Runs this program again with only the tests of `suite`, the given
// environment and, when given, under `wrapper`. Answers the exit code; the
// child's output is passed through.
int runSelf(const QString& suite, const QProcessEnvironment& env, const QStringList& wrapper = {}) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args = wrapper;
    args << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=%1.*").arg(suite);
    const QString program = args.takeFirst();
    child.start(program, args);
    if (!child.waitForStarted(10000) || !child.waitForFinished(100000)) return -1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

QString secretTool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), args);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool anyFileUnderContains(const QString& root, const QByteArray& needle) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) return true;
    }
    return false;
}

TEST(SecretService, ItemsWrittenThroughTheKeychainAreFoundBySecretTool) {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed, so no Secret Service can run here";
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), QStringLiteral("keyring"));
    EXPECT_EQ(runSelf(QStringLiteral("InsideKeyringSession"), env, {QStringLiteral("dbus-run-session"), QStringLiteral("--")}), 0);
}

TEST(SecretService, WithoutOneTheStorageReportsDegraded) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), QStringLiteral("none"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tavro-bus"));
    env.remove(QStringLiteral("DISPLAY"));
    EXPECT_EQ(runSelf(QStringLiteral("InsideNoSecretService"), env), 0);
}

class InsideKeyringSession : public testing::Test {
protected:
    void SetUp() override {
        if (!runningAs("keyring")) GTEST_SKIP() << "runs inside the session started by SecretService tests";
        ASSERT_TRUE(home.isValid());
        // A keyring of our own: never the user's.
        for (const char* sub : {"data", "config", "cache", "run"}) QDir(home.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());

        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(daemon.waitForStarted(10000));
        daemon.write("test-keyring-password");
        daemon.closeWriteChannel();
        auto* bus = QDBusConnection::sessionBus().interface();
        ASSERT_NE(bus, nullptr) << "no session bus inside dbus-run-session";
        const bool up = test::spinUntil(
            [&] {
                return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() &&
                       secretTool({QStringLiteral("search"), QStringLiteral("probe"), QStringLiteral("none")}).isEmpty();
            },
            std::chrono::seconds(20));
        if (!up) GTEST_SKIP() << "gnome-keyring did not come up on the session bus";
        // The login collection is created on the first store; prime it.
        QProcess store;
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("probe"), QStringLiteral("1")});
        store.write("x");
        store.closeWriteChannel();
        store.waitForFinished(10000);
    }
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(5000)) daemon.kill();
        }
    }

    QTemporaryDir home;
    QProcess daemon;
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
    EXPECT_FALSE(anyFileUnderContains(home.path(), secret.toUtf8())) << "the secret sits in clear on disk";

    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("peer_group/secret"))), secret);
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("diagnostics.crashes"))), QStringLiteral(" True"));
    EXPECT_EQ(test::runTask(storage.read(QStringLiteral("absent"))), std::nullopt);

    // A fresh instance finds the key index in the keychain itself.
    KeychainSecureStorage later(service);
    auto accounts = test::runTask(later.readAll(QStringLiteral("source/acc1/")));
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts.at(QStringLiteral("source/acc1/profile/p1")), QStringLiteral("t2"));
    EXPECT_EQ(accounts.at(QStringLiteral("source/acc1/token")), QStringLiteral("t1"));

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

TEST(InsideNoSecretService, CallsFailAsUnavailableAndTheAuthStorageIsDegraded) {
    if (!runningAs("none")) GTEST_SKIP() << "runs in the process started by SecretService tests";
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());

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
