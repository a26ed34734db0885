#pragma once

// Adding an own server: pairing by a typed claim code or a scanned QR code,
// or a password sign-in with its optional one-time code. Every flow ends in
// the state (busy flag cleared, the saved source or one failure); none
// throws to the screen. A running flow keeps the controller alive; answers
// that arrive after it was disposed change nothing.
//
//   auto login = container.notifier(loginControllerProvider);
//   co_await login->login(url, user, password, std::nullopt);
//   if (login->state().totpChallenge) ...   // ask for the code
#include "player/core/auth/auth_service.h"
#include "player/core/auth/device_info_service.h"
#include "player/core/p2p/pairing_service.h"
#include "player/core/signin/login_failure.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/notifier.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace tavro {

enum class ConnectionMode { claimCode, direct };

enum class ClaimCodeStatus { idle, lookingUp, resolving, connecting, handshaking, paired, error };

// The coarse status a pairing step implies.
ClaimCodeStatus claimCodeStatusOf(PairingStep step);

// The fields a change names; `error` and `pairingStep` are always replaced
// (a change that does not name them clears them).
struct LoginStateChange;

struct LoginState {
    ConnectionMode mode = ConnectionMode::claimCode;
    bool isLoading = false;
    std::optional<LoginFailure> error;
    bool success = false;
    ClaimCodeStatus claimCodeStatus = ClaimCodeStatus::idle;
    std::optional<PairingStep> pairingStep;
    bool credentialsNotPersisted = false;
    std::optional<TotpChallenge> totpChallenge;
    std::optional<SourceId> addedSource;

    LoginState copyWith(const LoginStateChange& change) const;
};

struct LoginStateChange {
    std::optional<ConnectionMode> mode;
    std::optional<bool> isLoading;
    std::optional<LoginFailure> error;
    std::optional<bool> success;
    std::optional<ClaimCodeStatus> claimCodeStatus;
    std::optional<PairingStep> pairingStep;
    std::optional<bool> credentialsNotPersisted;
    std::optional<TotpChallenge> totpChallenge;
    bool clearTotpChallenge = false;
    std::optional<SourceId> addedSource;
};

// The failure of a password sign-in (or of saving it) from what was thrown.
LoginFailure signInFailureOf(std::exception_ptr error);
// The failure of a one-time code from what was thrown.
LoginFailure totpFailureOf(std::exception_ptr error);
// A failed save: the source failure as it is, anything else as a sign-in failure.
LoginFailure saveFailureOf(std::exception_ptr error);

class LoginController : public Notifier<LoginState> {
public:
    LoginState build() override;

    // `code` as the screen prepared it (trimmed, upper case); `account` the
    // account being signed in again, if any.
    QCoro::Task<void> pairWithClaimCode(QString code, std::optional<QString> account);
    QCoro::Task<void> pairWithQrCode(QrPairingData data, std::optional<QString> account);
    QCoro::Task<void> login(QString serverUrl, QString username, QString password, std::optional<QString> account);
    // Nothing without a pending challenge.
    QCoro::Task<void> submitTotpCode(QString code, std::optional<QString> account);
    void cancelTotp();
    void setMode(ConnectionMode mode);
    // The pairing service's progress.
    void _onPairingStep(PairingStep step);

private:
    // Valid while this build of the controller is current.
    struct Life {
        std::shared_ptr<LoginController> self;
        int generation;
        bool alive() const { return self->mounted() && self->generation_ == generation; }
    };
    Life life();
    void update(const LoginStateChange& change);
    QCoro::Task<void> pair(std::optional<QString> code, std::optional<QrPairingData> qr, std::optional<QString> account);
    QCoro::Task<void> save(Life life, ProviderContainer* container, TavroCredentials credentials,
                           std::optional<QString> account, bool pairing);
    QCoro::Task<void> saveGranted(Life life, ProviderContainer* container, TavroCredentials credentials,
                                  std::optional<QString> account);

    int generation_ = 0;
};

// The device name sent with a pairing request.
extern const Provider<std::shared_ptr<DeviceInfoService>> loginDeviceInfoProvider;

extern const NotifierProvider<LoginController> loginControllerProvider;

}  // namespace tavro
