/*
 * Runs the password, one-time-code and pairing sign-ins and turns their outcome into one
 * LoginState. Each flow notes the controller's current life, keeps the provider alive, shows
 * loading, awaits a service and then saves the credentials as a source. A password sign-in may
 * stop halfway with a challenge kept in the state, which the one-time-code flow then needs. After
 * an await, a flow touches the state only if its life is still current. Thrown errors are caught
 * as exception pointers and translated to a LoginFailure by the mapping functions of the flow's
 * stage.
 */
#include "player/core/signin/login_controller.h"

#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/tavro/tavro_gql_transport.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/foundation/json/json.h"

namespace tavro {

namespace {

// Closes the keep-alive link when the flow ends, also by a failure.
struct KeepingAlive {
    KeepAliveLink link;
    // A coroutine's locals live until it returns, not until it first suspends, so the link stays
    // open across each co_await of the flow.
    ~KeepingAlive() { link.close(); }
};

// Cuts the first occurrence wherever it stands, not just at the start, and returns the text
// unchanged when the part is absent. "Exception: Login error: Invalid username or password"
// without "Exception: Login error: " leaves "Invalid username or password".
QString withoutFirst(QString text, const QString& part) {
    const int at = text.indexOf(part);
    if (at >= 0) text.remove(at, part.size());
    return text;
}

// Source errors are caught first so that their log text is used rather than what(). A thrown value
// that is no std::exception gives the fixed text at the end.
QString textOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SourceException& e) {
        return e.logText();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

// The error is copied into the caller's holder, so the returned pointer is valid as long as the
// holder is. The copy is a plain SourceException even if a derived type was thrown; callers that
// need the derived type must ask the original pointer, as isGraphqlError() does.
const SourceException* sourceFailure(const std::exception_ptr& error, std::optional<SourceException>& holder) {
    try {
        std::rethrow_exception(error);
    } catch (const SourceException& e) {
        holder.emplace(e);
    } catch (...) {
    }
    return holder ? &*holder : nullptr;
}

bool isGraphqlError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TavroGraphqlError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The sign-in text mapping: case-sensitive, first match wins.
LoginFailure signInTextFailure(const QString& text) {
    // These two messages reach the user in the server's words, without the wrapping prefix. The
    // capital "I" matters: "Invalid username or password" would not match the lowercase test that
    // follows.
    if (text.contains(QLatin1String("Invalid username or password")) ||
        text.contains(QLatin1String("Local authentication is disabled")))
        return LoginFailureFromServer{withoutFirst(text, QStringLiteral("Exception: Login error: "))};
    // Tested before the network words, so a text such as "invalid connection" is reported as
    // invalid credentials.
    if (text.contains(QLatin1String("invalid"))) return LoginFailureOfKind{LoginFailureKind::invalidCredentials};
    if (text.contains(QLatin1String("connection")) || text.contains(QLatin1String("network")) ||
        text.contains(QLatin1String("SocketException")))
        return LoginFailureOfKind{LoginFailureKind::cannotConnect};
    return LoginFailureOfKind{LoginFailureKind::loginFailed};
}

// A password or one-time-code sign-in as credentials to save.
TavroCredentials credentialsOf(const LoginGranted& granted) {
    // Sets just what such a sign-in knows. The media token, device token and node address keep
    // their defaults; only pairing fills them.
    TavroCredentials credentials;
    credentials.instanceId = QString();
    credentials.accessToken = granted.token;
    credentials.serverUrl = normalizeTavroUrl(granted.serverUrl);
    credentials.username = granted.username;
    return credentials;
}

// What a thrown value of a pairing flow becomes.
LoginFailure pairingFailureOf(std::exception_ptr error) {
    // A source error is passed on whole, so its kind is kept. Anything else becomes text without
    // its first "Exception: ".
    std::optional<SourceException> holder;
    if (const auto* source = sourceFailure(error, holder)) return LoginFailureOfSource{*source};
    return LoginFailureFromServer{withoutFirst(textOf(error), QStringLiteral("Exception: "))};
}

}  // namespace

ClaimCodeStatus claimCodeStatusOf(PairingStep step) {
    switch (step) {
    case PairingStep::lookingUpCode:
    case PairingStep::validatingQr: return ClaimCodeStatus::lookingUp;
    case PairingStep::resolvingCode: return ClaimCodeStatus::resolving;
    case PairingStep::connecting: return ClaimCodeStatus::connecting;
    // A succeeded exchange still shows as handshaking, because the credentials are not stored yet;
    // save() sets the paired status once they are.
    case PairingStep::initializing:
    case PairingStep::submitting:
    case PairingStep::succeeded: return ClaimCodeStatus::handshaking;
    case PairingStep::paired: return ClaimCodeStatus::paired;
    }
    // Reached only by a value outside the listed steps. The switch has no default, so a compiler
    // can warn when a new step is not handled.
    return ClaimCodeStatus::idle;
}

LoginState LoginState::copyWith(const LoginStateChange& change) const {
    LoginState next = *this;
    if (change.mode) next.mode = *change.mode;
    if (change.isLoading) next.isLoading = *change.isLoading;
    // Unlike the other fields, the error and the pairing step are taken over even when the change
    // leaves them out. Any update that doesn't name them clears them: {.isLoading = true} also
    // removes the last error.
    next.error = change.error;
    if (change.success) next.success = *change.success;
    if (change.claimCodeStatus) next.claimCodeStatus = *change.claimCodeStatus;
    next.pairingStep = change.pairingStep;
    if (change.credentialsNotPersisted) next.credentialsNotPersisted = *change.credentialsNotPersisted;
    // An absent challenge means "keep", so removing one needs the separate flag. The flag is
    // applied last and wins if both are given.
    if (change.totpChallenge) next.totpChallenge = change.totpChallenge;
    if (change.clearTotpChallenge) next.totpChallenge.reset();
    if (change.addedSource) next.addedSource = change.addedSource;
    return next;
}

// Decides by the kind of error first and reads message text only where the kind says too little:
// for errors that are no SourceException, and for GraphQL errors of the remaining kinds. An
// unauthorized GraphQL error is therefore invalid credentials, whatever its text says.
LoginFailure signInFailureOf(std::exception_ptr error) {
    std::optional<SourceException> holder;
    const SourceException* source = sourceFailure(error, holder);
    if (!source) return signInTextFailure(textOf(error));
    switch (source->kind()) {
    case SourceErrorKind::unreachable: return LoginFailureOfKind{LoginFailureKind::cannotConnect};
    case SourceErrorKind::notFound: return LoginFailureOfKind{LoginFailureKind::serverNotFound};
    case SourceErrorKind::unauthorized: return LoginFailureOfKind{LoginFailureKind::invalidCredentials};
    default: break;
    }
    if (isGraphqlError(error)) return signInTextFailure(source->logText());
    return LoginFailureOfSource{*source};
}

// Differs from the password mapping in its fallback: what is not recognised as a connection
// problem, an expired sign-in or too many attempts is reported as an invalid code.
LoginFailure totpFailureOf(std::exception_ptr error) {
    std::optional<SourceException> holder;
    const SourceException* source = sourceFailure(error, holder);
    if (!source) {
        const QString text = textOf(error);
        if (text.contains(QLatin1String("SocketException")) || text.contains(QLatin1String("connection")) ||
            text.contains(QLatin1String("network")))
            return LoginFailureOfKind{LoginFailureKind::cannotConnect};
        return LoginFailureOfKind{LoginFailureKind::invalidCode};
    }
    if (source->kind() == SourceErrorKind::unreachable) return LoginFailureOfKind{LoginFailureKind::cannotConnect};
    // These phrases are looked for only in GraphQL errors; in another source error the same words
    // would still give an invalid code.
    if (isGraphqlError(error)) {
        const QString text = source->logText();
        if (text.contains(QLatin1String("Sign-in expired"))) return LoginFailureOfKind{LoginFailureKind::signInExpired};
        if (text.contains(QLatin1String("Too many"))) return LoginFailureOfKind{LoginFailureKind::tooManyAttempts};
    }
    return LoginFailureOfKind{LoginFailureKind::invalidCode};
}

LoginFailure saveFailureOf(std::exception_ptr error) {
    std::optional<SourceException> holder;
    // By now the server has accepted the user, so an unauthorized error from saving must not read
    // as a wrong password. It is kept as a source failure, and only other errors go through the
    // sign-in mapping.
    if (const auto* source = sourceFailure(error, holder)) return LoginFailureOfSource{*source};
    return signInFailureOf(error);
}

LoginState LoginController::build() {
    // A rebuild starts a new generation, so a flow begun before it no longer counts as current and
    // cannot write into the fresh state.
    ++generation_;
    return LoginState{};
}

LoginController::Life LoginController::life() { return Life{shared<LoginController>(), generation_}; }

void LoginController::update(const LoginStateChange& change) {
    // Does nothing once the controller is unmounted. A flow must still check its life first, since
    // a rebuilt controller is mounted too.
    if (mounted()) setState(state().copyWith(change));
}

// Also clears a shown error, because the change names none.
void LoginController::setMode(ConnectionMode mode) { update({.mode = mode}); }

void LoginController::cancelTotp() { update({.clearTotpChallenge = true}); }

void LoginController::_onPairingStep(PairingStep step) {
    // Steps arrive through a callback, possibly after the controller was disposed.
    if (!mounted()) return;
    update({.claimCodeStatus = claimCodeStatusOf(step), .pairingStep = step});
}

QCoro::Task<void> LoginController::pairWithClaimCode(QString code, std::optional<QString> account) {
    // pair() tells the two ways apart by which optional is set, so exactly one of them is filled
    // here and in pairWithQrCode().
    std::optional<QString> typed = code;
    std::optional<QrPairingData> none;
    co_await pair(typed, none, account);
}

QCoro::Task<void> LoginController::pairWithQrCode(QrPairingData data, std::optional<QString> account) {
    std::optional<QString> none;
    std::optional<QrPairingData> scanned = data;
    co_await pair(none, scanned, account);
}

QCoro::Task<void> LoginController::pair(std::optional<QString> code, std::optional<QrPairingData> qr,
                                        std::optional<QString> account) {
    if (!mounted()) co_return;
    const Life life = this->life();
    // Taken before the first await, so that the later steps don't have to go through ref(), which
    // may no longer be usable by then.
    ProviderContainer* container = &ref().container();
    // The provider disposes itself when nobody listens; the link prevents that while the flow is
    // waiting.
    KeepingAlive keeping{ref().keepAlive()};
    update({.isLoading = true,
            .claimCodeStatus = ClaimCodeStatus::lookingUp,
            .pairingStep = qr ? PairingStep::validatingQr : PairingStep::lookingUpCode});
    // Refused pairings and thrown errors meet in this variable and are shown by the single update
    // at the end.
    std::optional<LoginFailure> failure;
    std::exception_ptr thrown;
    try {
        const std::shared_ptr<PairingService> service = container->read(pairingServiceProvider);
        const QString deviceName = container->read(loginDeviceInfoProvider)->getDeviceName();
        // The service may hold the callback for longer than the controller lives, so it gets a
        // weak pointer. The generation check drops steps that belong to a flow from before a
        // rebuild.
        const std::weak_ptr<LoginController> weak = life.self;
        const int generation = life.generation;
        PairingStepCallback onStep = [weak, generation](PairingStep step) {
            auto self = weak.lock();
            if (self && self->generation_ == generation) self->_onPairingStep(step);
        };
        PairingResult result;
        if (qr) {
            QrPairingData data = *qr;
            result = co_await service->pairWithQrData(deviceName, onStep, data);
        } else {
            QString typed = code.value_or(QString());
            result = co_await service->pairWithClaimCodeOnly(typed, deviceName, onStep);
        }
        // A success without credentials counts as a failure, as there is nothing to save. If no
        // reason was given, it becomes "other".
        if (!result.success || !result.credentials) {
            const PairingFailure why = result.failure.value_or(PairingFailure{PairingFailureKind::other, std::nullopt});
            failure = LoginFailureOfPairing{why};
        } else {
            const PairingCredentials& paired = *result.credentials;
            TavroCredentials credentials;
            credentials.instanceId = paired.instanceId.value_or(QString());
            credentials.accessToken = paired.accessToken;
            credentials.mediaToken = paired.mediaToken;
            credentials.deviceToken = paired.deviceToken;
            credentials.nodeAddr = paired.nodeAddr;
            // An error thrown while saving lands in the catch below and is mapped as a pairing
            // failure, not by saveFailureOf().
            co_await save(life, container, credentials, account, true);
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) failure = pairingFailureOf(thrown);
    // The change names no pairing step, so the last one is cleared along with the loading flag.
    if (failure && life.alive())
        update({.isLoading = false, .error = *failure, .claimCodeStatus = ClaimCodeStatus::error});
}

QCoro::Task<void> LoginController::login(QString serverUrl, QString username, QString password,
                                         std::optional<QString> account) {
    if (!mounted()) co_return;
    const Life life = this->life();
    ProviderContainer* container = &ref().container();
    KeepingAlive keeping{ref().keepAlive()};
    update({.isLoading = true});
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    LoginOutcome outcome;
    std::exception_ptr thrown;
    try {
        outcome = co_await auth->requestLogin(serverUrl, username, password);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        // A flow whose life has ended drops its error silently; the state then belongs to someone
        // else.
        if (life.alive()) update({.isLoading = false, .error = signInFailureOf(thrown)});
        co_return;
    }
    if (!life.alive()) co_return;
    // The password was accepted but a code is still needed. The flow ends here without an error,
    // and submitTotpCode() goes on from the stored challenge.
    if (const auto* challenge = std::get_if<TotpChallenge>(&outcome)) {
        update({.isLoading = false, .totpChallenge = *challenge});
        co_return;
    }
    const TavroCredentials credentials = credentialsOf(std::get<LoginGranted>(outcome));
    co_await saveGranted(life, container, credentials, account);
}

QCoro::Task<void> LoginController::submitTotpCode(QString code, std::optional<QString> account) {
    // Without a pending challenge there is nothing to answer, so the call returns and leaves the
    // state as it is.
    if (!mounted() || !state().totpChallenge) co_return;
    const Life life = this->life();
    ProviderContainer* container = &ref().container();
    KeepingAlive keeping{ref().keepAlive()};
    // Copied because the update below replaces the state, and cancelTotp() may remove the
    // challenge while the request is running.
    const TotpChallenge challenge = *state().totpChallenge;
    update({.isLoading = true});
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    const QString trimmed = code.trimmed();
    LoginGranted granted;
    std::exception_ptr thrown;
    try {
        granted = co_await auth->requestTotp(challenge, trimmed);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        if (life.alive()) {
            const LoginFailure failure = totpFailureOf(thrown);
            const auto* kind = std::get_if<LoginFailureOfKind>(&failure);
            // Only an expired sign-in removes the challenge, since no code can succeed any more.
            // After a wrong code or too many attempts it stays, so the user can enter another
            // code.
            const bool expired = kind && kind->kind == LoginFailureKind::signInExpired;
            update({.isLoading = false, .error = failure, .clearTotpChallenge = expired});
        }
        co_return;
    }
    if (!life.alive()) co_return;
    const TavroCredentials credentials = credentialsOf(granted);
    // A save that fails after an accepted code is reported as the save's
    // failure, like after a password: the code itself was fine.
    co_await saveGranted(life, container, credentials, account);
}

QCoro::Task<void> LoginController::saveGranted(Life life, ProviderContainer* container, TavroCredentials credentials,
                                               std::optional<QString> account) {
    // Shared by the password and code flows. It catches the error here so that it is mapped as a
    // failed save and not as a failed sign-in.
    std::exception_ptr thrown;
    try {
        co_await save(life, container, credentials, account, false);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown && life.alive()) update({.isLoading = false, .error = saveFailureOf(thrown)});
}

QCoro::Task<void> LoginController::save(Life life, ProviderContainer* container, TavroCredentials credentials,
                                        std::optional<QString> account, bool pairing) {
    // The server is stored before the life is checked. If the controller goes away meanwhile, the
    // source remains saved and only the state update is dropped.
    const SourceId id = co_await saveTavroServer(*container, credentials, account);
    if (!life.alive()) co_return;
    // Success is announced only after the source records have loaded, so a listener that reacts to
    // addedSource can expect them to be there.
    co_await container->future(sourceRecordsProvider);
    if (!life.alive()) co_return;
    // Read after the save, so that it reflects the storage's condition once the credentials were
    // written. The sign-in still succeeds when degraded; the state merely carries the flag.
    const bool degraded = container->read(sourceSecretsProvider)->degraded();
    LoginStateChange change{.isLoading = false,
                            .success = true,
                            .credentialsNotPersisted = degraded,
                            .clearTotpChallenge = true,
                            .addedSource = id};
    // Only pairing reports a step. For the other flows the step stays unset and is cleared by the
    // update.
    if (pairing) {
        change.claimCodeStatus = ClaimCodeStatus::paired;
        change.pairingStep = PairingStep::paired;
    }
    update(change);
}

// Returns none for text that is not JSON, not an object, or has a required field missing or of the
// wrong type. Unknown fields are ignored, and empty strings are accepted.
std::optional<QrPairingData> QrPairingData::tryParse(const QString& text) {
    Json json;
    try {
        json = parseJson(text.toStdString());
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    std::optional<QString> fields[3];
    // The order fixes the meaning of the indexes below: 0 and 1 are required, 2 is optional.
    const char* keys[3] = {"node_addr", "claim_code", "instance_id"};
    for (int i = 0; i < 3; ++i) {
        const auto it = json.find(keys[i]);
        // Null counts as absent, but another type rejects the whole code, even for the optional
        // field. With both required texts present, "instance_id": null parses without an instance,
        // while "instance_id": 5 gives none.
        if (it == json.end() || it->is_null()) continue;
        if (!it->is_string()) return std::nullopt;
        fields[i] = QString::fromStdString(it->get<std::string>());
    }
    if (!fields[0] || !fields[1]) return std::nullopt;
    return QrPairingData{*fields[0], *fields[1], fields[2]};
}

const Provider<std::shared_ptr<DeviceInfoService>> loginDeviceInfoProvider{
    "loginDeviceInfoProvider", [](Ref) { return std::make_shared<DeviceInfoService>(getAuthStorage()); }};

// With autoDispose, leaving the sign-in discards its state, including a pending challenge, unless
// a running flow still holds its keep-alive link.
const NotifierProvider<LoginController> loginControllerProvider{
    "loginControllerProvider", [] { return std::make_shared<LoginController>(); }, {.autoDispose = true}};

}  // namespace tavro
