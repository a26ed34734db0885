/*
 * Chooses a way to sign in from the concrete type of the auth object, then runs it and checks the
 * resulting account. googleSignInMethodFor() fills in either signIn or deviceCodeStart, and
 * signInToGoogle() branches on whether signIn is set. Standard exceptions thrown on the way are
 * logged and become false, so the caller gets a plain yes or no while messages go out through
 * GoogleSignInUi.
 */
#include "player/presentation/screens/backup/google/google_sign_in.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/cloud/google_sign_in_auth.h"
#include "player/l10n/localizations.h"

namespace tavro {

namespace {

// auth is taken by value so that the coroutine's frame keeps it alive while the browser sign-in is
// pending.
QCoro::Task<void> loopbackSignIn(std::shared_ptr<GoogleTokenAuth> auth) {
    auto flow = std::make_shared<LoopbackPkceFlow>(LoopbackPkceFlow::systemLauncher(), LoopbackPkceFlow::kDefaultTimeout,
                                                   TimerFactory::system(), LoopbackPkceFlow::secureRandom());
    co_await flow->signIn(auth);
}

QCoro::Task<void> platformSignIn(std::shared_ptr<GoogleSignInAuth> auth) { co_await auth->signIn(); }

// A blank account counts as none: "  " gives no value and " me " gives "me".
std::optional<QString> trimmedAccount(const std::optional<QString>& account) {
    if (!account) return std::nullopt;
    const QString trimmed = account->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

}  // namespace

bool sameGoogleAccount(const QString& a, const QString& b) {
    return a.trimmed().toLower() == b.trimmed().toLower();
}

std::optional<GoogleSignInMethod> googleSignInMethodFor(const std::shared_ptr<GoogleAuth>& auth) {
    if (!auth) return std::nullopt;
    GoogleSignInMethod method;
    method.currentAccount = [auth] { return auth->currentEmail(); };
    // Tried first, so an auth object with a platform sign-in never reaches the token flows below.
    if (auto platform = std::dynamic_pointer_cast<GoogleSignInAuth>(auth)) {
        method.signIn = [platform] { return platformSignIn(platform); };
        return method;
    }
    auto token = std::dynamic_pointer_cast<GoogleTokenAuth>(auth);
    if (!token) return std::nullopt;
    if (token->settings().clientKind == QLatin1String("tv")) {
        // Each call starts a separate flow, which is what lets the sheet's retry() obtain a new
        // code.
        method.deviceCodeStart = [token] { return DeviceCodeFlow().signIn(token); };
    } else {
        method.signIn = [token] { return loopbackSignIn(token); };
    }
    return method;
}

QCoro::Task<bool> signInToGoogle(GoogleSignInUi ui, std::optional<GoogleSignInMethod> method,
                                 std::optional<QString> expectedAccount, bool force) {
    if (!method) co_return false;
    const std::optional<QString> expected = trimmedAccount(expectedAccount);
    const auto l10n = currentAppLocalizations();
    try {
        if (!force) {
            const std::optional<QString> current = co_await method->currentAccount();
            // With no expected account whichever one is signed in will do; a different one than
            // expected goes on to a new sign-in.
            if (current && (!expected || sameGoogleAccount(*current, *expected))) co_return true;
        }
        if (method->signIn) {
            co_await method->signIn();
        } else {
            // The screen may have gone during the wait above, and the sheet needs one to appear
            // on.
            if (!ui.shown()) co_return false;
            const bool signedIn = co_await ui.showDeviceCodeSheet(method->deviceCodeStart);
            if (!signedIn) co_return false;
        }
        if (expected) {
            // The user can pick another account while signing in, so the account is asked for
            // again. A mismatch is only reported; nothing here signs that account out.
            const std::optional<QString> now = co_await method->currentAccount();
            if (!now) {
                ui.errorToast(l10n->backupActionFailed());
                co_return false;
            }
            if (!sameGoogleAccount(*now, *expected)) {
                ui.errorToast(l10n->backupGoogleAccountMismatch(*now, *expected));
                co_return false;
            }
        }
        co_return true;
    } catch (const BackupRelayException& error) {
        // A signedOut error shows no toast and is only logged, unless its code is scope_missing,
        // which has a text of its own.
        if (error.code() == QStringLiteral("scope_missing")) ui.errorToast(l10n->backupGoogleScopeMissing());
        else if (error.kind() != BackupRelayError::signedOut) ui.errorToast(l10n->backupActionFailed());
        backupLog(QStringLiteral("Google sign-in failed: ") + toName(error.kind()));
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Google sign-in failed: ") + backupFailureName(error));
        ui.errorToast(l10n->backupActionFailed());
    }
    co_return false;
}

// Watches the controller, so the method is worked out again when that changes; without a Google
// auth it has no value.
const Provider<std::optional<GoogleSignInMethod>> googleSignInMethodProvider{
    "googleSignInMethodProvider",
    [](Ref ref) { return googleSignInMethodFor(ref.watch(backupControllerProvider)->google()); }};

}  // namespace tavro
