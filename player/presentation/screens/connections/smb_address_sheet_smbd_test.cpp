// The SMB address sheet's model against private smbd servers through the
// native library: an account whose address is dead gets a working one (typed,
// or a discovered server whose first address is dead), and a wrong password,
// a share the server lacks and an NT1-only server each end as their problem
// with nothing stored.
#include "player/presentation/screens/connections/smb_address_sheet_model.h"

#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_accounts_test_support.h"
#include "player/core/sources/sources_test_support.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/native_client/native_core.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/smbd_server.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

// This id ties together the record that start() stores, the model under test and the later
// lookups.
const QString kAccount = QStringLiteral("s0123456789abcdef");

// Discovery that lists the given servers once.
class ListedServers : public SmbDiscovery {
public:
    explicit ListedServers(QList<DiscoveredSmbServer> servers) : servers_(std::move(servers)) {}
    // The signal is queued because nobody can connect to a browse before browse() has returned it;
    // emitted directly, the list would be lost. With the browse itself as context, Qt drops the
    // call if the browse is destroyed before the event loop runs.
    std::unique_ptr<SmbBrowse> browse() override {
        auto browse = std::make_unique<SmbBrowse>();
        SmbBrowse* raw = browse.get();
        // Copied by value, so the queued call doesn't depend on this discovery object still being
        // alive.
        const QList<DiscoveredSmbServer> found = servers_;
        QMetaObject::invokeMethod(raw, [raw, found] { Q_EMIT raw->serversChanged(found); }, Qt::QueuedConnection);
        return browse;
    }

private:
    QList<DiscoveredSmbServer> servers_;
};

class SmbAddress : public ::testing::Test {
protected:
    void SetUp() override {
        // The native core is one instance for the whole process: the first test that gets here
        // initialises it and later ones find it ready.
        if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    }
    // A container with one SMB account at `address` (share `share`) signed in
    // as `user`/`password`; discovery lists `found`.
    void start(const QString& address, const QString& share, const QString& user, const QString& password,
               QList<DiscoveredSmbServer> found = {}) {
        // The in-memory accounts and the listed servers are overrides, so they must be in place
        // before the container is built and anything is read from it.
        std::vector<Override> overrides = test::inMemoryFilesAccounts();
        overrides.push_back(smbDiscoveryProvider.overrideWithValue(
            std::static_pointer_cast<SmbDiscovery>(std::make_shared<ListedServers>(std::move(found)))));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        // Kept in the fixture so the records have a listener for the length of a test, not only
        // while start() runs.
        registry = container->listen(sourceRecordsProvider, [](const auto&, const auto&) {});
        SourceAccountRecord record = test::testRecord(kAccount, SourceKind::files, 1, {QStringLiteral("s1")});
        auto servers = record.servers();
        servers.front().connections = {ServerConnection{QUrl(QStringLiteral("smb://") + address + u'/' + share)}};
        record = record.copyWith({.servers = servers});
        runTask(container->notifier(sourceRecordsProvider)->putAccount(record));
        const QString token = SmbCredentials{user, password, std::nullopt}.toJson();
        runTask(container->read(sourceSecretsProvider)->writeAccountToken(record.account(), token));
    }
    QString firstConnection() {
        const SourceSnapshot snapshot = runTask(container->future(sourceRecordsProvider));
        const auto record = snapshot.recordOf(kAccount);
        // An account, server or connection that isn't there gives an empty string rather than
        // reading the front of an empty list.
        if (!record || record->servers().empty() || record->servers().front().connections.empty()) return {};
        return record->servers().front().connections.front().uri.toString();
    }
    // Saves and waits until the model is done: true when it asked to close.
    bool saved(SmbAddressSheetModel& model) {
        // Connected before save(), so a close request sent from inside save() would count too. The
        // wait is on busy(), not on the close, because a failed save never asks to close; a save
        // refused at once leaves busy() false and the wait ends immediately.
        bool closed = false;
        QObject::connect(&model, &SmbAddressSheetModel::closeRequested, &model, [&] { closed = true; });
        model.save();
        EXPECT_TRUE(spinUntil([&] { return !model.busy(); }, 60s));
        return closed;
    }

    // Declared before the subscription: members are destroyed in reverse order, so at the end of a
    // test the subscription goes before its container.
    std::unique_ptr<ProviderContainer> container;
    ProviderSubscription<AsyncValue<SourceSnapshot>> registry;
};

TEST_F(SmbAddress, ADeadAddressIsReplacedByOneThatServesTheShare) {
    test::SmbdServer server({{{"Media", "  valid users = daemon\n"}}, ""});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error();
    const QString user = QString::fromStdString(server.user());
    const QString password = QString::fromStdString(server.password());
    // Nothing is started on this port, so the stored address has the right host and share but no
    // server behind it.
    const int dead = test::SmbdServer::free_port();
    start(QStringLiteral("127.0.0.1:%1").arg(dead), QStringLiteral("Media"), user, password);

    SmbAddressSheetModel model(*container, kAccount);
    // The model opens with the stored URL split into its two fields.
    EXPECT_EQ(model.hostText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(model.portText(), QString::number(dead));
    // The stored share is lower case, the listed one is not: still the share.
    model.setHostText(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    // The host text now carries a port of its own, while the model was opened with the dead one in
    // portText. The check below shows that the typed port is the one stored.
    ASSERT_TRUE(saved(model)) << model.problemText().toStdString();
    EXPECT_EQ(firstConnection(), QStringLiteral("smb://127.0.0.1:%1/media").arg(server.port()));
}

// Follows a discovered server whose main address refuses. The save has to move on to the next
// address by itself, then store both with the working one in front.
TEST_F(SmbAddress, APickedServerIsTriedAtItsOtherAddresses) {
    test::SmbdServer::Options options{{{"Media", "  valid users = daemon\n"}}, ""};
    options.address = "127.0.0.2";  // 127.0.0.1 at the same port refuses
    test::SmbdServer server(options);
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error();
    const DiscoveredSmbServer nas{QStringLiteral("NAS"), std::nullopt, QStringLiteral("127.0.0.1"), server.port(),
                                  {QStringLiteral("127.0.0.2")}};
    start(QStringLiteral("127.0.0.9"), QStringLiteral("Media"), QString::fromStdString(server.user()),
          QString::fromStdString(server.password()), {nas});

    SmbAddressSheetModel model(*container, kAccount);
    // The list arrives through a queued signal, so the event loop has to run before there is an
    // index 0 to pick.
    ASSERT_TRUE(spinUntil([&] { return model.servers().size() == 1; }));
    model.pick(0);
    EXPECT_EQ(model.hostText(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(model.servers().front().toMap().value(QStringLiteral("picked")).toBool());
    ASSERT_TRUE(saved(model)) << model.problemText().toStdString();
    // The address that answered first, then the others.
    const SourceSnapshot snapshot = runTask(container->future(sourceRecordsProvider));
    const auto stored = snapshot.recordOf(kAccount);
    ASSERT_TRUE(stored);
    const SourceServer saved = stored->servers().front();
    // The refused address is kept as a second connection. This is an ASSERT because the lines
    // below index both entries.
    ASSERT_EQ(saved.connections.size(), 2u);
    EXPECT_EQ(saved.connections[0].uri.host(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(saved.connections[1].uri.host(), QStringLiteral("127.0.0.1"));
    // The name that discovery gave is stored with the server, along with its addresses.
    EXPECT_EQ(saved.serviceName, QStringLiteral("NAS"));
}

// Runs one account per case against two servers, one with default protocols and one limited to
// NT1. For "missing share" the sign-in is right but the server lists Media and not Films, so the
// problem names the share, in lower case.
TEST_F(SmbAddress, EachFailureShowsItsProblemAndStoresNothing) {
    test::SmbdServer server({{{"Media", "  valid users = daemon\n"}}, ""});
    test::SmbdServer old({{{"Media", "  valid users = daemon\n"}}, "  server min protocol = NT1\n  server max protocol = NT1\n"});
    if (!server.running() || !old.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error() << old.error();
    const QString user = QString::fromStdString(server.user());
    const QString password = QString::fromStdString(server.password());
    const struct {
        const char* name;
        QString share;
        QString password;
        int port;
        const char* problem;
    } cases[] = {
        {"wrong password", QStringLiteral("Media"), QStringLiteral("nope"), server.port(),
         "The username or password is wrong."},
        {"missing share", QStringLiteral("Films"), password, server.port(), "This server has no share named films"},
        {"NT1 only", QStringLiteral("Media"), password, old.port(),
         "This server only speaks SMB1, which the player doesn't support. Turn on SMB2 or later in its settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh container, so neither a stored record nor a problem carries over
        // from the case before.
        start(QStringLiteral("127.0.0.9"), c.share, user, c.password);
        const QString before = firstConnection();
        SmbAddressSheetModel model(*container, kAccount);
        model.setHostText(QStringLiteral("127.0.0.1"));
        // Host and port go into separate fields here, unlike the first test, which types both into
        // the host text.
        model.setPortText(QString::number(c.port));
        EXPECT_FALSE(saved(model));
        EXPECT_EQ(model.problemText(), QString::fromUtf8(c.problem));
        // Compared with the value read before the save, which shows that the failed address didn't
        // replace the old one.
        EXPECT_EQ(firstConnection(), before);
    }
}

// Checked before anything is contacted: a port out of range, a host with a
// blank, and an account without stored credentials.
TEST_F(SmbAddress, BadAddressesAndMissingCredentialsNeverReachTheServer) {
    start(QStringLiteral("127.0.0.9"), QStringLiteral("Media"), QStringLiteral("u"), QStringLiteral("p"));
    SmbAddressSheetModel model(*container, kAccount);
    // Port 0 is below the range and 70000 above 65535. The last two leave the port empty, which is
    // allowed, so there the blank and the slash in the host are what gets refused.
    for (const auto& [host, port] : {std::pair{"nas", "0"}, {"nas", "70000"}, {"my nas", ""}, {"nas/x", ""}}) {
        model.setHostText(QString::fromLatin1(host));
        model.setPortText(QString::fromLatin1(port));
        model.save();
        // Checked without running the event loop: a refused address must end inside save() itself,
        // before any task starts.
        EXPECT_FALSE(model.busy()) << host << ":" << port;
        EXPECT_EQ(model.problemText(),
                  QStringLiteral("Enter the server's address and, if you give one, a port between 1 and 65535."));
    }
    // Only the token is deleted. The account's record stays, so the model still has a connection
    // to change.
    runTask(container->read(sourceSecretsProvider)->deleteAccountToken(
        runTask(container->future(sourceRecordsProvider)).recordOf(kAccount)->account()));
    model.setHostText(QStringLiteral("127.0.0.1"));
    // The address is valid now, but nothing listens there. Getting the password problem instead of
    // an unreachable server shows that the credentials are looked up first.
    model.setPortText(QString::number(test::SmbdServer::free_port()));
    EXPECT_FALSE(saved(model));
    EXPECT_EQ(model.problemText(), QStringLiteral("The username or password is wrong."));
}

}  // namespace
}  // namespace tavro
