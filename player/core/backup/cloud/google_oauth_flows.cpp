#include "player/core/backup/cloud/google_oauth_flows.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_server.h"
#include "player/l10n/localizations.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace tavro {

namespace {

QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString scopeText() { return googleScopes().join(QLatin1Char(' ')); }

// What the listener caught, shared with its handler.
struct Redirect {
    QString state;
    std::optional<QUrlQuery> query;
    bool ended = false;
    bool timedOut = false;
    Completer done;
};

}  // namespace

// --- loopback ------------------------------------------------------------------

LoopbackPkceFlow::LoopbackPkceFlow(Launcher launcher, std::chrono::milliseconds timeout, TimerFactory& timers,
                                   RandomBytes random)
    : launcher_(std::move(launcher)), timeout_(timeout), timers_(timers), random_(std::move(random)) {}

LoopbackPkceFlow::Launcher LoopbackPkceFlow::systemLauncher() {
    return [](QUrl url) -> QCoro::Task<bool> { co_return QDesktopServices::openUrl(url); };
}

LoopbackPkceFlow::RandomBytes LoopbackPkceFlow::secureRandom() {
    return [](int n) {
        QByteArray bytes(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i) bytes[i] = char(QRandomGenerator::system()->bounded(256));
        return bytes;
    };
}

QString LoopbackPkceFlow::newVerifier(const RandomBytes& random) { return base64url(random(64)); }

QString LoopbackPkceFlow::challengeFor(const QString& verifier) {
    return base64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QByteArray LoopbackPkceFlow::page(const QString& message) {
    return QByteArrayLiteral("<!doctype html><meta charset=\"utf-8\"><title>Tavro</title><p>") +
           message.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</p>");
}

QCoro::Task<void> LoopbackPkceFlow::signIn(std::shared_ptr<GoogleTokenAuth> auth) {
    const QString verifier = newVerifier(random_);
    auto redirect = std::make_shared<Redirect>();
    redirect->state = base64url(random_(16));

    // Deleted on a later turn: the wait may end inside one of its handlers.
    std::unique_ptr<HttpServer, void (*)(HttpServer*)> server(new HttpServer(), [](HttpServer* s) {
        s->shutdown();
        s->deleteLater();
    });
    server->route("/", [redirect](HttpResponderPtr responder) -> QCoro::Task<void> {
        const QUrlQuery query = responder->request().queryItems();
        if (!query.hasQueryItem(QStringLiteral("code")) && !query.hasQueryItem(QStringLiteral("error"))) {
            responder->respond(404);
            co_return;
        }
        const auto messages = currentAppLocalizations();
        HttpHeaders html{{"Content-Type", "text/html; charset=utf-8"}};
        if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != redirect->state) {
            responder->respond(400, html, page(messages->googleSignInBrowserStateMismatch()));
            co_return;
        }
        responder->respond(200, html, page(messages->googleSignInBrowserDone()));
        if (redirect->query || redirect->done.isCompleted()) co_return;
        redirect->query = query;
        redirect->done.complete();
    });
    if (!server->listen(QHostAddress::LocalHost, 0)) throw BackupRelayException(BackupRelayError::network);
    QObject::connect(server.get(), &HttpServer::listenerEnded, server.get(), [redirect](const QString&) {
        redirect->ended = true;
        redirect->done.complete();
    });
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort());

    QUrl url = auth->endpoints().authorization;
    const auto& settings = auth->settings();
    const QList<QPair<QString, QString>> params{{QStringLiteral("client_id"), settings.clientId},
                                                {QStringLiteral("redirect_uri"), redirectUri},
                                                {QStringLiteral("response_type"), QStringLiteral("code")},
                                                {QStringLiteral("scope"), scopeText()},
                                                {QStringLiteral("code_challenge"), challengeFor(verifier)},
                                                {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                                {QStringLiteral("state"), redirect->state},
                                                {QStringLiteral("access_type"), QStringLiteral("offline")},
                                                {QStringLiteral("prompt"), QStringLiteral("consent")}};
    QByteArray query;
    for (const auto& [name, value] : params)
        query += (query.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    const bool opened = co_await launcher_(url);
    if (!opened) throw BackupRelayException(BackupRelayError::cloudUnavailable, QStringLiteral("launch_failed"));

    const auto limit = timers_.singleShot(timeout_, [redirect] {
        redirect->timedOut = true;
        redirect->done.complete();
    });
    auto wait = redirect->done.wait();
    co_await wait;
    // Go on after the handler that ended the wait has returned.
    NextTurn later;
    co_await later;
    server.reset();

    if (!redirect->query) {
        if (redirect->timedOut) throw BackupRelayException(BackupRelayError::signedOut, QStringLiteral("timeout"));
        throw BackupRelayException(BackupRelayError::signedOut);
    }
    const QUrlQuery& answer = *redirect->query;
    if (answer.hasQueryItem(QStringLiteral("error"))) {
        const QString error = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        throw BackupRelayException(error == QLatin1String("access_denied") ? BackupRelayError::signedOut
                                                                           : BackupRelayError::invalid,
                                   error);
    }
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("client_id"), settings.clientId},
        {QStringLiteral("client_secret"), settings.clientSecret}};
    QUrl tokenEndpoint = auth->endpoints().token;
    const GoogleOAuthResponse response = co_await auth->postForm(std::move(tokenEndpoint), std::move(fields));
    if (response.status != 200) throw GoogleTokenAuth::oauthError(response);
    co_await auth->completeSignIn(response.json);
}

// --- device code ------------------------------------------------------------------

void DeviceCodeStream::listen(Listener listener) {
    if (listened_) throw std::logic_error("the device-code stream has a listener");
    listened_ = true;
    listener_ = std::move(listener);
    spawnGuarded(QStringLiteral("device-code sign-in"), run_(shared_from_this()));
}

void DeviceCodeStream::cancel() {
    cancelled_ = true;
    cancelSignal_.complete();
}

DeviceCodeFlow::DeviceCodeFlow(Delay delay, Clock& clock) : delay_(std::move(delay)), clock_(clock) {
    if (!delay_)
        delay_ = [](std::chrono::milliseconds d) -> QCoro::Task<void> { co_await TimerFactory::system().sleep(d); };
}

std::shared_ptr<DeviceCodeStream> DeviceCodeFlow::signIn(std::shared_ptr<GoogleTokenAuth> auth) {
    auto stream = std::make_shared<DeviceCodeStream>();
    stream->run_ = [delay = delay_, clock = &clock_, auth](std::shared_ptr<DeviceCodeStream> s) {
        return run(delay, *clock, auth, std::move(s));
    };
    return stream;
}

QCoro::Task<void> DeviceCodeFlow::wait(Delay delay, std::chrono::milliseconds interval,
                                       std::shared_ptr<DeviceCodeStream> stream) {
    Completer elapsed;
    spawnGuarded(QStringLiteral("device-code wait"), [delay, interval, elapsed]() -> QCoro::Task<void> {
        co_await delay(interval);
        elapsed.complete();
    });
    const Completer either = Completer::firstOf(elapsed, stream->cancelSignal_);
    auto waiting = either.wait();
    co_await waiting;
}

QCoro::Task<void> DeviceCodeFlow::run(Delay delay, Clock& clock, std::shared_ptr<GoogleTokenAuth> auth,
                                      std::shared_ptr<DeviceCodeStream> stream) {
    const auto emit = [stream](const DeviceCodeState& state) {
        if (!stream->cancelled_ && stream->listener_.onState) stream->listener_.onState(state);
    };
    try {
        QList<QPair<QString, QString>> request{{QStringLiteral("client_id"), auth->settings().clientId},
                                               {QStringLiteral("scope"), scopeText()}};
        QUrl deviceEndpoint = auth->endpoints().deviceCode;
        const GoogleOAuthResponse codes = co_await auth->postForm(std::move(deviceEndpoint), std::move(request));
        if (stream->cancelled_) throw std::logic_error("cancelled");
        if (codes.status != 200) throw GoogleTokenAuth::oauthError(codes);
        const auto deviceCode = jsonText(codes.json, "device_code");
        const auto userCode = jsonText(codes.json, "user_code");
        auto verification = jsonText(codes.json, "verification_url");
        if (!codes.json.contains("verification_url")) verification = jsonText(codes.json, "verification_uri");
        const auto expiresIn = jsonNumber(codes.json, "expires_in");
        if (!deviceCode || !userCode || !verification || !expiresIn)
            throw BackupFormatError("malformed device code response");
        const qint64 deadline = clock.nowMs() + static_cast<qint64>(*expiresIn * 1000);
        qint64 intervalSeconds = 5;
        if (const auto interval = jsonNumber(codes.json, "interval")) intervalSeconds = static_cast<qint64>(*interval);
        emit(DeviceCodePending{*userCode, QUrl(*verification)});

        while (!stream->cancelled_) {
            co_await wait(delay, std::chrono::seconds(intervalSeconds), stream);
            if (stream->cancelled_) break;
            if (clock.nowMs() >= deadline) {
                emit(DeviceCodeExpired{});
                break;
            }
            QList<QPair<QString, QString>> poll{
                {QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")},
                {QStringLiteral("device_code"), *deviceCode},
                {QStringLiteral("client_id"), auth->settings().clientId},
                {QStringLiteral("client_secret"), auth->settings().clientSecret}};
            QUrl tokenEndpoint = auth->endpoints().token;
            std::optional<GoogleOAuthResponse> answer;
            try {
                answer = co_await auth->postForm(std::move(tokenEndpoint), std::move(poll));
            } catch (const BackupRelayException& error) {
                if (error.kind() != BackupRelayError::network) throw;
            }
            if (stream->cancelled_) break;
            if (!answer) continue;  // offline for a moment: ask again next time
            if (answer->status == 200) {
                std::function<bool()> isCancelled = [stream] { return stream->cancelled_; };
                co_await auth->completeSignIn(answer->json, std::move(isCancelled));
                emit(DeviceCodeDone{});
                break;
            }
            const auto error = answer->error();
            if (error == QLatin1String("authorization_pending")) continue;
            if (error == QLatin1String("slow_down")) {
                intervalSeconds += 5;
                continue;
            }
            if (error == QLatin1String("access_denied")) {
                emit(DeviceCodeDenied{});
                break;
            }
            if (error == QLatin1String("expired_token")) {
                emit(DeviceCodeExpired{});
                break;
            }
            throw GoogleTokenAuth::oauthError(*answer);
        }
    } catch (...) {
        if (!stream->cancelled_ && stream->listener_.onError) stream->listener_.onError(std::current_exception());
    }
    if (stream->listener_.onClosed) stream->listener_.onClosed();
}

}  // namespace tavro
