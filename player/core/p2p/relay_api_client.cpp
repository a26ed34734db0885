/*
 * Publishes, resolves and deletes pairing claims over HTTP, using keys derived from the claim
 * code. Requests go through exchange(), which turns transport failures into runtime errors but
 * hands back the HTTP status, so each caller first handles the statuses it knows and then passes
 * the rest to checkStatus(). Resolving tries the v2 path and falls back to the older one on a 404.
 * Tasks read members such as origin_ after they resume, so the client has to outlive them.
 */
#include "player/core/p2p/relay_api_client.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/json/json.h"

#include <QUrl>

namespace tavro {

namespace {

// Rate limiting gets its own exception type so callers can tell it from other statuses, which
// survive only as a number in the message.
[[noreturn]] void throwForStatus(int status) {
    if (status == 429) throw RateLimitedException();
    throw std::runtime_error("Relay API error: " + std::to_string(status));
}

void checkStatus(int status) {
    // Just these two pass; even another success status such as 201 throws.
    if (status == 200 || status == 204) return;
    throwForStatus(status);
}

// Callers use find() on the result, so valid JSON of another shape, such as an array, is refused
// here.
Json decodeObject(const QByteArray& body, const QUrl& url) {
    Json value = HttpClient::decodeJson(body, url);
    if (!value.is_object()) throw JsonDecodeError("Invalid response from relay: not a JSON object", 0);
    return value;
}

}  // namespace

QCoro::Task<BridgeSealedClaim> NativePairingKeyHandle::seal(QString nodeAddr, QString instanceId) {
    // The copy lives in the coroutine frame, so the work after a suspension does not depend on
    // this handle still existing.
    const PairingKeys keys = keys_;
    co_return co_await keys.seal(nodeAddr, instanceId);
}

QCoro::Task<ClaimPayload> NativePairingKeyHandle::open(QString sealed) {
    const PairingKeys keys = keys_;
    co_return co_await keys.open(sealed);
}

QCoro::Task<QString> NativePairingKeyHandle::lookupKey() {
    const PairingKeys keys = keys_;
    co_return co_await keys.lookupKey();
}

std::shared_ptr<PairingKeyHandle> defaultPairingKeyFactory(const QString& code) {
    return std::make_shared<NativePairingKeyHandle>(PairingKeys::derive(code));
}

// A non-null http is borrowed and must outlive this client; with null the client makes and owns
// one.
RelayApiClient::RelayApiClient(QString origin, HttpClient* http, PairingKeyFactory keys)
    : origin_(std::move(origin)), http_(http), keys_(std::move(keys)) {
    if (!http_) {
        ownHttp_ = std::make_unique<HttpClient>();
        http_ = ownHttp_.get();
    }
}

RelayApiClient::~RelayApiClient() = default;

QCoro::Task<RelayApiClient::Answer> RelayApiClient::exchange(QByteArray method, QString path,
                                                             std::optional<QByteArray> body) {
    if (origin_.isEmpty()) throw NoRelayServiceError();
    HttpClientRequest request;
    request.method = method;
    // Origin and path are simply joined. An origin without a scheme, such as "relay", can still
    // parse as a relative URL, which is why the host is checked as well as validity.
    request.url = QUrl(origin_ + path, QUrl::StrictMode);
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        throw std::runtime_error("Invalid response from relay server: malformed URL " + request.url.toString().toStdString());
    }
    if (body) {
        request.headers.set("content-type", "application/json");
        request.body = *body;
    }
    // Callers give 404 a meaning of its own, so an error status has to come back as an Answer
    // instead of an exception.
    request.acceptAnyStatus = true;
    HttpClient* http = http_;
    try {
        const HttpClientResponse response = co_await http->send(request);
        co_return Answer{response.status, response.body};
    } catch (const HttpFailure& failure) {
        // An unreadable body means the server did answer, so it is reported as a bad response and
        // not as a network error.
        if (failure.kind() == HttpFailureKind::unreadableBody) {
            throw std::runtime_error("Invalid response from relay server: " + std::string(failure.what()));
        }
        throw std::runtime_error("Network error connecting to relay: " + std::string(failure.what()));
    }
}

// Only the lookup key and the sealed blob are posted, not the code itself. The returned claim
// carries the lookup key that deleteClaimCode() takes.
QCoro::Task<BridgeSealedClaim> RelayApiClient::publishClaimCode(QString code, QString instanceId, QString nodeAddr) {
    std::shared_ptr<PairingKeyHandle> keys = keys_(code);
    const BridgeSealedClaim sealed = co_await keys->seal(nodeAddr, instanceId);
    const Json body{{"lookup_key", sealed.lookupKey.toStdString()}, {"sealed", sealed.sealed.toStdString()}};
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const QString path = QStringLiteral("/pairing/v2/claim");
    const Answer answer = co_await exchange("POST", path, payload);
    checkStatus(answer.status);
    co_return sealed;
}

QCoro::Task<ClaimResolveResult> RelayApiClient::resolveClaimCode(QString code) {
    std::shared_ptr<PairingKeyHandle> keys = keys_(code);
    const QString lookupKey = co_await keys->lookupKey();
    const QString path = QStringLiteral("/pairing/v2/claim/") + lookupKey;
    const Answer answer = co_await exchange("GET", path, std::nullopt);
    // Only a 404 leads to the older path; a 429 or 500 throws below without a second request.
    if (answer.status == 404) co_return co_await resolveFirstVersion(code);
    checkStatus(answer.status);
    const Json object = decodeObject(answer.body, QUrl(origin_ + path));
    auto sealed = object.find("sealed");
    if (sealed == object.end() || !sealed->is_string() || sealed->get<std::string>().empty()) {
        throw std::runtime_error("Invalid response from relay: missing sealed blob");
    }
    const QString sealedText = QString::fromStdString(sealed->get<std::string>());
    ClaimPayload payload;
    // Only opening the blob is inside the try, so request and decoding errors keep their own types
    // while any failure to open becomes TamperedClaimException.
    try {
        payload = co_await keys->open(sealedText);
    } catch (...) {
        throw TamperedClaimException();
    }
    co_return ClaimResolveResult{payload.nodeAddr, payload.instanceId};
}

QCoro::Task<ClaimResolveResult> RelayApiClient::resolveFirstVersion(QString code) {
    // The code is one path segment: whatever was typed cannot reach another path.
    const QString path = QStringLiteral("/pairing/claim/") + QString::fromLatin1(QUrl::toPercentEncoding(code));
    const Answer answer = co_await exchange("GET", path, std::nullopt);
    // Reached from resolveClaimCode(), this means both paths answered 404, and only then is the
    // code called invalid.
    if (answer.status == 404) throw InvalidClaimCodeException();
    checkStatus(answer.status);
    const Json object = decodeObject(answer.body, QUrl(origin_ + path));
    auto nodeAddr = object.find("node_addr");
    if (nodeAddr == object.end() || !nodeAddr->is_string()) {
        throw JsonDecodeError("Invalid response from relay: missing node_addr. Response: " + object.dump(), 0);
    }
    // No instance id is read from this answer, so callers must cope with an empty one.
    co_return ClaimResolveResult{QString::fromStdString(nodeAddr->get<std::string>()), std::nullopt};
}

QCoro::Task<void> RelayApiClient::deleteClaimCode(QString lookupKey) {
    const QString path = QStringLiteral("/pairing/v2/claim/") + lookupKey;
    const Answer answer = co_await exchange("DELETE", path, std::nullopt);
    // A claim that is already gone counts as deleted, so repeating the call does no harm.
    if (answer.status == 404) co_return;
    checkStatus(answer.status);
}

}  // namespace tavro
