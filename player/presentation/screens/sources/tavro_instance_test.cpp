// The own-server instance page over the fake own server: the account it
// finds, the address, version and verdict rows, the registration rows, the
// missing account; each state's screenshot with its visible texts
// (<build>/ui-captures/sources/instance-*.png and .txt); and the mark's
// geometry.
#include "player/core/p2p/p2p_service.h"
#include "player/core/sources/compatibility/compatibility_notifier.h"
#include "player/core/sources/sources_test_support.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/settings/devices/devices_section_model.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/screens/sources/tavro_instance.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"
#include "player/presentation/screens/sources/tavro_logo.h"
#include "player/presentation/style/style.h"
#include "player/foundation/state/observed_value.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

// Each test gets its own fake server, world and QML engine, with the engine attached to the
// world's container so that the page and the view models read the same providers. Member order
// matters twice: the initializers of styled and texts need the engine above them, and on
// destruction the engine goes before the world it is attached to.
class InstancePage : public ::testing::Test {
protected:
    // Qt takes the graphics API only before the first window starts rendering, so it is set once
    // for the suite. The software renderer needs no GPU, and grabWindow works with it.
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerSourcesScreens();
        registerDevicesSection();
    }
    void SetUp() override {
        ASSERT_TRUE(server.start());
        // Differs from the home2 that save() gives a paired account, so the fake server and that
        // account name different instances.
        server.instanceId(QStringLiteral("home1"));
        // The player version is fixed so that the compatibility verdict does not move with the
        // build. The navigation callbacks capture the fixture and read canPop at the moment they
        // are called, so a test can change it while the page is open.
        world.start({tavroKitProvider.overrideWithValue(makeTavroKit()),
                     playerVersionProvider.overrideWithValue(QStringLiteral("1.0.0")),
                     sourcesNavigationProvider.overrideWithValue(SourcesNavigation{
                         [](const QString&) {}, [](const QString&) {}, [this] { ++pops; }, [this] { return canPop; }}),
                     settingsNavProvider.overrideWithValue(removedNav()),
                     removeTavroInstanceProvider.overrideWithValue(RemoveTavroInstance{
                         [this](ProviderAccount) -> QCoro::Task<void> {
                             // The removal is only counted and the account stays saved. What a
                             // real removal does is covered by the RemoveTavroInstance test below.
                             ++removals;
                             co_return;
                         }})});
        // Has to come before any view loads the page, because its QML finds the container through
        // the engine.
        ProviderScope::attach(engine, world.container());
    }
    // Saves one of two kinds of account: a paired one has a node address and no server URL, a
    // direct one has only the URL of the fake server. Both carry access-1, the token the fake
    // server is built with. The save runs to its end here, so the returned id can be given to a
    // view model at once.
    SourceId save(bool paired) {
        TavroCredentials credentials;
        credentials.accessToken = QStringLiteral("access-1");
        if (paired) {
            credentials.instanceId = QStringLiteral("home2");
            credentials.nodeAddr = QStringLiteral(R"({"id":"node2"})");
        } else {
            credentials.serverUrl = server.origin();
        }
        return runTask(saveTavroServer(world.container(), credentials));
    }
    // The page over `model` in a window 720 wide, shown.
    std::unique_ptr<QQuickView> show(TavroInstanceViewModel& model, int height) {
        auto view = std::make_unique<QQuickView>(&engine, nullptr);
        // Initial properties are applied while the root object is created, so they have to be set
        // before setSource. The view gets a bare pointer: the model stays with the test and must
        // outlive the view.
        view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(720, height);
        view->setSource(sourcesScreenUrl("TavroInstanceScreen.qml"));
        // A load failure is recorded with the first QML error, and the view is still returned.
        // value(0) gives an empty error when the list is empty, so the message can be built either
        // way.
        EXPECT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        return view;
    }
    // An item of the page shown with that name is visible.
    bool shownNamed(const QString& name) const {
        // shownView is set only while shoot runs; at other times this answers false. isVisible
        // also turns false when a parent item is hidden.
        QQuickItem* item = shownView ? test::findQuickItem(shownView->contentItem(), name) : nullptr;
        return item && item->isVisible();
    }
    // Shows the page and waits until `ready` holds; saves picture and texts.
    QStringList shoot(TavroInstanceViewModel& model, const QString& name, const std::function<bool()>& ready) {
        const auto shown = show(model, 720);
        QQuickView& view = *shown;
        // Set before the wait, because the ready conditions call shownNamed, which searches this
        // view.
        shownView = &view;
        // A timeout fails the test but does not end it, so the picture and the texts of the state
        // it got stuck in are still written.
        EXPECT_TRUE(spinUntil(ready)) << name.toStdString();
        // Lets events still queued when the condition became true reach the page before it is
        // grabbed.
        QCoreApplication::processEvents();
        const QImage image = view.grabWindow();
        const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/sources");
        QDir().mkpath(dir);
        image.save(dir + QStringLiteral("/instance-") + name + QStringLiteral(".png"));
        const QStringList texts = test::shownTexts(view.contentItem(), true);
        QFile dump(dir + QStringLiteral("/instance-") + name + QStringLiteral(".txt"));
        if (dump.open(QIODevice::WriteOnly)) dump.write(texts.join(u'\n').toUtf8());
        // Guards against an empty picture. Every fourth pixel in both directions is sampled, 180 x
        // 180 points for a 720 x 720 image, and at least five different colours must turn up.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 4u) << name.toStdString();
        // The view is destroyed on return, so the pointer must not outlast it.
        shownView = nullptr;
        return texts;
    }

    test::FakeTavroServer server{QStringLiteral("access-1")};
    test::FakeSourcesWorld world;
    QQmlEngine engine;
    // The comma expression turns a void call into a member initializer, so the style is installed
    // while the fixture is constructed, after the engine and before the texts.
    [[maybe_unused]] bool styled = (installAppStyle(engine), true);
    AppTexts* texts = AppTexts::install(engine);
    QQuickView* shownView = nullptr;
    bool canPop = true;
    // Sets just the one callback the page needs after a removal; the rest of the struct keeps its
    // defaults.
    SettingsNav removedNav() {
        SettingsNav nav;
        nav.instanceRemoved = [this] { ++instanceRemovals; };
        return nav;
    }
    int pops = 0;
    // Counts the page's report that the instance is gone, while removals counts the calls of the
    // removal itself. The last page test needs both to tell the two steps apart.
    int instanceRemovals = 0;
    int removals = 0;
};

TEST_F(InstancePage, APasswordAccountShowsItsAddressVersionAndVerdict) {
    const SourceId id = save(false);
    TavroInstanceViewModel model(world.container(), id);
    // Read straight after construction, before the event loop has run, so the answer cannot have
    // arrived yet.
    EXPECT_EQ(model.versionText(), QStringLiteral("Checking the server"));
    // The devices come with an answer of their own, maybe after the version.
    const QStringList texts = shoot(model, QStringLiteral("url"), [&] {
        return model.versionText().startsWith(u'v') && shownNamed(QStringLiteral("device-card-d1"));
    });
    EXPECT_EQ(model.addressText(), server.origin());
    EXPECT_EQ(model.versionText(), QStringLiteral("v0.16.0"));
    EXPECT_EQ(model.verdictText(), QStringLiteral("Compatible with this player"));
    EXPECT_FALSE(model.registrationFailed());
    // Correct model values do not prove that the page shows them, so the strings are looked up
    // among the visible texts too. contains compares whole entries: a longer text that merely
    // includes one of these does not count.
    for (const QString& expected : {server.origin(), QStringLiteral("v0.16.0"), QStringLiteral("Not advertising this device"),
                                    QStringLiteral("Remove this server"), QStringLiteral("Living room")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " in " << texts.join(u'|').toStdString();
}

TEST_F(InstancePage, APairedAccountAnOlderServerAndAFailedRegistration) {
    server.oldServer();
    const SourceId paired = save(true);
    TavroInstanceViewModel model(world.container(), paired);
    // The reason given here, "server refused", must come back as the end of the row "Not
    // discoverable: server refused".
    world.container().notifier(nodeRegistrationsProvider)
        ->publish({{paired, RegistrationStatus{RegistrationFailed{QStringLiteral("server refused")}}}});
    QStringList retried;
    // Records the source each retry is asked for, so the call below can be checked to name the
    // paired account and to happen exactly once.
    world.container().notifier(nodeRegistrationsProvider)->retryHook = [&](const SourceId& s) { retried << s.value; };
    // Without the peer link the paired server's devices cannot be read: the
    // section says so rather than staying blank.
    const QStringList texts = shoot(model, QStringLiteral("p2p-registration-failed"), [&] {
        return !model.addressText().isEmpty() && shownNamed(QStringLiteral("devices-error"));
    });
    EXPECT_EQ(model.addressText(), QStringLiteral("Paired over p2p"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Retry registration")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Not discoverable: server refused")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Failed to load devices")));
    // Called on the model directly; that the page offers the button is covered by the text check
    // above.
    model.retryRegistration();
    EXPECT_EQ(retried, QStringList{paired.value});

    // The password account on an older server: no version, a server update.
    const SourceId old = save(false);
    TavroInstanceViewModel oldModel(world.container(), old);
    // The verdict is empty until the check has finished, so a filled one marks the end of the
    // wait. The assertions read the model, and the returned texts are not needed.
    shoot(oldModel, QStringLiteral("version-unknown"), [&] { return !oldModel.verdictText().isEmpty(); });
    EXPECT_EQ(oldModel.versionText(), QStringLiteral("Version unknown"));
    EXPECT_EQ(oldModel.verdictText(), QStringLiteral("A server update is required"));
}

TEST_F(InstancePage, LoadingAndAMissingAccount) {
    // Scripted before the model exists, so its version check meets a reply that never ends and the
    // page stays in its loading state.
    server.script(QStringLiteral("ServerCompatibility"), {test::FakeResponse::hanging()});
    const SourceId id = save(false);
    TavroInstanceViewModel loading(world.container(), id);
    const QStringList checking =
        shoot(loading, QStringLiteral("loading"), [&] { return !loading.addressText().isEmpty(); });
    EXPECT_TRUE(checking.contains(QStringLiteral("Checking the server")));

    // This id was never saved. The model knows that at once, without a wait, and falls back to the
    // plain title; the ready condition below can therefore simply be true.
    TavroInstanceViewModel missing(world.container(), SourceId{QStringLiteral("gone:owner:gone")});
    EXPECT_TRUE(missing.missing());
    EXPECT_EQ(missing.title(), QStringLiteral("Server"));
    const QStringList texts = shoot(missing, QStringLiteral("missing"), [] { return true; });
    EXPECT_TRUE(texts.contains(QStringLiteral("This server is no longer saved.")));
}

// Records which peer nodes the application stops reconnecting to.
class WatchedPeers : public P2pService {
public:
    QStringList unwatched;
    void unwatchPeer(const QString& address) override { unwatched << address; }
    QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>,
                                         std::optional<QString>) override {
        // The co_return after the throw is never reached, but it makes this function a coroutine.
        // The exception is therefore kept in the task and reaches whoever awaits it, instead of
        // leaving the call itself.
        throw std::logic_error("not asked here");
        co_return Json();
    }
};

TEST(RemoveTavroInstance, UnwatchesTheServersPeerNodeThenRemovesTheAccount) {
    test::InMemorySources sources;
    auto peers = std::make_shared<WatchedPeers>();
    auto overrides = sources.overrides();
    overrides.push_back(p2pServiceProvider.overrideWithValue(std::static_pointer_cast<P2pService>(peers)));
    ProviderContainer container(overrides);
    auto secrets = container.read(sourceSecretsProvider);
    const auto addedAt = QDateTime::fromMSecsSinceEpoch(1'000);
    TavroCredentials paired;
    paired.accessToken = QStringLiteral("a");
    paired.nodeAddr = QStringLiteral(R"({"id":"node7"})");
    TavroCredentials direct;
    direct.accessToken = QStringLiteral("b");
    direct.serverUrl = QStringLiteral("https://127.0.0.1:9");
    const auto pairedRecord = buildTavroAccountRecord(paired, QStringLiteral("home7"), addedAt);
    const auto directRecord = buildTavroAccountRecord(direct, QStringLiteral("home8"), addedAt);
    // Each account needs both halves: the record makes it appear in the registry, and the secrets
    // hold the node address that a removal has to look up.
    for (const auto& [record, credentials] : {std::pair{pairedRecord, paired}, std::pair{directRecord, direct}}) {
        runTask(sources.store->putAccount(record));
        runTask(writeTavroCredentials(secrets, record.account(), credentials));
    }
    // The registry provider follows the store asynchronously, so the test waits until it lists
    // both accounts before removing one.
    ASSERT_TRUE(spinUntil([&] {
        const auto registry = container.read(sourceRecordsProvider);
        return registry.isData() && registry.value().records.size() == 2;
    }));

    // The direct account goes first, while the list of unwatched peers is still empty, so an
    // unwanted call would show.
    runTask(removeTavroInstance(&container, directRecord.account()));
    EXPECT_TRUE(peers->unwatched.isEmpty()) << "no node address: the peer service is not touched";
    runTask(removeTavroInstance(&container, pairedRecord.account()));
    EXPECT_EQ(peers->unwatched, QStringList{*paired.nodeAddr});
    ASSERT_TRUE(spinUntil([&] {
        const auto registry = container.read(sourceRecordsProvider);
        return registry.isData() && registry.value().records.empty();
    }));

    // Unreadable secrets never stop a removal.
    auto failing = std::make_shared<SourceSecrets>(NativeAuthStorage(std::make_shared<FailingSecureStorage>()));
    runTask(unwatchTavroPeer(failing, peers, pairedRecord.account()));
    // Still the one entry from the paired removal above: the failed read adds none, and the task
    // still comes to its end.
    EXPECT_EQ(peers->unwatched.size(), 1);
}

// The back arrow goes back to the screen under the page (with nothing under
// it, it does nothing); a confirmed removal tells the settings navigation.
TEST_F(InstancePage, TheBackArrowAndARemovalLeaveThePage) {
    const SourceId id = save(false);
    TavroInstanceViewModel model(world.container(), id);
    const auto shown = show(model, 900);
    QQuickView& view = *shown;
    ASSERT_EQ(view.status(), QQuickView::Ready);
    QQuickItem* back = test::findQuickItem(view.contentItem(), QStringLiteral("tavro-instance-back"));
    ASSERT_TRUE(back);
    // Emits the button's signal by name, so the test does not depend on where the button lies in
    // the window.
    QMetaObject::invokeMethod(back, "clicked");
    EXPECT_EQ(pops, 1);
    canPop = false;
    QMetaObject::invokeMethod(back, "clicked");
    EXPECT_EQ(pops, 1);

    canPop = true;
    QQuickItem* remove = test::findQuickItem(view.contentItem(), QStringLiteral("tavro-instance-remove"));
    ASSERT_TRUE(remove);
    QMetaObject::invokeMethod(remove, "clicked");
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // Looked up again on each pass, because the confirmation may appear only some time after
        // the click. The last pass leaves the visible button in confirm for the click below.
        confirm = test::findQuickItem(view.contentItem(), QStringLiteral("manage-remove-confirm"));
        return confirm && confirm->isVisible();
    }));
    QMetaObject::invokeMethod(confirm, "clicked");
    // The page reports the removal only after an asynchronous task, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return instanceRemovals == 1; }));
    EXPECT_EQ(removals, 1);
    // Still the one pop from the back arrow: after a removal the page leaves through the settings
    // navigation and does not pop itself.
    EXPECT_EQ(pops, 1);
}

TEST(TavroLogoMark, SitsOneUnitInsideAndScales) {
    // Both sides are multiples of 48, so a grid unit is exactly 1 or 2 pixels and the sample
    // points fall on whole pixels. At side 96 the point (24, 3) reads pixel (48, 6).
    for (const int side : {48, 96}) {
        QImage image(side, side, QImage::Format_ARGB32);
        // A new QImage has undefined contents. Starting from transparent, an alpha of 0 later
        // means that nothing was painted there.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintTavroLogo(painter, side, Qt::white, Qt::black);
        painter.end();
        const int u = side / 48;
        const auto at = [&](double x, double y) { return QColor::fromRgba(image.pixel(int(x * u), int(y * u))); };
        // The samples keep away from the shapes' edges, where antialiasing would blend the colours
        // and an exact comparison would fail.
        EXPECT_EQ(at(24, 0).alpha(), 0) << side << ": the outer square starts one unit in";
        EXPECT_EQ(at(24, 3), QColor(Qt::white)) << side;   // the frame
        EXPECT_EQ(at(24, 9), QColor(Qt::black)) << side;   // inside the frame, above the letter
        EXPECT_EQ(at(14, 30), QColor(Qt::white)) << side;  // the letter's left stem
        EXPECT_EQ(at(24, 34), QColor(Qt::black)) << side;  // below the letter's middle
    }
}

}  // namespace
}  // namespace tavro
