#pragma once

// Signing in to Google for the Drive backup: the method this build's Google
// sign-in offers (the platform's own sign-in, the browser with a loopback
// redirect, or a device code shown on screen), and the one run of it the
// backup screens use, which also checks that the expected account is the one
// signed in. Without a Google client there is no method and nothing is shown.
#include "player/core/backup/backup_controller.h"
#include "player/core/backup/cloud/google_oauth_flows.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

struct GoogleSignInMethod {
    using DeviceCodeStart = std::function<std::shared_ptr<DeviceCodeStream>()>;
    // The signed-in account's address, or none.
    std::function<QCoro::Task<std::optional<QString>>()> currentAccount;
    // Interactive; completes once signed in. Never together with deviceCodeStart.
    std::function<QCoro::Task<void>()> signIn;
    // A new device-code sign-in, started when it is listened to.
    DeviceCodeStart deviceCodeStart;
};

std::optional<GoogleSignInMethod> googleSignInMethodFor(const std::shared_ptr<GoogleAuth>& auth);

extern const Provider<std::optional<GoogleSignInMethod>> googleSignInMethodProvider;

// What a sign-in needs of the screen that runs it.
struct GoogleSignInUi {
    std::function<void(const QString& text)> errorToast;
    // Whether the screen is still shown.
    std::function<bool()> shown;
    // Shows the device-code sheet; true when the user signed in there.
    std::function<QCoro::Task<bool>(GoogleSignInMethod::DeviceCodeStart start)> showDeviceCodeSheet;
};

// True when a Google account is signed in and, when one is expected, it is
// that one (compared trimmed and in lower case). `force` signs in even when
// an account is signed in already.
QCoro::Task<bool> signInToGoogle(GoogleSignInUi ui, std::optional<GoogleSignInMethod> method,
                                 std::optional<QString> expectedAccount = std::nullopt, bool force = false);

bool sameGoogleAccount(const QString& a, const QString& b);

}  // namespace tavro
