// The SMB screen's model against a private smbd through the native library:
// a server found on the network, Connect, a share, a ticked folder and Save,
// as a person does it; the screen then leaves as a page does (deleted on a
// later turn) and the scan Save started goes on without it.
#include "player/presentation/screens/sources/add_smb_view_model.h"
#include "player/presentation/screens/sources/sources_navigation_test_support.h"

#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/files_accounts_test_support.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/domain/source_navigation.h"
#include "player/native_client/native_core.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/smbd_server.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <fstream>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

// The network shows one server: the private smbd.
class OneServer : public SmbDiscovery {
public:
    explicit OneServer(DiscoveredSmbServer server) : server_(std::move(server)) {}
    std::unique_ptr<SmbBrowse> browse() override {
        auto browse = std::make_unique<SmbBrowse>();
        SmbBrowse* raw = browse.get();
        const QList<DiscoveredSmbServer> found{server_};
        // Queued, because startBrowsing() connects to serversChanged after browse() returns and
        // would miss a signal sent from here. With raw as the context object, the call is dropped
        // if the browse is destroyed first.
        QMetaObject::invokeMethod(raw, [raw, found] { Q_EMIT raw->serversChanged(found); }, Qt::QueuedConnection);
        return browse;
    }

private:
    DiscoveredSmbServer server_;
};

// The screen's world: file accounts in memory, the private smbd as the one
// server on the network, and where the screen went.
std::vector<Override> screenWorld(const test::SmbdServer& server, test::RecordedNavigation& navigation) {
    // The name "NAS" is what the saved account's display name starts with, and the port is the one
    // the private smbd listens on.
    const DiscoveredSmbServer nas{QStringLiteral("NAS"), QStringLiteral("nas.lan"), QStringLiteral("127.0.0.1"),
                                  server.port(), {}};
    std::vector<Override> overrides = test::inMemoryFilesAccounts();
    overrides.push_back(
        smbDiscoveryProvider.overrideWithValue(std::static_pointer_cast<SmbDiscovery>(std::make_shared<OneServer>(nas))));
    overrides.push_back(navigation.override());
    return overrides;
}

// Goes through the whole screen once and then checks the stored account, its one root and the
// finished scan after the model is gone.
TEST(AddSmbScreen, ConnectTickSaveThenLeaveAndTheScanGoesOn) {
    test::SmbdServer server({{{"Media", "  valid users = daemon\n"}}, ""});
    // A machine on which smbd cannot start skips the test instead of failing it.
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error();
    // The native core is shared by the process, so whichever test runs first starts it.
    if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    const auto share = server.share_path("Media");
    // Films holds two videos at different depths, one in a subfolder and one directly inside.
    // Backup is there to be left unticked.
    std::filesystem::create_directories(share / "Films" / "Heat (1995)");
    std::ofstream(share / "Films" / "Heat (1995)" / "Heat.1995.1080p.mkv") << std::string(4000, 'h');
    std::ofstream(share / "Films" / "Ronin.1998.mkv") << std::string(3000, 'r');
    std::filesystem::create_directories(share / "Backup");

    test::UnansweredRelay relay;
    ASSERT_TRUE(relay.started());
    test::RecordedNavigation navigation;
    // A QPointer turns null when the model is deleted, which is how the test later sees that the
    // screen has gone.
    QPointer<AddSmbViewModel> model;
    ProviderContainer container(screenWorld(server, navigation));
    auto registry = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});

    model = new AddSmbViewModel(container, std::nullopt);
    navigation.screen = model.data();
    // The server arrives through a queued call, so the event loop has to turn before it can be
    // picked.
    ASSERT_TRUE(spinUntil([&] { return !model->servers().isEmpty(); }));
    model->pickServer(0);
    model->setProperty("user", QString::fromStdString(server.user()));
    model->setProperty("password", QString::fromStdString(server.password()));
    model->connect(false);
    // A reported problem ends the wait too, so a refused sign-in fails on the next line with its
    // text instead of using up the 60 seconds.
    ASSERT_TRUE(spinUntil([&] { return model->step() == AddSmbViewModel::Step::shares || model->problem(); }, 60s));
    ASSERT_EQ(model->step(), AddSmbViewModel::Step::shares) << model->problemText().toStdString();
    EXPECT_EQ(model->shares(), QStringList{QStringLiteral("Media")});

    model->pickShare(QStringLiteral("Media"));
    // The share is listed in the background after pickShare() returns, so the rows and the end of
    // the listing are awaited together.
    ASSERT_TRUE(spinUntil([&] { return !model->listing() && model->folders().size() == 3; }, 60s))
        << model->listingProblem().toStdString();
    model->toggle(QStringLiteral("/Films"), true);
    // Set to movies here so that the stored root can be checked for the same kind below.
    model->setFolderKind(QStringLiteral("/Films"), int(FilesLibraryKind::movies));
    ASSERT_TRUE(model->canSave());

    // Save as the button does: started, not awaited.
    model->save();
    // The screen navigates once the save is through; the problem text explains a wait that ends
    // without it.
    ASSERT_TRUE(spinUntil([&] { return !navigation.went.isEmpty(); }, 60s)) << model->problemText().toStdString();
    // Deletion comes on a later turn than the navigation. From here on nothing may touch model,
    // and the scan has to finish without it.
    ASSERT_TRUE(spinUntil([&] { return !model; }));

    const SourceSnapshot snapshot = runTask(container.future(sourceRecordsProvider));
    ASSERT_EQ(snapshot.records.size(), 1u);
    const SourceAccountRecord& record = snapshot.records.front();
    const SourceId id = record.sources().front().id();
    EXPECT_EQ(navigation.went, QStringList{sourceHomeLocation(id)});
    // saveTask() joins the discovered server's name and the share: "NAS" and "Media" give "NAS /
    // Media".
    EXPECT_EQ(record.account().displayName, QStringLiteral("NAS / Media"));

    std::vector<ScanState> states;
    // The scan may be over before this listener is attached; fireImmediately hands over the
    // current state, so the wait below still sees it.
    auto watch = container.listen(filesScanProvider(id), [&](const std::optional<ScanState>&, const ScanState& s) {
        states.push_back(s);
    }, ListenOptions{.fireImmediately = true});
    // "Not running" also describes a scan that has not begun, so a file count above zero is
    // required as well.
    ASSERT_TRUE(spinUntil([&] { return !states.empty() && !states.back().running && states.back().filesTotal > 0; },
                          60s));
    EXPECT_FALSE(states.back().error);
    const auto index = container.read(filesIndexProvider(record.account().id));
    // Films alone was ticked, so Backup must not appear as a second root.
    ASSERT_EQ(index->roots().size(), 1u);
    EXPECT_EQ(index->roots().front().path, QStringLiteral("/Films"));
    EXPECT_EQ(index->roots().front().kind, FilesLibraryKind::movies);
    // Both videos count, the one in its own subfolder and the one directly under Films.
    EXPECT_EQ(index->files()->size(), 2u);

    // The account's native connection outlives the screen, so it is closed here while the server
    // is still running.
    runTask(container.read(smbNativeProvider)->closeAccount(record.account().id));
}

// Adding the same server again as a guest, on a share closed to guests: the
// shares list, the share's folders do not. "This folder" stays closed,
// nothing can be saved, and the working sign-in of the saved account stays.
TEST(AddSmbScreen, AGuestRefusedByTheShareSavesNothingOverAWorkingSignIn) {
    // Samba maps an unknown user to the guest account "nobody" and lets it list shares, while
    // "valid users" admits daemon alone to Media. That gives a guest a share list but no folders.
    test::SmbdServer server({{{"Media", "  valid users = daemon\n"}},
                             "  map to guest = bad user\n  guest account = nobody\n  restrict anonymous = 0\n"});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error();
    if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    std::filesystem::create_directories(server.share_path("Media") / "Films");

    test::RecordedNavigation navigation;
    ProviderContainer container(screenWorld(server, navigation));
    auto registry = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});

    SmbCredentials working;
    working.user = QString::fromStdString(server.user());
    working.password = QString::fromStdString(server.password());
    QUrl shareUrl;
    shareUrl.setScheme(QStringLiteral("smb"));
    shareUrl.setHost(QStringLiteral("127.0.0.1"));
    shareUrl.setPort(server.port());
    shareUrl.setPath(QStringLiteral("/Media"));
    const auto accounts = container.read(filesAccountsProvider);
    // Stored directly, without the screen, with credentials that work. Address, port and share are
    // the ones the screen will reach below, so both mean the same account.
    const SourceId saved = runTask(accounts->addSmbAccount(std::nullopt, {}, working, QStringLiteral("NAS"), false, shareUrl,
                                                           QStringLiteral("NAS / Media")));
    auto secrets = container.read(sourceSecretsProvider);
    // Reads the records and the secret store anew on each call, so the comparison at the end sees
    // what is stored then, not an earlier copy.
    auto token = [&] {
        const SourceSnapshot snapshot = runTask(container.future(sourceRecordsProvider));
        return runTask(secrets->accountToken(snapshot.records.front().account()));
    };
    const auto before = token();
    ASSERT_TRUE(before);

    auto* model = new AddSmbViewModel(container, std::nullopt);
    navigation.screen = model;
    ASSERT_TRUE(spinUntil([&] { return !model->servers().isEmpty(); }));
    model->pickServer(0);
    // True asks for a guest sign-in, so no user or password is filled in.
    model->connect(true);
    ASSERT_TRUE(spinUntil([&] { return model->step() == AddSmbViewModel::Step::shares || model->problem(); }, 60s));
    // The test's own smbd lets a guest list its shares; only Media turns guests away.
    ASSERT_EQ(model->step(), AddSmbViewModel::Step::shares)
        << "the test's smbd listed no shares to a guest: " << model->problemText().toStdString();

    model->pickShare(QStringLiteral("Media"));
    // Here the awaited outcome is a listing that ended with a problem.
    ASSERT_TRUE(spinUntil([&] { return !model->listing() && !model->listingProblem().isEmpty(); }, 60s));
    EXPECT_FALSE(model->loaded());
    // The tick on the share's top must have no effect, because its listing failed; the next two
    // checks depend on that.
    model->toggle(QStringLiteral("/"), true);
    EXPECT_TRUE(model->ticked().empty());
    EXPECT_FALSE(model->canSave());
    // Called although canSave() is false, to show that save() itself turns the request down.
    model->save();
    EXPECT_FALSE(model->busy());
    // Gives work that was started by mistake time to navigate or to write before the final checks.
    test::turnEventLoop(200ms);
    EXPECT_TRUE(navigation.went.isEmpty());
    EXPECT_EQ(token(), before) << "the guest replaced the working sign-in";
    // No navigation took place to remove the screen, so the test deletes it.
    delete model;
    // The model leaves the connection of an already stored account open when it is destroyed, so
    // the test closes it.
    runTask(container.read(smbNativeProvider)->closeAccount(saved.accountId()));
}

}  // namespace
}  // namespace tavro
