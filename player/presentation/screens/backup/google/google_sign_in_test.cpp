// Signing in to Google: which method a Google sign-in offers, the run that
// checks the expected account (and what it says when it fails), and the
// device-code sheet's model against the fake Google service on loopback.
#include "player/core/backup/cloud/google_sign_in_auth.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/presentation/screens/backup/google/google_device_code_sheet_model.h"
#include "player/presentation/screens/backup/google/google_sign_in.h"
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// The kind decides which functions googleSignInMethodFor puts in the method. Only SheetWorld
// passes a live origin; the default serves the test that merely looks at the method.
std::shared_ptr<GoogleTokenAuth> tokenAuth(const char* kind, const QString& origin = s("http://127.0.0.1:9")) {
    return GoogleTokenAuth::create(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()),
                                   std::make_shared<HttpClient>(),
                                   {s("client-1"), s("secret-1"), s(kind), GoogleEndpoints::at(origin)});
}

// A method carries one way in: deviceCodeStart for the "tv" kind, signIn for "desktop" and for the
// platform's own sign-in. Without an auth there is no method at all.
TEST(GoogleSignIn, MethodFollowsTheKindOfSignIn) {
    EXPECT_FALSE(googleSignInMethodFor(nullptr));
    const auto tv = googleSignInMethodFor(tokenAuth("tv"));
    ASSERT_TRUE(tv);
    EXPECT_TRUE(tv->deviceCodeStart && tv->currentAccount);
    EXPECT_FALSE(tv->signIn);
    const auto desktop = googleSignInMethodFor(tokenAuth("desktop"));
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(desktop->signIn);
    EXPECT_FALSE(desktop->deviceCodeStart);
    const auto platform = googleSignInMethodFor(std::make_shared<GoogleSignInAuth>(
        NativeAuthStorage(std::make_shared<InMemorySecureStorage>()), std::make_shared<HttpClient>(),
        std::make_shared<PluginGoogleSignInBackend>()));
    ASSERT_TRUE(platform);
    EXPECT_TRUE(platform->signIn);
    EXPECT_FALSE(platform->deviceCodeStart);
    // This build has no Google client: the controller has no sign-in, nor the provider a method.
    ProviderContainer container;
    EXPECT_FALSE(container.read(googleSignInMethodProvider));
}

// A sign-in whose accounts and outcome the test sets.
struct ScriptedGoogle {
    // What currentAccount answers; nullopt means signed out. A sign-in or sheet that succeeds
    // overwrites it with accountAfter, even when that is nullopt.
    std::optional<QString> account;
    std::optional<QString> accountAfter;  // what signing in leaves signed in
    // Thrown by signIn when set, after the attempt was counted. The device-code path does not look
    // at it.
    std::exception_ptr failure;
    // Picks which of the two functions method() sets, and so whether a run goes through signIns or
    // sheets.
    bool deviceCode = false;
    // The sheet's result; false leaves account as it was, like a sheet the user dismissed.
    bool sheetAnswer = true;
    bool shown = true;
    int signIns = 0;
    int sheets = 0;
    QStringList toasts;

    // The functions made here and in ui() capture this object, so it has to outlive the sign-in.
    // run() sees to that by waiting for the result.
    GoogleSignInMethod method() {
        GoogleSignInMethod m;
        m.currentAccount = [this]() -> QCoro::Task<std::optional<QString>> { co_return account; };
        auto run = [this]() -> QCoro::Task<void> {
            ++signIns;
            // Thrown inside the coroutine, so the failure reaches signInToGoogle where it awaits
            // the task, as a real sign-in's failure would.
            if (failure) std::rethrow_exception(failure);
            account = accountAfter;
            co_return;
        };
        // The stream can be null because the scripted sheet in ui() ignores the start function it
        // is handed.
        if (deviceCode) m.deviceCodeStart = [] { return std::shared_ptr<DeviceCodeStream>(); };
        else m.signIn = run;
        return m;
    }
    GoogleSignInUi ui() {
        GoogleSignInUi u;
        u.errorToast = [this](const QString& text) { toasts << text; };
        u.shown = [this] { return shown; };
        u.showDeviceCodeSheet = [this](GoogleSignInMethod::DeviceCodeStart) -> QCoro::Task<bool> {
            ++sheets;
            if (sheetAnswer) account = accountAfter;
            co_return sheetAnswer;
        };
        return u;
    }
    // Builds a new ui and method for the run but keeps the account and the counters, so a second
    // run on the same object would start from where the first ended.
    bool run(std::optional<QString> expected, bool force = false) {
        return test::runTask(signInToGoogle(ui(), method(), std::move(expected), force));
    }
};

// With no method the answer is false at once and in silence: an expected account alone brings up
// neither sheet nor toast.
TEST(GoogleSignIn, WithoutAMethodNothingHappens) {
    ScriptedGoogle google;
    EXPECT_FALSE(test::runTask(signInToGoogle(google.ui(), std::nullopt, s("ada@example.com"))));
    EXPECT_EQ(google.sheets, 0);
    EXPECT_TRUE(google.toasts.isEmpty());
}

// The account is compared twice: before signing in, where a match makes the sign-in unnecessary
// unless forced, and after it, where a mismatch turns a completed sign-in into a false result with
// a toast.
TEST(GoogleSignIn, TheExpectedAccountDecides) {
    struct Case {
        const char* name;
        std::optional<const char*> before, after, expected;
        bool force;
        bool result;
        // 0 means that the account already signed in was enough.
        int signIns;
        const char* toast;  // nullptr: none
    };
    const std::vector<Case> cases{
        {"signed in, none expected", "ada@example.com", "ada@example.com", std::nullopt, false, true, 0, nullptr},
        {"same account in other case and blanks", "Ada@Example.com", "x", " ada@example.COM ", false, true, 0, nullptr},
        {"blank expectation counts as none", "ada@example.com", "x", "   ", false, true, 0, nullptr},
        {"forced while signed in", "ada@example.com", "ada@example.com", std::nullopt, true, true, 1, nullptr},
        {"signed out, then in", std::nullopt, "ada@example.com", "ada@example.com", false, true, 1, nullptr},
        {"another account signed in after", std::nullopt, "bob@example.com", "ada@example.com", false, false, 1,
         "Signed in to bob@example.com. Sign in to ada@example.com to join this backup."},
        {"nobody signed in after", std::nullopt, std::nullopt, "ada@example.com", false, false, 1,
         "Couldn't update the backup. Try again."},
        {"wrong account signed in before", "bob@example.com", "ada@example.com", "ada@example.com", false, true, 1,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGoogle google;
        if (c.before) google.account = s(*c.before);
        if (c.after) google.accountAfter = s(*c.after);
        const std::optional<QString> expected = c.expected ? std::optional<QString>(s(*c.expected)) : std::nullopt;
        EXPECT_EQ(google.run(expected, c.force), c.result);
        EXPECT_EQ(google.signIns, c.signIns);
        // Compares the whole list, so a second toast for the same run fails the case too.
        EXPECT_EQ(google.toasts, c.toast ? QStringList{s(c.toast)} : QStringList{});
    }
}

// A failed sign-in answers false instead of throwing, logs the kind of error and shows at most one
// toast.
TEST(GoogleSignIn, FailuresAreToldOnceAndLoggedByKind) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        const char* toast;
        const char* log;
    };
    // The first two rows share the kind signedOut and hence the log line; only the message tells
    // them apart. "cancelled" stays silent, while "scope_missing" explains which permission is
    // needed.
    const std::vector<Case> cases{
        {"cancelled", std::make_exception_ptr(BackupRelayException(BackupRelayError::signedOut, s("cancelled"))),
         nullptr, "[Backup] Google sign-in failed: signedOut"},
        {"scope not granted",
         std::make_exception_ptr(BackupRelayException(BackupRelayError::signedOut, s("scope_missing"))),
         "Tavro needs permission to store its backup in your Google Drive. Sign in again and allow it.",
         "[Backup] Google sign-in failed: signedOut"},
        {"network", std::make_exception_ptr(BackupRelayException(BackupRelayError::network)),
         "Couldn't update the backup. Try again.", "[Backup] Google sign-in failed: network"},
        {"anything else", std::make_exception_ptr(std::runtime_error("token sk-123")),
         "Couldn't update the backup. Try again.", "[Backup] Google sign-in failed: runtime_error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGoogle google;
        google.failure = c.failure;
        // Has to exist before the run, whose log lines it collects.
        test::LogCapture log;
        EXPECT_FALSE(google.run(std::nullopt));
        EXPECT_EQ(google.toasts, c.toast ? QStringList{s(c.toast)} : QStringList{});
        EXPECT_TRUE(log.joined().contains(s(c.log))) << log.joined().toStdString();
        // Only the last case carries this text in its exception: the log may name the type,
        // runtime_error, but not repeat the message.
        EXPECT_FALSE(log.joined().contains(s("sk-123")));
    }
}

// With deviceCodeStart set, the sheet takes the place of signIn, and its answer decides whether
// the run goes on.
TEST(GoogleSignIn, DeviceCodeGoesThroughTheSheet) {
    ScriptedGoogle google;
    google.deviceCode = true;
    google.accountAfter = s("ada@example.com");
    EXPECT_TRUE(google.run(s("ada@example.com")));
    EXPECT_EQ(google.sheets, 1);

    // A dismissed sheet is no error: the result is false and nothing is said.
    ScriptedGoogle dismissed;
    dismissed.deviceCode = true;
    dismissed.sheetAnswer = false;
    EXPECT_FALSE(dismissed.run(std::nullopt));
    EXPECT_TRUE(dismissed.toasts.isEmpty());

    // shown() is asked before the sheet opens, so a screen that has gone ends the run there.
    ScriptedGoogle gone;
    gone.deviceCode = true;
    gone.shown = false;
    EXPECT_FALSE(gone.run(std::nullopt));
    EXPECT_EQ(gone.sheets, 0) << "no sheet for a screen that went";
}

// The sheet over a real device-code sign-in at the fake Google.
struct SheetWorld {
    // The test keeps auth as well as the server, so it can ask who is signed in after the sheet
    // has finished.
    test::FakeGoogle google;
    std::shared_ptr<GoogleTokenAuth> auth;
    SheetWorld() {
        EXPECT_TRUE(google.start());
        // Keeps polling quick by default. Tests that need a code to stay on screen raise it before
        // that code is asked for.
        google.deviceIntervalSeconds = 0;
        auth = tokenAuth("tv", google.origin());
    }
    std::unique_ptr<GoogleDeviceCodeSheetModel> open() {
        return std::make_unique<GoogleDeviceCodeSheetModel>([a = auth] { return DeviceCodeFlow().signIn(a); });
    }
    // Counts the codes asked for so far, which shows whether a retry really made a new request.
    qsizetype deviceCodes() { return google.server().requests("/device/code").size(); }
};

TEST(GoogleDeviceCodeSheet, ShowsTheCodeThenClosesSignedIn) {
    SheetWorld world;
    world.google.deviceIntervalSeconds = 1;
    // The first poll is told to wait and the second is approved. The interval of 1 second leaves
    // time to read the code before the sheet finishes.
    world.google.deviceAnswers = {s("authorization_pending"), s("approve")};
    auto sheet = world.open();
    // The sheet starts working when it is made, so the spy is attached before the event loop runs
    // and can deliver a result.
    QSignalSpy finished(sheet.get(), &GoogleDeviceCodeSheetModel::finished);
    EXPECT_TRUE(sheet->waiting());
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->waiting(); }));
    EXPECT_EQ(sheet->userCode(), s("WXYZ-1234"));
    EXPECT_EQ(sheet->verificationUrl(), world.google.origin() + s("/device"));
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool());
    // The sign-in must have reached the shared auth, not just the sheet's signal.
    EXPECT_EQ(test::runTask(world.auth->currentEmail()), s("ada@example.com"));
}

TEST(GoogleDeviceCodeSheet, AnExpiredCodeWaitsForTryAgain) {
    SheetWorld world;
    world.google.deviceAnswers = {s("expired_token")};
    auto sheet = world.open();
    QSignalSpy finished(sheet.get(), &GoogleDeviceCodeSheetModel::finished);
    ASSERT_TRUE(test::spinUntil([&] { return sheet->expired(); }));
    EXPECT_FALSE(sheet->waiting());
    EXPECT_EQ(sheet->userCode(), QString()) << "an expired code is not shown";
    EXPECT_EQ(finished.size(), 0) << "the sheet stays open";

    // A long interval keeps the next poll away while the new code is checked and the sheet is
    // cancelled.
    world.google.deviceIntervalSeconds = 30;
    sheet->retry();
    EXPECT_FALSE(sheet->expired());
    ASSERT_TRUE(test::spinUntil([&] { return sheet->userCode() == s("WXYZ-1234"); }));
    EXPECT_EQ(world.deviceCodes(), 2) << "Try again asks for a new code";

    // cancel() reports at once: the count is checked without running the event loop.
    sheet->cancel();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
}

TEST(GoogleDeviceCodeSheet, RefusalAndFailuresCloseNotSignedIn) {
    {
        SheetWorld world;
        // A refusal on Google's page closes the sheet without a toast, unlike the failed request
        // below.
        world.google.deviceAnswers = {s("access_denied")};
        auto sheet = world.open();
        QSignalSpy finished(sheet.get(), &GoogleDeviceCodeSheetModel::finished);
        QSignalSpy toasts(sheet.get(), &GoogleDeviceCodeSheetModel::toastRequested);
        ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
        EXPECT_FALSE(finished[0][0].toBool());
        EXPECT_EQ(toasts.size(), 0);
    }
    {
        SheetWorld world;
        // Here the request for the code itself fails, so there is no code to show. The sheet
        // closes with an error toast, and the log names the exception type.
        world.google.failNext("POST", "/device/code", test::FakeResponse::json({{"error", "invalid_client"}}, 401));
        test::LogCapture log;
        auto sheet = world.open();
        QSignalSpy finished(sheet.get(), &GoogleDeviceCodeSheetModel::finished);
        QSignalSpy toasts(sheet.get(), &GoogleDeviceCodeSheetModel::toastRequested);
        ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
        EXPECT_FALSE(finished[0][0].toBool());
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts[0][0].toString(), s("Couldn't update the backup. Try again."));
        EXPECT_EQ(toasts[0][1].toString(), s("error"));
        EXPECT_TRUE(log.joined().contains(s("[Backup] Google device code sign-in failed: BackupRelayException")));
    }
    {
        // Closed before the code came: no poll follows, no late state counts.
        SheetWorld world;
        world.google.deviceAnswers = {s("approve")};
        auto sheet = world.open();
        QSignalSpy finished(sheet.get(), &GoogleDeviceCodeSheetModel::finished);
        // Comes before the event loop has run, so no answer to the code request has been handled
        // yet.
        sheet->cancel();
        // The condition is never true: this just gives late answers 300 ms to arrive, so that a
        // second finished or a poll would show up below.
        test::spinUntil([&] { return false; }, std::chrono::milliseconds(300));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0][0].toBool());
        EXPECT_TRUE(world.google.server().requests("/token").isEmpty());
    }
}

TEST(GoogleSignInRunner, HandsOutTheSheetAndAnswersHowItEnded) {
    SheetWorld world;
    world.google.deviceAnswers = {s("approve")};
    // The runner takes its method from this provider, so the override is what makes it available
    // in a build without a Google client.
    ProviderContainer container({googleSignInMethodProvider.overrideWithValue(googleSignInMethodFor(world.auth))});
    GoogleSignInRunner runner(container);
    EXPECT_TRUE(runner.available());
    QSignalSpy sheets(&runner, &GoogleSignInRunner::deviceCodeSheetRequested);
    QSignalSpy finished(&runner, &GoogleSignInRunner::finished);
    runner.signIn(s(" ADA@example.com"));
    // busy is set before signIn returns, so QML can disable its button in the same step.
    EXPECT_TRUE(runner.busy());
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(sheets.size(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_FALSE(runner.busy());

    // Signed in as expected already: no sheet this time.
    runner.signIn(s("ada@example.com"));
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(sheets.size(), 1);
    EXPECT_TRUE(finished[1][0].toBool());

    // The runner goes while its sheet is open: the sign-in ends, nothing is touched.
    world.google.deviceAnswers = {s("authorization_pending")};
    auto gone = std::make_unique<GoogleSignInRunner>(container);
    // Turns null when the model is deleted, which is how the test sees the sheet go with its
    // runner.
    QPointer<GoogleDeviceCodeSheetModel> sheet;
    QObject::connect(gone.get(), &GoogleSignInRunner::deviceCodeSheetRequested,
                     [&](GoogleDeviceCodeSheetModel* made) { sheet = made; });
    // Forced, because auth is still signed in from the runs above: without it an empty expectation
    // would be met at once and no sheet would open.
    gone->signIn({}, true);
    ASSERT_TRUE(test::spinUntil([&] { return sheet && !sheet->userCode().isEmpty(); }));
    gone.reset();
    EXPECT_TRUE(sheet.isNull());
    // Lets the event loop run on, so that a sign-in which still touched the destroyed runner would
    // do so within this test.
    test::spinUntil([] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace tavro
