// The own server added the way a user adds it, by keyboard only, in the whole
// application (its real start-up, router, shell, registry and secret store)
// under Xvfb, against the fake own server program on loopback:
// - in a real gnome-keyring: a password sign-in lands on the new server's
//   home with the account in the registry and its secret in the keyring;
//   once the server refuses the token, a browse flags the account, the
//   sign-in-again sheet offers it, its button opens that account's sign-in
//   and signing in again clears the flag;
// - a server that asks for a one-time code;
// - without a Secret Service: the storage dialog shows before the new home.
// Each run is a process of its own (the application starts once per
// process), inside dbus-run-session and xvfb-run.
#include "player/core/router/app_router.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/app/visible_texts.h"
#include "player/presentation/app_entry.h"

#include "tests/support/fake_server_program.h"
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/running_app.h"
#include "tests/support/self_run.h"
#include "tests/support/ui_capture.h"
#include "tests/support/xvfb_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

// Loaded machines (the suite runs beside others) get generous deadlines.
constexpr auto kDeadline = 60s;

// ---- the runs ---------------------------------------------------------------

std::optional<QString> missingTools() {
    if (auto missing = test::missingXvfb()) return missing;
    if (auto missing = test::missingKeyringTools()) return missing;
    return std::nullopt;
}

// Runs `suite` of this program again under its own X server; in a D-Bus
// session of its own for a keyring, or with a bus address that leads nowhere.
int runApp(const QString& suite, bool keyring) {
    QProcessEnvironment env = keyring ? test::keyringSessionEnvironment() : test::noSecretServiceEnvironment();
    test::useXvfbEnvironment(env);
    QStringList wrapper;
    if (keyring) wrapper << q("dbus-run-session") << q("--");
    wrapper << test::xvfbRunWrapper(QSize(1400, 900));
    return test::runSelf(suite, env, wrapper, 280s);
}

TEST(OwnServerSignIn, SignInRefusalAndSignInAgainInAKeyring) {
    if (auto missing = missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runApp(q("InsideKeyringSignIn"), true), 0);
}

TEST(OwnServerSignIn, AOneTimeCodeInAKeyring) {
    if (auto missing = missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runApp(q("InsideKeyringTotp"), true), 0);
}

TEST(OwnServerSignIn, WithoutASecretServiceTheStorageDialogComesFirst) {
    if (auto missing = missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runApp(q("InsideNoSecretService"), false), 0);
}

// ---- the application --------------------------------------------------------

using test::RunningApp;

SourceList sourcesOf(const RunningApp& app) { return app.container().read(sourcesProvider); }

// The sign-in screen's content has faded in.
bool waitEntered(const RunningApp& app) {
    return test::spinUntil([&] {
        QQuickItem* content = app.shown(q("login-content"));
        return content && content->opacity() == 1.0;
    }, kDeadline);
}

// The own-server source whose server is the instance `instanceId` (its id
// comes from the new server's own answer when the account is saved).
std::optional<Source> sourceOf(const SourceList& sources, const QString& instanceId) {
    for (const Source& s : sources)
        if (s.account.kind == SourceKind::tavro && s.server.id == instanceId) return s;
    return std::nullopt;
}

// From the sign-in screen's first show: the direct form (the screen opens on
// pairing by code, since this program pairs over the peer link, and is
// switched by its tab), the address, user and password typed, Enter.
void signInDirectly(const RunningApp& app, const QString& origin, const QString& user, const QString& password) {
    ASSERT_TRUE(app.waitShown(q("login-screen"))) << app.location().toStdString();
    ASSERT_TRUE(waitEntered(app));
    ASSERT_TRUE(test::spinUntil([&] { return app.shown(q("login-direct-form")) || app.shown(q("claim-code-field")); },
                                kDeadline));
    if (!app.shown(q("login-direct-form"))) {
        ASSERT_TRUE(app.tabTo(q("login-tab-direct"))) << app.focusPath().toStdString();
        app.key(Qt::Key_Space);
    }
    ASSERT_TRUE(app.waitShown(q("login-direct-form")));
    if (!app.focusIn(q("server-url-field"))) ASSERT_TRUE(app.tabTo(q("server-url-field"))) << app.focusPath().toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return app.focusIn(q("server-url-field")); }, kDeadline)) << app.focusPath().toStdString();
    app.type(origin);
    app.key(Qt::Key_Tab);
    ASSERT_TRUE(app.focusIn(q("username-field"))) << app.focusPath().toStdString();
    app.type(user);
    app.key(Qt::Key_Tab);
    ASSERT_TRUE(app.focusIn(q("password-field"))) << app.focusPath().toStdString();
    app.type(password);
    // What the window shows of the password (and what its screenshots list)
    // is its dots.
    EXPECT_FALSE(app.showsText(password));
    EXPECT_TRUE(app.showsText(QString(password.size(), QChar(0x2022))));
    app.key(Qt::Key_Return);
}

// From a fresh start (nothing configured: the add-source chooser), by
// keyboard to the own server's sign-in.
void openOwnServerSignIn(const RunningApp& app) {
    ASSERT_TRUE(app.waitShown(q("add-source-screen"))) << app.location().toStdString();
    ASSERT_TRUE(app.tabTo(q("add-source-tavro"))) << app.focusPath().toStdString();
    app.key(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return app.location() == q("/sources/add/tavro"); }, kDeadline))
        << app.location().toStdString();
}

// The sign-in, the new home and the account in the registry; answers the
// added source.
std::optional<Source> expectHomeOf(const RunningApp& app, const QString& instanceId) {
    std::optional<Source> added;
    if (!test::spinUntil([&] { return (added = sourceOf(sourcesOf(app), instanceId)).has_value(); }, kDeadline)) {
        ADD_FAILURE() << "no source of the instance " << instanceId.toStdString() << " in the registry: "
                      << app.describe();
        return std::nullopt;
    }
    EXPECT_EQ(sourcesOf(app).size(), 1u);
    EXPECT_FALSE(added->account.needsReauth);
    const QString home = sourceHomeLocation(added->id());
    EXPECT_TRUE(test::spinUntil([&] { return app.location() == home; }, kDeadline)) << app.location().toStdString();
    EXPECT_TRUE(app.waitGone(q("login-screen")));
    EXPECT_TRUE(test::spinUntil([&] { return app.showsText(q("Continue Watching")); }, kDeadline))
        << "the home did not show the server's rows";
    return added;
}

// ---- inside the runs --------------------------------------------------------

// The runs above; each test skips itself elsewhere. A run starts its secret
// store (a private keyring, or none), the fake with the given arguments and
// the application, and goes to the own server's sign-in.
class InsideRun : public ::testing::Test {
protected:
    void start(test::KeyringRole role, const QStringList& serverArgs) {
        if (!test::insideXvfb() || test::keyringRole() != role)
            GTEST_SKIP() << "runs inside the session an OwnServerSignIn test starts";
        if (role == test::KeyringRole::keyring) {
            keyring = std::make_unique<test::PrivateKeyring>();
            if (auto failure = keyring->start()) FAIL() << failure->toStdString();
        } else {
            ASSERT_TRUE(home.isValid());
            test::useHome(home.path());
        }
        if (auto failure = server.start(serverArgs)) FAIL() << failure->toStdString();
        if (auto failure = app.start()) FAIL() << failure->toStdString();
        openOwnServerSignIn(app);
    }
    // The folder that holds the run's files.
    QString homePath() const { return keyring ? keyring->home() : home.path(); }

    // Declared first, gone last.
    std::unique_ptr<test::PrivateKeyring> keyring;
    QTemporaryDir home;
    test::FakeServerProgram server;
    RunningApp app;
};

class InsideKeyringSignIn : public InsideRun {
protected:
    const QString instance = q("den");
    void SetUp() override {
        start(test::KeyringRole::keyring, {q("--user"), q("ana"), q("--password"), q("pw one"), q("--token"),
                                           q("tok-1"), q("--instance-id"), instance});
    }
};
class InsideKeyringTotp : public InsideRun {
protected:
    const QString instance = q("loft");
    void SetUp() override {
        start(test::KeyringRole::keyring, {q("--user"), q("bo"), q("--password"), q("pw"), q("--token"), q("tok-2"),
                                           q("--totp-code"), q("246810"), q("--instance-id"), instance});
    }
};
class InsideNoSecretService : public InsideRun {
protected:
    const QString instance = q("attic");
    void SetUp() override {
        start(test::KeyringRole::none, {q("--token"), q("tok-3"), q("--instance-id"), instance});
    }
};

TEST_F(InsideKeyringSignIn, PasswordRefusalSheetAndSignInAgain) {
    signInDirectly(app, server.origin(), q("  ana "), q("pw one"));
    if (HasFatalFailure()) return;

    // The account and its source are in the registry, and its home opens.
    const auto added = expectHomeOf(app, instance);
    ASSERT_TRUE(added.has_value());
    const QString home = sourceHomeLocation(added->id());
    app.shoot(q("own-server"), q("home-after-sign-in"), {q("Continue Watching"), q("Brazil"), q("Dark")});
    // The secret went to the keyring, not into a file.
    const QString secret = test::secretTool({q("lookup"), q("server"), q("Tavro Player"), q("user"),
                                             q("source/") + added->account.id + q("/account_token")});
    EXPECT_TRUE(secret.contains(q("tok-1"))) << secret.toStdString();
    EXPECT_FALSE(test::anyFileUnderContains(homePath(), "tok-1"));

    // The server stops taking the token and refuses to renew it.
    ASSERT_TRUE(server.command(q("expire-access-token")));
    ASSERT_TRUE(server.command(q("revoke-device-token")));
    // A browse: the films library, from the navigation by keyboard.
    ASSERT_TRUE(app.tabTo(q("sidebar-row-movies"))) << app.focusPath().toStdString();
    app.key(Qt::Key_Return);
    const QString account = added->account.id;
    const auto flagged = [&] {
        const auto now = sourceOf(sourcesOf(app), instance);
        return now && now->account.needsReauth;
    };
    ASSERT_TRUE(test::spinUntil(flagged, kDeadline)) << app.location().toStdString();
    // The sheet offers the account, its button focused.
    ASSERT_TRUE(app.waitShown(q("sign-in-again-sheet")));
    ASSERT_NE(app.shown(q("sign-in-again-") + account), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return app.focusIn(q("sign-in-again-go-") + account); }, kDeadline))
        << app.focusPath().toStdString();
    app.shoot(q("own-server"), q("sign-in-again-sheet"), {q("Sign in to your servers"), q("127.0.0.1"), q("Sign in"), q("Later")});
    app.key(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return app.location() == q("/sources/add/tavro?account=") + account; }, kDeadline))
        << app.location().toStdString();
    ASSERT_TRUE(app.waitGone(q("sign-in-again-sheet")));
    ASSERT_TRUE(waitEntered(app));
    app.shoot(q("own-server"), q("sign-in-again-form"), {q("Add a Tavro server")});
    signInDirectly(app, server.origin(), q("ana"), q("pw one"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test::spinUntil([&] { return !flagged(); }, kDeadline));
    ASSERT_TRUE(expectHomeOf(app, instance).has_value());
    EXPECT_EQ(app.location(), home);
    EXPECT_EQ(sourcesOf(app).size(), 1u) << "signing in again made a second source";
    // The same account, with the server's new token (the fake names it so) in
    // the keyring.
    const auto again = sourceOf(sourcesOf(app), instance);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->account.id, account);
    EXPECT_TRUE(test::secretTool({q("lookup"), q("server"), q("Tavro Player"), q("user"),
                                  q("source/") + account + q("/account_token")})
                    .contains(q("expired-tok-1")));
    EXPECT_EQ(app.shown(q("sign-in-again-sheet")), nullptr);
    app.shoot(q("own-server"), q("home-after-signing-in-again"), {q("Continue Watching")});
}

TEST_F(InsideKeyringTotp, TheCodeIsAskedForAndTyped) {
    signInDirectly(app, server.origin(), q("bo"), q("pw"));
    if (HasFatalFailure()) return;
    // The server asks for a code: its field shows, focused.
    ASSERT_TRUE(app.waitShown(q("login-totp-form")));
    ASSERT_TRUE(test::spinUntil([&] { return app.focusIn(q("totp-code-field")); }, kDeadline)) << app.focusPath().toStdString();
    app.shoot(q("own-server"), q("totp-asked"), {q("Two-factor authentication"), q("Verify")});
    EXPECT_EQ(app.location(), q("/sources/add/tavro"));
    // A wrong code is refused; the field keeps the focus for another try.
    app.type(q("111111"));
    app.key(Qt::Key_Return);
    ASSERT_TRUE(app.waitShown(q("login-totp-error")));
    EXPECT_TRUE(app.showsText(q("Invalid code")));
    ASSERT_TRUE(test::spinUntil([&] { return app.focusIn(q("totp-code-field")); }, kDeadline)) << app.focusPath().toStdString();
    app.shoot(q("own-server"), q("totp-refused"), {q("Invalid code")});
    app.key(Qt::Key_A, Qt::ControlModifier);
    app.type(q("246810"));
    app.key(Qt::Key_Return);
    const auto added = expectHomeOf(app, instance);
    ASSERT_TRUE(added.has_value());
    app.shoot(q("own-server"), q("totp-home"), {q("Continue Watching")});
    EXPECT_TRUE(test::secretTool({q("lookup"), q("server"), q("Tavro Player"), q("user"),
                                  q("source/") + added->account.id + q("/account_token")})
                    .contains(q("tok-2")));
}

TEST_F(InsideNoSecretService, TheStorageDialogComesBeforeTheHome) {
    signInDirectly(app, server.origin(), q("owner"), q("secret"));
    if (HasFatalFailure()) return;
    // The account is saved, but its secret lives in memory only: the dialog
    // says so before the new home opens, and has the focus.
    ASSERT_TRUE(app.waitShown(q("storage-unavailable-continue"))) << app.describe();
    ASSERT_TRUE(test::spinUntil([&] { return app.focusIn(q("storage-unavailable-continue")); }, kDeadline))
        << app.describe();
    EXPECT_EQ(app.location(), q("/sources/add/tavro"));
    app.shoot(q("own-server"), q("storage-dialog"), {q("Connection could not be saved"), q("Continue")});
    app.key(Qt::Key_Return);
    ASSERT_TRUE(app.waitGone(q("storage-unavailable-continue"))) << app.describe();
    // The server works for this run from the secret held in memory.
    ASSERT_TRUE(expectHomeOf(app, instance).has_value());
    app.shoot(q("own-server"), q("storage-dialog-then-home"), {q("Continue Watching")});
    EXPECT_FALSE(test::anyFileUnderContains(homePath(), "tok-3")) << "the secret was written to a file";
}

}  // namespace
}  // namespace tavro
