// The own-server sign-in screen in each of its states, driven through the
// keyboard and the real sign-in controller against the fake own server, with
// a scripted pairing service and QR scanner. Every screenshot is checked for
// content and its visible texts are written beside it
// (<build>/ui-captures/sources/login-*.png and .txt).
#include "player/core/backup/icloud_restore_offer.h"
#include "player/core/signin/login_controller.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/tavro/tavro_gql_transport.h"
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/login_view_model.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/fakes/scripted_qr_scanner.h"
#include "tests/support/event_wait.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

using test::spinUntil;

// Reports its steps, then waits until released before it answers.
class HeldPairing : public PairingService {
public:
    // Reported in this order before the wait on released begins.
    std::vector<PairingStep> steps;
    // Read only when the answer is given, so a test can still set it while a pairing is held.
    PairingResult result;
    bool released = true;
    bool byCode = true;  // false: as without a relay service
    // The codes received, in order of arrival. One from a scan is stored with a prefix, for
    // example qr:QR1234, which lets a test tell the two pairing calls apart.
    std::vector<QString> codes;

    bool canPairByCode() const override { return byCode; }

    QCoro::Task<PairingResult> pairWithClaimCodeOnly(QString code, QString, PairingStepCallback onStep) override {
        codes.push_back(code);
        co_return co_await answer(onStep);
    }
    QCoro::Task<PairingResult> pairWithQrData(QString, PairingStepCallback onStep, QrPairingData data) override {
        codes.push_back(QStringLiteral("qr:") + data.claimCode);
        co_return co_await answer(onStep);
    }

private:
    // Common end of both pairing calls. While held it sleeps 5 ms at a time through the event
    // loop, so the window keeps drawing and taking input.
    QCoro::Task<PairingResult> answer(PairingStepCallback onStep) {
        for (PairingStep step : steps) onStep(step);
        while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return result;
    }
};

// Owns one window and finds its items by name. shown(), text() and focused() accept a name that is
// not there and give false or an empty string; a test that uses the result of find() directly
// needs the item to exist.
struct Screen {
    std::unique_ptr<QQuickView> view;

    QQuickItem* find(const char* name) const { return test::findQuickItem(view->contentItem(), QLatin1String(name)); }
    bool shown(const char* name) const {
        QQuickItem* item = find(name);
        return item && test::isShownOnScreen(item);
    }
    QString text(const char* name) const {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    bool focused(const char* name) const {
        QQuickItem* item = find(name);
        return item && item->hasActiveFocus();
    }
    // The texts a user sees: shown items with a non-empty text.
    QStringList visibleTexts() const { return test::shownTexts(view->contentItem()); }
    // Turning the event loop for 60 ms lets bindings and focus changes caused by the key take
    // effect before the test looks at them.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(view.get(), Qt::Key(key), modifiers);
        settle(60);
    }
    // The keys go to the window, so whichever item has the focus receives them. Only Latin-1
    // characters work, because toLatin1() gives zero for others.
    void type(const QString& text) const {
        for (const QChar c : text) QTest::keyClick(view.get(), c.toLatin1());
        settle(60);
    }
    static void settle(int ms) { test::turnEventLoop(std::chrono::milliseconds(ms)); }
};

// Looks at every fourth pixel in both directions and counts distinct colours, a cheap sign that
// something was drawn. An image of 720 by 900 gives 180 * 225 = 40500 samples; a picture of one
// plain colour gives a count of 1 and fails the check in shoot().
int colourCount(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Each test gets its own server, world, engine and model. start() builds the container and the
// model, and open() shows the screen, calling start() first if no model exists yet. Since start()
// reads peerLink and extraOverrides once, a test must set them before either call.
class LoginScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt requires the graphics API to be chosen before the first window is created. Software
        // rendering lets the screenshots work without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerSourcesScreens();
    }
    void SetUp() override {
        ASSERT_TRUE(server.start());
        // This id comes back in the source id that the tests expect after signing in,
        // mhome1:owner:home1.
        server.instanceId(QStringLiteral("home1"));
        server.account(QStringLiteral("bo"), QStringLiteral("pw"));
    }
    void start(std::shared_ptr<SecureStorage> secrets = nullptr) {
        // The model refers to the world's container, so it is dropped before the world is started.
        model.reset();
        // Navigation is recorded instead of carried out: replaced locations go to went, pushed
        // ones to pushed, and pops are counted. The callbacks capture the fixture, so canPop is
        // read at the time of each call.
        std::vector<Override> overrides{
            tavroKitProvider.overrideWithValue(makeTavroKit()),
            qrScannerProvider.overrideWithValue(std::static_pointer_cast<QrScanner>(scanner)),
            sourcesNavigationProvider.overrideWithValue(SourcesNavigation{
                [this](const QString& l) { went << l; }, [this](const QString& l) { pushed << l; }, [this] { ++pops; },
                [this] { return canPop; }}),
        };
        // Without the override the program's own pairing service answers: the
        // one of a program without a peer link.
        if (peerLink)
            overrides.push_back(pairingServiceProvider.overrideWithValue(std::static_pointer_cast<PairingService>(pairing)));
        // The auth service is built on this storage, and so are the source secrets when a store is
        // passed in, which makes a failing store fail for both.
        NativeAuthStorage storage(secrets ? secrets : world.secureStorage());
        overrides.push_back(authServiceProvider.overrideWith([storage](Ref ref) {
            auto http = std::make_shared<SourceHttp>(ref.watch(sourceHttpClientProvider));
            // Each url gets its own transport, while the HTTP object beneath them is shared.
            GqlTransportFactory transports = [http](const QString& url) -> std::shared_ptr<TavroGqlTransport> {
                return std::make_shared<HttpTavroTransport>(http, url);
            };
            return std::make_shared<AuthService>(
                storage, std::make_shared<DeviceInfoService>(storage, QStringLiteral("/nonexistent")), transports);
        }));
        if (secrets) overrides.push_back(sourceSecretsProvider.overrideWithValue(std::make_shared<SourceSecrets>(storage)));
        overrides.insert(overrides.end(), extraOverrides.begin(), extraOverrides.end());
        world.start(overrides);
        // Attached before a screen is loaded, because objects made by QML look their container up
        // through the scope.
        ProviderScope::attach(engine, world.container());
        model = std::make_unique<LoginViewModel>(world.container(), std::nullopt);
    }

    // Keeps an existing model, so a test can call start() with its own store first, or open the
    // same model again at another height.
    Screen open(int height = 900) {
        if (!model) start();
        Screen s;
        // The view borrows the fixture's engine. The Screen is a local of the test, so it is gone
        // before the engine is destroyed.
        s.view = std::make_unique<QQuickView>(&engine, nullptr);
        // Has to come before setSource(), because initial properties are applied while the root
        // object is being created.
        s.view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}});
        s.view->setResizeMode(QQuickView::SizeRootObjectToView);
        s.view->resize(720, height);
        s.view->setSource(sourcesScreenUrl("LoginScreen.qml"));
        EXPECT_EQ(s.view->status(), QQuickView::Ready) << s.view->errors().value(0).toString().toStdString();
        s.view->show();
        // Focus checks and key clicks depend on an active window, so the test asks for activation
        // and waits for it.
        s.view->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(s.view.get()));
        // The entrance animation has ended.
        EXPECT_TRUE(spinUntil([&] { return s.find("login-content")->opacity() == 1.0; }));
        return s;
    }
    // Saves the picture and its visible texts; checks both.
    void shoot(const Screen& s, const QString& name, const QStringList& expected) {
        // The picture and the texts are written before anything is checked, so a failing test
        // still leaves both to look at.
        const QImage image = s.view->grabWindow();
        const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/sources");
        QDir().mkpath(dir);
        image.save(dir + QStringLiteral("/login-") + name + QStringLiteral(".png"));
        const QStringList texts = s.visibleTexts();
        QFile dump(dir + QStringLiteral("/login-") + name + QStringLiteral(".txt"));
        if (dump.open(QIODevice::WriteOnly)) dump.write(texts.join(u'\n').toUtf8());
        EXPECT_GT(colourCount(image), 8) << name.toStdString();
        // A control's text may carry its icon glyph before or after the words.
        for (const QString& text : expected)
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(text); })) << name.toStdString() << ": missing \"" << text.toStdString() << "\" in "
                                              << texts.join(QStringLiteral(" | ")).toStdString();
    }
    // Read from the container at each call, so it gives the controller's state of that moment.
    LoginState state() { return world.container().read(loginControllerProvider); }

    // The order of these members matters: they are destroyed from last to first, so the model goes
    // before the engine, the world and the server it works with.
    test::FakeTavroServer server{QStringLiteral("access-1")};
    test::FakeSourcesWorld world;
    std::shared_ptr<HeldPairing> pairing = std::make_shared<HeldPairing>();
    bool peerLink = true;
    std::shared_ptr<test::ScriptedQrScanner> scanner = std::make_shared<test::ScriptedQrScanner>();
    QQmlEngine engine;
    // The comma expression installs the style while the members are initialised, after the engine
    // exists and before a screen can be loaded. The bool only gives the call a place to run.
    [[maybe_unused]] bool styled = (installAppStyle(engine), true);
    AppTexts* texts = AppTexts::install(engine);
    std::vector<Override> extraOverrides;
    std::unique_ptr<LoginViewModel> model;
    QStringList went, pushed;
    bool canPop = false;
    int pops = 0;
};

TEST_F(LoginScreenTest, ClaimCodeInputPasteStepsAndFailures) {
    auto s = open();
    shoot(s, QStringLiteral("pairing-idle"),
          {QStringLiteral("Tavro Player"), QStringLiteral("Connect to Server"), QStringLiteral("Connect"),
           QStringLiteral("Quick Pair"), QStringLiteral("Stream your media library"),
           QStringLiteral("End-to-end encrypted")});
    EXPECT_TRUE(s.focused("claim-code-field"));
    EXPECT_FALSE(s.shown("login-direct-form"));
    EXPECT_FALSE(s.shown("login-footer-dot")) << "no peer host: no dot";
    EXPECT_FALSE(s.shown("restore-from-icloud")) << "no iCloud here";

    // Typing keeps letters and digits, upper-cased, at most 8.
    s.type(QStringLiteral("ab-c 12x"));
    EXPECT_EQ(model->claimCode(), QStringLiteral("ABC12X"));
    // Six characters are already there, so y and z reach the limit of 8 and w is dropped.
    s.type(QStringLiteral("yzw"));
    EXPECT_EQ(model->claimCode(), QStringLiteral("ABC12XYZ"));
    EXPECT_EQ(s.text("claim-code-field"), QStringLiteral("ABC12XYZ"));

    // A short paste fills without submitting; six characters submit at once.
    model->pasteText(QStringLiteral("a-b1c"));
    EXPECT_EQ(model->claimCode(), QStringLiteral("AB1C"));
    EXPECT_TRUE(pairing->codes.empty());
    // Held before the paste, so that the step box stays up while it is checked; otherwise the
    // pairing would answer straight after its steps.
    pairing->released = false;
    pairing->steps = {PairingStep::resolvingCode, PairingStep::connecting};
    model->pasteText(QStringLiteral("ab1-2cd"));
    EXPECT_EQ(model->claimCode(), QStringLiteral("AB12CD"));
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-step-box"); }));
    EXPECT_EQ(pairing->codes, (std::vector<QString>{QStringLiteral("AB12CD")}));
    // With the button and the other tab disabled, neither can be used while this pairing is under
    // way.
    EXPECT_FALSE(s.find("login-connect-button")->isEnabled());
    EXPECT_FALSE(s.find("login-tab-direct")->isEnabled());
    shoot(s, QStringLiteral("pairing-step"), {QStringLiteral("Connecting to server...")});

    // Refused: the error box, the step box gone; Enter in the field tries again.
    pairing->result = PairingResult::failed(PairingFailure{PairingFailureKind::invalidCode, std::nullopt});
    pairing->released = true;
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-pair-error"); }));
    EXPECT_FALSE(s.shown("login-step-box"));
    shoot(s, QStringLiteral("pairing-error"), {QStringLiteral("Invalid or expired claim code")});
    s.find("claim-code-field")->forceActiveFocus();
    // The field still holds AB12CD, so Return sends it once more and the list grows to two codes.
    s.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return pairing->codes.size() == 2; }));
}

TEST_F(LoginScreenTest, DirectFormValidationByKeyboardThenTheOneTimeCode) {
    // The same user as in SetUp(), now with a one-time code that has to be given after the
    // password.
    server.account(QStringLiteral("bo"), QStringLiteral("pw"), QStringLiteral("123456"));
    auto s = open();
    // Tab to the "Direct Server" tab, Enter chooses it.
    QQuickItem* direct = s.find("login-tab-direct");
    // The limit of 12 keeps a broken focus chain from looping forever; the assertion below then
    // reports it.
    for (int i = 0; i < 12 && !direct->hasActiveFocus(); ++i) s.key(Qt::Key_Tab);
    ASSERT_TRUE(direct->hasActiveFocus());
    s.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-direct-form"); }));
    EXPECT_EQ(state().mode, ConnectionMode::direct);

    // Empty fields: three messages, nothing sent.
    s.find("password-field")->forceActiveFocus();
    // Return in the password field submits the form, even with all fields empty.
    s.key(Qt::Key_Return);
    shoot(s, QStringLiteral("direct-validation"),
          {QStringLiteral("Please enter a server URL"), QStringLiteral("Please enter a username"),
           QStringLiteral("Please enter a password")});
    EXPECT_TRUE(server.requests.empty());

    // A host without a scheme; a plain http:// address hides the encryption claim.
    s.find("server-url-field")->forceActiveFocus();
    s.type(QStringLiteral("media.local:8080"));
    // In this field Return only moves on to the user name; it does not submit.
    s.key(Qt::Key_Return);
    EXPECT_TRUE(s.focused("username-field"));
    s.type(QStringLiteral("bo"));
    s.key(Qt::Key_Tab);
    s.type(QStringLiteral("pw"));
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.text("server-url-error"), QStringLiteral("URL must start with http:// or https://"));
    EXPECT_TRUE(s.shown("login-footer-encrypted"));
    model->setServerUrl(QStringLiteral("  ") + server.origin() + QStringLiteral(" "));
    Screen::settle(50);
    EXPECT_FALSE(s.shown("login-footer-encrypted"));

    // Signing in asks for the code; its field takes the focus.
    s.find("password-field")->forceActiveFocus();
    s.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-totp-form"); }));
    ASSERT_TRUE(spinUntil([&] { return s.focused("totp-code-field"); }));
    EXPECT_FALSE(s.shown("login-direct-form"));
    // Searched by operation name, so the check does not depend on which other requests the server
    // received before.
    const auto login = std::find_if(server.requests.begin(), server.requests.end(),
                                    [](const auto& r) { return r.operation == u"Login"; });
    // Must stop the test on failure, because the iterator is dereferenced next.
    ASSERT_NE(login, server.requests.end());
    EXPECT_EQ(login->variables["username"], "bo");
    shoot(s, QStringLiteral("totp"), {QStringLiteral("Two-factor authentication"), QStringLiteral("Verify"),
                                      QStringLiteral("Back")});
    EXPECT_FALSE(s.shown("login-footer-encrypted")) << "the code goes to the same plain http:// server";

    // Differs from the registered 123456, so the form stays open and shows its error.
    s.type(QStringLiteral("000000"));
    s.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-totp-error"); }));
    EXPECT_EQ(s.text("login-totp-error"), QStringLiteral("Invalid code"));
    // Set through the model, which replaces the text; typed digits would be added to whatever the
    // field still holds.
    model->setTotpCode(QStringLiteral("123456"));
    s.find("totp-code-field")->forceActiveFocus();
    s.key(Qt::Key_Return);
    // The recorded location is the sign that signing in has finished, so it is waited for before
    // its value is compared.
    ASSERT_TRUE(spinUntil([&] { return !went.isEmpty(); }));
    EXPECT_EQ(went, QStringList{sourceHomeLocation(SourceId{QStringLiteral("mhome1:owner:home1")})});
}

TEST_F(LoginScreenTest, WithoutAPeerLinkTheScreenOpensOnTheServerAddressForm) {
    // Has to precede open(), where the overrides are collected.
    peerLink = false;
    auto s = open();
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-direct-form"); }));
    EXPECT_EQ(state().mode, ConnectionMode::direct);
    EXPECT_TRUE(spinUntil([&] { return s.focused("server-url-field"); }));
    EXPECT_FALSE(s.shown("claim-code-field"));
    // No restore screen in this program either: no way to it is offered.
    EXPECT_FALSE(s.shown("restore-from-backup"));
    EXPECT_TRUE(s.shown("connect-other-server"));
    shoot(s, QStringLiteral("without-peer-link"), {QStringLiteral("Sign in"), QStringLiteral("Connect another server instead")});
    // It leads to every kind of source, over the sign-in.
    QMetaObject::invokeMethod(s.find("connect-other-server"), "clicked");
    // Recorded as a push and not as a replacement, so the sign-in screen stays beneath the new
    // page.
    EXPECT_EQ(pushed, QStringList{QStringLiteral("/sources/add")});

    // Signing in there works without one.
    model->setServerUrl(server.origin());
    s.find("username-field")->forceActiveFocus();
    s.type(QStringLiteral("bo"));
    s.key(Qt::Key_Tab);
    s.type(QStringLiteral("pw"));
    s.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !went.isEmpty(); }));
    EXPECT_EQ(went, QStringList{sourceHomeLocation(SourceId{QStringLiteral("mhome1:owner:home1")})});
}

// Without a relay service a claim code cannot be looked up: the screen opens
// on the address form, and Quick Pair says why it cannot pair by code, with
// its code field and Connect disabled; a code that reaches the model anyway
// starts nothing.
TEST_F(LoginScreenTest, WithoutARelayServiceQuickPairSaysSoAndTheAddressFormComesFirst) {
    // The scripted service is still in place here and only says that it cannot pair by code,
    // unlike the test above, which leaves the program's own service to answer.
    pairing->byCode = false;
    auto s = open();
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-direct-form"); }));
    EXPECT_EQ(state().mode, ConnectionMode::direct);
    EXPECT_TRUE(spinUntil([&] { return s.focused("server-url-field"); }));
    EXPECT_FALSE(s.shown("login-no-pairing-service"));

    // Emits the button's signal by name, so the step does not depend on where the button lies in
    // the window.
    QMetaObject::invokeMethod(s.find("login-tab-pair"), "clicked");
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-no-pairing-service"); }));
    for (const char* name : {"claim-code-field", "claim-paste-button", "login-connect-button"})
        EXPECT_FALSE(s.find(name)->isEnabled()) << name;
    // The disabled code field cannot hold the focus, so it stays on the tab.
    EXPECT_TRUE(spinUntil([&] { return s.focused("login-tab-pair"); }));
    shoot(s, QStringLiteral("without-relay"), {currentAppLocalizations()->loginNoPairingService()});
    // Goes past the disabled controls straight to the model, to show that the model refuses by
    // itself.
    model->setClaimCode(QStringLiteral("ABC123"));
    model->submitClaimCode();
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
    // wrongly started pairing time to appear in the list.
    Screen::settle(50);
    EXPECT_TRUE(pairing->codes.empty());
    EXPECT_FALSE(state().error);
}

// "Restore from iCloud" stays hidden while iCloud is being asked and shows
// once a backup was found there; it opens the restore screen's iCloud search.
TEST_F(LoginScreenTest, RestoreFromICloudShowsOnceICloudHoldsABackup) {
    // Copies share their state: completing this one releases the copy captured by the override.
    // Until then the question to iCloud stays open, so the hidden button can be checked without a
    // race.
    Completer probed;
    extraOverrides.push_back(iCloudRestoreAvailableProvider.overrideWith([probed](Ref) -> QCoro::Task<bool> {
        co_await probed.wait();
        co_return true;
    }));
    auto s = open();
    EXPECT_FALSE(s.shown("restore-from-icloud")) << "hidden while iCloud is asked";
    probed.complete();
    ASSERT_TRUE(spinUntil([&] { return s.shown("restore-from-icloud"); }));
    EXPECT_EQ(s.text("restore-from-icloud"), QStringLiteral("Restore from iCloud"));
    shoot(s, QStringLiteral("restore-from-icloud"), {QStringLiteral("Restore from iCloud")});
    QQuickItem* button = s.find("restore-from-icloud");
    // A real click at the button's centre, converted to window coordinates. Unlike emitting the
    // signal, it fails if something covers the button or it lies out of view.
    QTest::mouseClick(s.view.get(), Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return !pushed.isEmpty(); }));
    EXPECT_EQ(pushed, QStringList{QStringLiteral("/backup/restore?store=icloud")});
}

TEST_F(LoginScreenTest, AdvancedSettingsTakeTheFocusAndEscapeClosesThem) {
    auto s = open();
    s.find("login-settings-button")->forceActiveFocus();
    // Space presses the focused settings button, so the panel is opened without the mouse.
    s.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return s.focused("advanced-close"); }));
    EXPECT_FALSE(s.find("login-scroll")->isEnabled()) << "nothing under the panel takes focus";
    shoot(s, QStringLiteral("advanced-settings"),
          {QStringLiteral("Advanced Settings"), QStringLiteral("Relay URL"), QStringLiteral("Save"),
           QStringLiteral("Cancel")});
    s.key(Qt::Key_Escape);
    EXPECT_FALSE(s.shown("advanced-settings-overlay"));
    // Closing the panel puts the focus on the code field, not back on the settings button that
    // opened it.
    EXPECT_TRUE(s.focused("claim-code-field"));

    // Saving a custom relay, then an empty one: stored, then removed.
    QSignalSpy toasts(model.get(), &LoginViewModel::toastRequested);
    model->setRelayUrl(QStringLiteral("https://relay.example.net/"));
    model->saveRelay();
    // The message is awaited before the stored value is checked, since saving may finish after
    // saveRelay() returns.
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 1; }));
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("Custom relay URL saved"));
    EXPECT_TRUE(model->customRelay());
    model->setRelayUrl(QString());
    model->saveRelay();
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts[1][0].toString(), QStringLiteral("Relay URL reset to default"));
    EXPECT_FALSE(model->customRelay());
}

// Escape from a field of the form is not kept by the screen: it goes on to
// the navigator, which leaves the page as on the other add-source pages. The
// back arrow shows when a screen lies under this one.
TEST_F(LoginScreenTest, EscapeFromTheFormGoesOnAndTheBackArrowLeaves) {
    // Without a peer link the screen opens on the address form, whose three fields are tried
    // below.
    peerLink = false;
    canPop = true;
    auto s = open();
    ASSERT_TRUE(spinUntil([&] { return s.focused("server-url-field"); }));
    s.type(QStringLiteral("http://x"));
    for (const char* field : {"server-url-field", "username-field", "password-field"}) {
        s.find(field)->forceActiveFocus();
        // Built by hand instead of using keyClick(), because the event is needed afterwards: its
        // accepted flag tells whether the screen kept the key.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(s.view.get(), &escape);
        EXPECT_FALSE(escape.isAccepted()) << field;
    }
    ASSERT_TRUE(s.shown("login-back"));
    QMetaObject::invokeMethod(s.find("login-back"), "clicked");
    // The navigation callback only counts, so the screen is still there after the arrow was used.
    EXPECT_EQ(pops, 1);

    // With nothing under it (the first start) there is no arrow.
    canPop = false;
    // The first model was made while canPop was true, so a new one is needed. The container stays
    // the same, and open() does not start the world again because a model exists.
    model = std::make_unique<LoginViewModel>(world.container(), std::nullopt);
    auto first = open();
    EXPECT_FALSE(first.shown("login-back"));
}

TEST_F(LoginScreenTest, CompactBelow700PixelsHigh) {
    // The two heights lie on either side of the limit: 699 is below 700 and gives the small mark
    // of 56, while 700 itself already gives the full 64.
    for (const int height : {699, 700}) {
        // The first round creates the model and the second shows it again in a new window; the
        // earlier window is closed at the end of its round.
        auto s = open(height);
        const double mark = s.find("login-brand-mark")->width();
        EXPECT_EQ(mark, height < 700 ? 56 : 64) << height;
        if (height == 699) shoot(s, QStringLiteral("compact-699"), {QStringLiteral("Connect to Server")});
    }
}

TEST_F(LoginScreenTest, TheScannerKeepsScanningPastAnInvalidCodeAndPairsAValidOne) {
    auto s = open();
    ASSERT_TRUE(s.shown("scan-qr-button"));
    // Listens before the scanner opens, so the message about the first code cannot be missed.
    QSignalSpy toasts(model.get(), &LoginViewModel::toastRequested);
    model->openScanner();
    ASSERT_TRUE(scanner->running);
    Screen::settle(50);
    EXPECT_TRUE(s.shown("qr-scanner-overlay"));
    EXPECT_FALSE(s.find("login-scroll")->isEnabled());
    // Valid JSON but without a claim code, so it is refused. The message is expected by the time
    // detect() returns, hence no wait before it is counted.
    scanner->detect(QStringLiteral(R"({"node_addr":"n"})"));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("Invalid QR code. Please scan a Tavro pairing code."));
    EXPECT_TRUE(scanner->running);
    // Set before the scan, because released is true and the pairing answers without being held. A
    // failure is enough here: its error box shows that the pairing ran to its end.
    pairing->result = PairingResult::failed(PairingFailure{PairingFailureKind::timedOut, std::nullopt});
    // This one has a claim code, so the scanner stops, the code field is filled and the pairing
    // goes through the QR call, which gives the qr: prefix expected below.
    scanner->detect(QStringLiteral(R"({"node_addr":"n","claim_code":"QR1234"})"));
    EXPECT_FALSE(scanner->running);
    EXPECT_EQ(model->claimCode(), QStringLiteral("QR1234"));
    ASSERT_TRUE(spinUntil([&] { return s.shown("login-pair-error"); }));
    EXPECT_EQ(pairing->codes, (std::vector<QString>{QStringLiteral("qr:QR1234")}));
}

TEST_F(LoginScreenTest, ADegradedStoreShowsTheStorageDialogBeforeTheNewServer) {
    // Called here so that open() finds a model and does not build the world on the working store.
    start(std::make_shared<FailingSecureStorage>());
    auto s = open();
    // Names home9 and not the fake server's home1, so the location expected at the end,
    // mhome9:owner:home9, can only come from these credentials.
    pairing->result = PairingResult::paired(PairingCredentials{QStringLiteral("m"), QStringLiteral("access-1"),
                                                               QStringLiteral("d"), QStringLiteral("home9"),
                                                               QStringLiteral(R"({"id":"node9"})")});
    // Six characters submit at once, so no button has to be pressed.
    model->pasteText(QStringLiteral("ABC123"));
    ASSERT_TRUE(spinUntil([&] { return s.shown("storage-unavailable-continue"); }));
    // The new source must not open behind the dialog; the navigation waits until the user
    // continues.
    EXPECT_TRUE(went.isEmpty());
    shoot(s, QStringLiteral("storage-dialog"), {QStringLiteral("Connection could not be saved")});
    // Space goes to the focused item, so the test first waits until the dialog's button has the
    // focus.
    ASSERT_TRUE(spinUntil([&] { return s.focused("storage-unavailable-continue"); }));
    s.key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !went.isEmpty(); }));
    EXPECT_EQ(went.front(), sourceHomeLocation(SourceId{QStringLiteral("mhome9:owner:home9")}));
}

}  // namespace
}  // namespace tavro
