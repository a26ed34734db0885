// The Jellyfin connect screen in each state, driven by the real sign-in
// controller against the fake server: the picture is not blank, the texts
// are those of the state, the keys are where a user finds them and the
// focus starts where it should. The PNGs are kept under
// <build>/ui-captures/sources for a look. One run of the application under
// Xvfb opens the route itself.
#include "player/core/sources/jellyfin/jellyfin_kit.h"
#include "player/core/sources/jellyfin/jellyfin_sign_in.h"
#include "player/core/sources/source_registry.h"
#include "player/domain/source_navigation.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/sources/jellyfin_connect_view_model.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/style/style.h"
#include "player/foundation/state/observed_value.h"
#include "tests/fakes/fake_jellyfin_server.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/missing_tool.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

// One captured state of the screen. The image is fixed at capture time, but the lookups read the
// live view, so they follow later changes of the model.
struct Shot {
    std::unique_ptr<QQuickView> view;
    QImage image;
    QQuickItem* find(const char* name) const {
        return test::findQuickItem(view->rootObject(), QString::fromLatin1(name));
    }
    // A missing item counts as not shown, so a check for false also passes when the item was never
    // created or its name is misspelt.
    bool shown(const char* name) const {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // Gives an empty string for a missing item, which then fails a comparison with any expected
    // text instead of crashing.
    QString text(const char* name) const {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Active focus also needs an active window, which is why capture() requests activation.
    bool focused(const char* name) const {
        QQuickItem* item = find(name);
        return item && item->hasActiveFocus();
    }
};

class JellyfinConnectScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The graphics API must be chosen before the first Quick window exists, so it is done once
        // for the suite. Software rendering needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerSourcesScreens();
    }
    void SetUp() override {
        ASSERT_TRUE(server.start(QHostAddress(QStringLiteral("127.0.0.2"))));
        server.users = {{QStringLiteral("user1"), QStringLiteral("ann"), QStringLiteral("secret")}};
        // Quick Connect signs in the same user as the password form does.
        server.quickConnectUser = server.users.front();
        // The poll interval of 50 ms lets changes on the server show quickly. Navigation is
        // replaced by recorders: places gone to land in went and steps back are counted in pops,
        // and no screen is opened.
        world.start({jellyfinKitProvider.overrideWithValue(makeJellyfinKit()),
                     jellyfinIdentityProvider.overrideWithValue(loadJellyfinIdentity(NativeAuthStorage(world.secureStorage()))),
                     jellyfinQuickConnectPollProvider.overrideWithValue(std::chrono::milliseconds(50)),
                     sourcesNavigationProvider.overrideWithValue(SourcesNavigation{
                         [this](const QString& l) { went << l; }, [](const QString&) {}, [this] { ++pops; }})});
        // Makes the container reachable for QML objects created by this engine.
        ProviderScope::attach(engine, world.container());
    }

    Shot capture(JellyfinConnectViewModel* model, const QString& name) {
        Shot s;
        s.view = std::make_unique<QQuickView>(&engine, nullptr);
        // The model is given before setSource(), because that call creates the root item, whose
        // bindings need the model from the start.
        s.view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
        s.view->setResizeMode(QQuickView::SizeRootObjectToView);
        s.view->resize(720, 640);
        s.view->setSource(sourcesScreenUrl("JellyfinConnectScreen.qml"));
        // A fatal ASSERT cannot be used in a function that returns a value, so a loading error is
        // only recorded here, together with the first QML message.
        EXPECT_EQ(s.view->status(), QQuickView::Ready) << s.view->errors().value(0).toString().toStdString();
        s.view->show();
        s.view->requestActivate();
        // The scene has to settle before the grab, or the picture could show an unfinished layout
        // and focus might not have arrived.
        test::settleScene();
        s.image = s.view->grabWindow();
        test::keepCapture(s.image, QStringLiteral("sources"), QStringLiteral("jellyfin-") + name);
        // A blank window has very few colours; more than 8 is taken as proof that something was
        // drawn.
        EXPECT_GT(test::colourCount(s.image), 8u) << name.toStdString();
        EXPECT_EQ(s.text("sources-title"), QStringLiteral("Connect Jellyfin"));
        return s;
    }
    // Gives false when the stage does not come, so callers assert on it before they capture.
    bool waitForStage(JellyfinConnectViewModel& model, const char* stage) {
        return spinUntil([&] { return model.stage() == QLatin1String(stage); });
    }

    // Members are destroyed in reverse order, so the engine goes before the world and the server
    // it works with.
    test::FakeJellyfinServer server{QStringLiteral("srv1")};
    test::FakeSourcesWorld world;
    QQmlEngine engine;
    // A member only for the sake of its initializer: the comma expression installs the style after
    // the engine is built and before any view is created.
    [[maybe_unused]] bool styled = (installAppStyle(engine), true);
    AppTexts* texts = AppTexts::install(engine);
    QStringList went;
    int pops = 0;
};

// Takes one model through the whole sign-in. The earlier captures stay alive, so several views
// follow that model at the same time.
TEST_F(JellyfinConnectScreenTest, AddressToQuickConnectToSignedIn) {
    JellyfinConnectViewModel model(world.container(), std::nullopt);
    auto address = capture(&model, QStringLiteral("address"));
    EXPECT_TRUE(address.shown("jellyfin-url-field"));
    EXPECT_TRUE(address.shown("jellyfin-continue-button"));
    EXPECT_EQ(address.text("jellyfin-continue-button"), QStringLiteral("Continue"));
    EXPECT_FALSE(address.shown("jellyfin-error"));
    EXPECT_TRUE(address.focused("jellyfin-url-field"));

    // A public host name without a scheme ends in a problem on the address form, so the wait is
    // for the problem text and not for a stage.
    model.setProperty("address", QStringLiteral("jf.example.com"));
    model.submitAddress();
    ASSERT_TRUE(spinUntil([&] { return !model.problemText().isEmpty(); }));
    auto https = capture(&model, QStringLiteral("address-problem"));
    EXPECT_TRUE(https.shown("jellyfin-error"));
    EXPECT_TRUE(https.text("jellyfin-error").startsWith(QStringLiteral("Use https:// for a Jellyfin server")));

    // Set by hand, so the picture does not depend on catching a passing state between two answers
    // of the server.
    world.container().notifier(jellyfinSignInProvider(std::nullopt))->setState(JellyfinChecking{});
    auto checking = capture(&model, QStringLiteral("checking"));
    EXPECT_TRUE(checking.shown("jellyfin-progress"));
    EXPECT_FALSE(checking.shown("jellyfin-url-field"));
    // Puts the form back, so that the next address is submitted from the state a user would be in.
    world.container().notifier(jellyfinSignInProvider(std::nullopt))->setState(JellyfinEnterAddress{});

    model.setProperty("address", server.origin());
    model.submitAddress();
    ASSERT_TRUE(waitForStage(model, "code"));
    auto code = capture(&model, QStringLiteral("code"));
    // The newest code the server issued must be the one on the screen.
    EXPECT_EQ(code.text("jellyfin-quick-connect-code"), server.codes.back().first);
    EXPECT_EQ(code.text("jellyfin-quick-connect-hint"), QStringLiteral("Approve this code in Jellyfin: Settings, Quick Connect."));
    EXPECT_TRUE(code.shown("jellyfin-use-password-button"));
    EXPECT_TRUE(code.focused("jellyfin-use-password-button"));

    // Replaced while the model is polling: a later poll gets "expired" and the stage changes
    // without any call on the model.
    server.approval = [](const QString&) { return test::FakeJellyfinServer::Approval::expired; };
    ASSERT_TRUE(waitForStage(model, "expired"));
    auto expired = capture(&model, QStringLiteral("expired"));
    EXPECT_EQ(expired.text("jellyfin-quick-connect-hint"), QStringLiteral("Code expired."));
    EXPECT_FALSE(expired.shown("jellyfin-quick-connect-code"));
    EXPECT_TRUE(expired.shown("jellyfin-new-code-button"));
    EXPECT_TRUE(expired.focused("jellyfin-new-code-button"));

    // Set before a new code is requested, or the new code would expire like the last one.
    server.approval = [](const QString&) { return test::FakeJellyfinServer::Approval::approved; };
    // Emits the button's own signal, so the handler in the QML is tested and not just the model's
    // method.
    QMetaObject::invokeMethod(expired.find("jellyfin-new-code-button"), "clicked");
    // Navigation marks the end of the sign-in; the records are read only after it.
    ASSERT_TRUE(spinUntil([&] { return !went.isEmpty(); }));
    const auto records = runTask(world.container().future(sourceRecordsProvider)).records;
    ASSERT_EQ(records.size(), 1u);
    // Every screen over this sign-in goes to the new source's home, nowhere else.
    went.removeDuplicates();
    EXPECT_EQ(went, QStringList{sourceHomeLocation(records.front().sources().front().id())});
}

TEST_F(JellyfinConnectScreenTest, PasswordFormAndAccountPrefill) {
    // An account to sign in again: its address and user name are filled in.
    ProviderAccount account{QStringLiteral("acc1"), SourceKind::jellyfin, QStringLiteral("ann"),
                            QStringLiteral("source/acc1"), QStringLiteral("user1"), true};
    SourceServer stored{QStringLiteral("srv1"), QStringLiteral("acc1"), QStringLiteral("user1"), QStringLiteral("Basement")};
    stored.connections = {ServerConnection{QUrl(server.origin()), true, false}};
    // The account must be stored before the model is built, since the address and name are
    // expected right after construction, without waiting.
    runTask(world.container().notifier(sourceRecordsProvider)->putAccount(SourceAccountRecord(
        account, 5, {SourceProfile{QStringLiteral("user1"), QStringLiteral("acc1"), QStringLiteral("ann"), true, false}},
        {stored})));
    // With Quick Connect off, submitting the address leads to the password stage instead of a
    // code, and the form offers no way back to one.
    server.quickConnectEnabled = false;

    JellyfinConnectViewModel model(world.container(), QStringLiteral("acc1"));
    EXPECT_EQ(model.property("address").toString(), server.origin());
    EXPECT_EQ(model.property("userName").toString(), QStringLiteral("ann"));
    model.submitAddress();
    ASSERT_TRUE(waitForStage(model, "password"));
    auto form = capture(&model, QStringLiteral("password"));
    EXPECT_EQ(form.text("jellyfin-username-field"), QStringLiteral("ann"));
    EXPECT_TRUE(form.shown("jellyfin-password-field"));
    EXPECT_FALSE(form.shown("jellyfin-use-quick-connect-button"));
    EXPECT_TRUE(form.focused("jellyfin-username-field"));

    // The server knows only "secret" for this user, so this is refused; the checks below want the
    // error shown and the user name kept.
    model.setProperty("password", QStringLiteral("wrong"));
    model.submitPassword();
    ASSERT_TRUE(spinUntil([&] { return !model.problemText().isEmpty(); }));
    auto wrong = capture(&model, QStringLiteral("password-problem"));
    EXPECT_EQ(wrong.text("jellyfin-error"), QStringLiteral("Wrong username or password."));
    EXPECT_EQ(wrong.text("jellyfin-username-field"), QStringLiteral("ann"));

    // The same account id as the model's selects the same controller. The server has Quick Connect
    // off, so the state that offers it is set directly.
    world.container().notifier(jellyfinSignInProvider(QStringLiteral("acc1")))->setState(JellyfinPassword{std::nullopt, true});
    auto withCode = capture(&model, QStringLiteral("password-or-quick-connect"));
    EXPECT_TRUE(withCode.shown("jellyfin-use-quick-connect-button"));
    EXPECT_EQ(withCode.text("jellyfin-use-quick-connect-button"), QStringLiteral("Use Quick Connect instead"));
}

// Runs the application itself, so it needs neither the fixture's engine nor its fake server.
TEST(JellyfinConnectScreenApp, TheRouteOpensTheAddressForm) {
    QTemporaryDir home;
    test::CaptureOptions options;
    options.location = QStringLiteral("/sources/add/jellyfin");
    options.home = home.path();
    // Writes an account into the store under the temporary home before the application starts with
    // that home.
    if (!test::runDevtool({QStringLiteral("put-account"), test::storeRootIn(home.path())}))
        FAIL() << "tavro-devtool put-account failed";
    options.keepAs = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/sources/jellyfin-app.png");
    // The folder is created first, so that the picture has somewhere to go.
    QDir().mkpath(qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/sources"));
    const auto shot = test::captureScreen(options);
    // A missing tool skips the test; this is asked before ok(), so that it is not reported as a
    // failure.
    if (shot.skipped) TAVRO_SKIP_MISSING_TOOL() << shot.skipReason.toStdString();
    ASSERT_TRUE(shot.ok()) << shot.output.toStdString();
    ASSERT_FALSE(test::isBlank(shot.image));
    EXPECT_TRUE(shot.shows(QStringLiteral("Connect Jellyfin")));
    EXPECT_TRUE(shot.shows(QStringLiteral("Server address")));
    const auto* button = shot.withText(QStringLiteral("Continue"));
    // The pointer is null when no item has that text, so this must stop the test before the path
    // and the rectangle are read.
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->path.contains(QStringLiteral("jellyfin-continue-button"))) << button->path.toStdString();
    // Being in the item tree is not enough: a button area of one single colour would mean it was
    // not painted.
    EXPECT_FALSE(test::regionIsUniform(shot.image, button->rect));
}

}  // namespace
}  // namespace tavro
