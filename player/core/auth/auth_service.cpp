/*
 * Runs the login and code-verification mutations over a transport made for the server's URL, and
 * turns each answer into a grant or a challenge. The public request methods wrap private ones and
 * only sort their failures; the private ones build the variables, send and decode. A login that
 * needs a code returns a challenge holding all the second step needs, so the service keeps no
 * sign-in state in between. The relay address is separate, a single value in the same storage.
 */
#include "player/core/auth/auth_service.h"

#include "graphql_documents.h"
#include "graphql_records.h"
#include "player/core/sources/tavro/tavro_gql_transport.h"
#include "player/domain/platform_name.h"

namespace tavro {

namespace {

QString withoutTrailingSlash(QString url) {
    if (url.endsWith(u'/')) url.chop(1);
    return url;
}

// The login answer's grant: a token and a user are both needed.
template <typename Answer>
LoginGranted grant(const QString& serverUrl, const Answer& answer, const QString& typedUsername) {
    // Serves both answer types, as it reads just the token and the user. A missing user name is no
    // failure: the typed one fills in.
    if (!answer.token || !answer.user) throw std::runtime_error("Server returned no token");
    return LoginGranted{serverUrl, *answer.token, answer.user->username ? answer.user->username : typedUsername};
}

}  // namespace

AuthService::AuthService(NativeAuthStorage storage, std::shared_ptr<DeviceInfoService> device,
                         GqlTransportFactory transports)
    : storage_(std::move(storage)), device_(std::move(device)), transports_(std::move(transports)) {}

QCoro::Task<LoginOutcome> AuthService::requestLogin(QString serverUrl, QString username, QString password) {
    try {
        // The co_await has to stay inside the try, or the failure would surface in the caller,
        // past both handlers.
        co_return co_await login(serverUrl, username, password);
    } catch (const SourceException&) {
        // Handled ahead of the general case, so that callers can still tell a server's refusal by
        // its type.
        throw;
    } catch (const std::exception& e) {
        throw LoginError(std::string("Login error: ") + e.what());
    }
}

QCoro::Task<LoginOutcome> AuthService::login(QString serverUrl, QString username, QString password) {
    const QString url = withoutTrailingSlash(serverUrl);
    // May read or create the id in secure storage, so a storage failure ends the login before
    // anything is sent.
    const QString deviceId = co_await device_->getDeviceId();
    const QString deviceName = device_->getDeviceName();
    std::shared_ptr<TavroGqlTransport> transport = transports_(url);
    const gql::Variables_Mutation_Login variables(username, password, deviceId, deviceName,
                                                  QString::fromLatin1(kPlatformName));
    QString text = gql::loginDocument().text();
    Json sent = variables.toJson();
    GqlOptions options;
    const Json data = co_await transport->send(text, sent, options);
    const auto answer = gql::Mutation_Login::fromJson(rootMutation(data)).login;
    if (!answer) throw std::runtime_error("No data returned from login mutation");
    // Tested before the token: an answer with both a token and this flag still yields a challenge,
    // not a grant.
    if (answer->totpRequired) {
        if (!answer->challengeToken) throw std::runtime_error("Server asked for a code but sent no challenge");
        // The typed name travels along because the verification answer may carry none.
        co_return TotpChallenge{url, *answer->challengeToken, username};
    }
    co_return grant(url, *answer, username);
}

QCoro::Task<LoginGranted> AuthService::requestTotp(TotpChallenge challenge, QString code) {
    try {
        co_return co_await verify(challenge, code);
    } catch (const SourceException&) {
        throw;
    } catch (const std::exception& e) {
        throw LoginError(std::string("Verification error: ") + e.what());
    }
}

QCoro::Task<LoginGranted> AuthService::verify(TotpChallenge challenge, QString code) {
    // The URL was already trimmed by login(), so it is used as it stands.
    std::shared_ptr<TavroGqlTransport> transport = transports_(challenge.serverUrl);
    const gql::Variables_Mutation_VerifyTotp variables(challenge.challengeToken, code);
    QString text = gql::verifyTotpDocument().text();
    Json sent = variables.toJson();
    GqlOptions options;
    const Json data = co_await transport->send(text, sent, options);
    const auto answer = gql::Mutation_VerifyTotp::fromJson(rootMutation(data)).verifyTotp;
    if (!answer) throw std::runtime_error("No data returned from verifyTotp mutation");
    co_return grant(challenge.serverUrl, *answer, challenge.username);
}

QCoro::Task<std::optional<QString>> AuthService::getRelayUrl() {
    // After this copy the coroutine no longer needs the member, even when it is suspended in the
    // read.
    NativeAuthStorage storage = storage_;
    co_return co_await storage.read(QStringLiteral("relay_url"));
}

QCoro::Task<void> AuthService::setRelayUrl(QString url) {
    NativeAuthStorage storage = storage_;
    const QString key = QStringLiteral("relay_url");
    const QString value = withoutTrailingSlash(url);
    co_await storage.write(key, value);
}

QCoro::Task<void> AuthService::clearRelayUrl() {
    NativeAuthStorage storage = storage_;
    const QString key = QStringLiteral("relay_url");
    co_await storage.remove(key);
}

std::shared_ptr<AuthService> _makeAuthService(Ref ref) {
    auto storage = getAuthStorage();
    // One SourceHttp serves every transport the factory makes; the reference in the lambda keeps
    // it alive as long as the factory.
    auto http = std::make_shared<SourceHttp>(ref.watch(sourceHttpClientProvider));
    GqlTransportFactory transports = [http](const QString& url) -> std::shared_ptr<TavroGqlTransport> {
        return std::make_shared<HttpTavroTransport>(http, url);
    };
    return std::make_shared<AuthService>(storage, std::make_shared<DeviceInfoService>(storage), std::move(transports));
}

const Provider<std::shared_ptr<AuthService>> authServiceProvider{"authServiceProvider", &_makeAuthService};

}  // namespace tavro
