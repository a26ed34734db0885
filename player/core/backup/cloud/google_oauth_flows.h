#pragma once

// The two ways a GoogleTokenAuth gets its first token answer. The loopback
// flow with PKCE opens Google's consent page in the system browser and
// catches the redirect on a one-shot listener at 127.0.0.1; the device-code
// flow shows a short code the user enters on another device and polls the
// token endpoint until the user has approved. No verifier, code or token is
// ever logged.
#include "player/core/backup/cloud/google_auth.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

namespace tavro {

class LoopbackPkceFlow {
public:
    static constexpr std::chrono::seconds kDefaultTimeout{300};
    // Opens a URL in the system browser; false when it could not.
    using Launcher = std::function<QCoro::Task<bool>(QUrl)>;
    // `n` cryptographically secure random bytes.
    using RandomBytes = std::function<QByteArray(int n)>;

    explicit LoopbackPkceFlow(Launcher launcher = systemLauncher(),
                              std::chrono::milliseconds timeout = kDefaultTimeout,
                              TimerFactory& timers = TimerFactory::system(), RandomBytes random = secureRandom());

    // Completes once the account is signed in (its e-mail is then the auth's
    // currentEmail).
    QCoro::Task<void> signIn(std::shared_ptr<GoogleTokenAuth> auth);

    // 64 random bytes as unpadded base64url (86 characters).
    static QString newVerifier(const RandomBytes& random);
    // SHA-256 of the verifier as unpadded base64url (43 characters).
    static QString challengeFor(const QString& verifier);
    // The page the listener answers with: the message HTML-escaped.
    static QByteArray page(const QString& message);

    static Launcher systemLauncher();
    static RandomBytes secureRandom();

private:
    Launcher launcher_;
    std::chrono::milliseconds timeout_;
    TimerFactory& timers_;
    RandomBytes random_;
};

struct DeviceCodePending {
    QString userCode;
    QUrl verificationUrl;
    friend bool operator==(const DeviceCodePending&, const DeviceCodePending&) = default;
};
struct DeviceCodeDone {
    friend bool operator==(const DeviceCodeDone&, const DeviceCodeDone&) = default;
};
struct DeviceCodeDenied {
    friend bool operator==(const DeviceCodeDenied&, const DeviceCodeDenied&) = default;
};
struct DeviceCodeExpired {
    friend bool operator==(const DeviceCodeExpired&, const DeviceCodeExpired&) = default;
};
using DeviceCodeState = std::variant<DeviceCodePending, DeviceCodeDone, DeviceCodeDenied, DeviceCodeExpired>;

// One device-code sign-in: it starts when it gets its listener and ends at
// an end state, a failure or cancel(). It carries one DeviceCodePending, then
// at most one other state or one error, then closes.
class DeviceCodeStream : public std::enable_shared_from_this<DeviceCodeStream> {
public:
    struct Listener {
        std::function<void(const DeviceCodeState&)> onState;
        std::function<void(std::exception_ptr)> onError;
        std::function<void()> onClosed;
    };
    // Starts the flow; a second listener is refused (logic_error).
    void listen(Listener listener);
    // Ends the flow within its current wait; no further request, no error.
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    friend class DeviceCodeFlow;
    std::function<QCoro::Task<void>(std::shared_ptr<DeviceCodeStream>)> run_;
    Listener listener_;
    bool listened_ = false;
    bool cancelled_ = false;
    Completer cancelSignal_;
};

class DeviceCodeFlow {
public:
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    explicit DeviceCodeFlow(Delay delay = {}, Clock& clock = Clock::system());

    std::shared_ptr<DeviceCodeStream> signIn(std::shared_ptr<GoogleTokenAuth> auth);

private:
    static QCoro::Task<void> run(Delay delay, Clock& clock, std::shared_ptr<GoogleTokenAuth> auth,
                                 std::shared_ptr<DeviceCodeStream> stream);
    static QCoro::Task<void> wait(Delay delay, std::chrono::milliseconds interval,
                                  std::shared_ptr<DeviceCodeStream> stream);
    Delay delay_;
    Clock& clock_;
};

}  // namespace tavro
