/*
 * Pairs this device with a server in one coroutine, pair(), which both public entry points feed:
 * the QR path brings a node address, while the code path first has the relay look one up. From
 * there the route is shared: start the peer service, dial, take the node id out of the address,
 * send the request and collect the tokens. Exceptions thrown on that route become a PairingResult,
 * so callers branch on a failure kind instead of catching. The object holds just the service and
 * the relay factory, and no state of an attempt.
 */
#include "player/core/p2p/p2p_pairing_service.h"
#include "player/core/logging/log_line.h"
#include "player/foundation/json/json.h"

#include "player/core/p2p/native_p2p_service.h"
#include "player/core/relay/relay_settings.h"
#include "player/domain/platform_name.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QDebug>

namespace tavro {

namespace {

// The catch-all in pair() is the one caller that passes a detail; for the other failures the kind
// alone has to tell the caller what happened.
PairingResult failedWith(PairingFailureKind kind, std::optional<QString> detail = std::nullopt) {
    return PairingResult::failed(PairingFailure{kind, std::move(detail)});
}

// Takes the string under "id" of a JSON object, so {"id":"abc"} gives abc. A value that is not an
// object, or an id that is not a string, as in {"id":7}, gives none without a log line; an
// exception is logged and gives none too. A bare node id is therefore not accepted here.
std::optional<QString> nodeIdOfAddress(const QString& nodeAddr) {
    try {
        const Json addr = parseJson(nodeAddr.toStdString());
        if (addr.is_object()) {
            auto id = addr.find("id");
            if (id != addr.end() && id->is_string()) return QString::fromStdString(id->get<std::string>());
        }
    } catch (...) {
        logLine(QStringLiteral("[PairingService] Failed to parse endpoint address: ") +
                describeException(std::current_exception()));
    }
    return std::nullopt;
}

// A missing key, a null and a value of another type all count as no token, but an empty string
// counts as one.
std::optional<QString> tokenOf(const Json& answer, const char* key) {
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

std::unique_ptr<RelayApiClient> defaultRelayApiClient() { return std::make_unique<RelayApiClient>(relayOrigin()); }

P2pPairingService::P2pPairingService(std::shared_ptr<P2pService> p2p, RelayClientFactory relay)
    : p2p_(std::move(p2p)), relay_(std::move(relay)) {}

// Builds a client just to ask whether it is configured and drops it on return, so every call that
// gets past the null checks costs one construction.
bool P2pPairingService::canPairByCode() const {
    if (!p2p_ || !relay_) return false;
    const std::unique_ptr<RelayApiClient> relay = relay_();
    return relay && relay->configured();
}

QCoro::Task<PairingResult> P2pPairingService::pairWithQrData(QString deviceName, PairingStepCallback onStep,
                                                             QrPairingData data) {
    logLine(QStringLiteral("[PairingService] === PAIRING VIA QR CODE ==="));
    logLine(QStringLiteral("[PairingService] instanceId=") + data.instanceId.value_or(QStringLiteral("null")));
    logLine(QStringLiteral("[PairingService] deviceName=") + deviceName);
    co_return co_await pair(data.claimCode, deviceName, onStep, Target{data.nodeAddr, data.instanceId});
}

QCoro::Task<PairingResult> P2pPairingService::pairWithClaimCodeOnly(QString claimCode, QString deviceName,
                                                                    PairingStepCallback onStep) {
    logLine(QStringLiteral("[PairingService] === PAIRING VIA CLAIM CODE ==="));
    logLine(QStringLiteral("[PairingService] deviceName=%1, platform=%2")
                   .arg(deviceName, QString::fromLatin1(kPlatformName)));
    co_return co_await pair(claimCode, deviceName, onStep, std::nullopt);
}

QCoro::Task<PairingResult> P2pPairingService::pair(QString claimCode, QString deviceName, PairingStepCallback onStep,
                                                   std::optional<Target> qr) {
    // The local copy keeps the service alive across the suspensions below, even if this object is
    // destroyed meanwhile. The other member, relay_, is used before the first co_await only.
    std::shared_ptr<P2pService> p2p = p2p_;
    if (!p2p) co_return failedWith(PairingFailureKind::serviceUnavailable);
    auto step = [&onStep](PairingStep s) {
        if (onStep) onStep(s);
    };
    const bool byCode = !qr.has_value();
    try {
        Target target;
        if (qr) {
            target = *qr;
        } else {
            step(PairingStep::resolvingCode);
            std::unique_ptr<RelayApiClient> relay = relay_();
            const ClaimResolveResult resolved = co_await relay->resolveClaimCode(claimCode);
            logLine(QStringLiteral("[PairingService] Resolved node_addr: ") + resolved.nodeAddr);
            target = Target{resolved.nodeAddr, resolved.instanceId};
        }
        step(PairingStep::initializing);
        co_await p2p->initialize();
        step(PairingStep::connecting);
        // Dialling has its own try so that whatever it throws reads as cannotConnect. A
        // P2pTimeoutError from dial therefore never reaches the timedOut handler further down,
        // which serves the code lookup, the start-up and the pairing request.
        try {
            co_await p2p->dial(target.nodeAddr);
            logLine(QStringLiteral("[PairingService] Dialed server successfully"));
        } catch (...) {
            logLine(QStringLiteral("[PairingService] Failed to dial server: ") +
                    describeException(std::current_exception()));
            co_return failedWith(PairingFailureKind::cannotConnect);
        }
        // Dialling takes the whole address but the pairing request takes the node id alone, so an
        // address without a usable id fails here, after the dial has succeeded.
        const std::optional<QString> nodeId = nodeIdOfAddress(target.nodeAddr);
        if (!nodeId) {
            logLine(byCode ? QStringLiteral("[PairingService] Could not extract node ID from resolved node_addr")
                              : QStringLiteral("[PairingService] Could not extract node ID from QR node_addr"));
            co_return failedWith(byCode ? PairingFailureKind::invalidServerAddress
                                        : PairingFailureKind::invalidQrServerAddress);
        }
        logLine(QStringLiteral("[PairingService] Using peer node ID: ") + *nodeId);
        step(PairingStep::submitting);
        const QString deviceType = QString::fromLatin1(kPlatformName);
        const Json answer = co_await p2p->sendPairingRequest(*nodeId, claimCode, deviceName, deviceType);
        const std::optional<QString> media = tokenOf(answer, "mediaToken");
        const std::optional<QString> access = tokenOf(answer, "accessToken");
        // The media and access tokens are both required, while the device token may be missing: an
        // answer whose deviceToken is null still pairs, and the credentials then carry none for
        // it.
        if (!media || !access) co_return failedWith(PairingFailureKind::missingTokens);
        PairingCredentials credentials{*media, *access, tokenOf(answer, "deviceToken"), target.instanceId,
                                       target.nodeAddr};
        step(PairingStep::succeeded);
        co_return PairingResult::paired(std::move(credentials));
    } catch (const NoRelayServiceError&) {
        logLine(QStringLiteral("[PairingService] No relay service in this build to resolve the code"));
        co_return failedWith(PairingFailureKind::noRelayService);
    } catch (const InvalidClaimCodeException&) {
        co_return failedWith(PairingFailureKind::invalidCode);
    } catch (const RateLimitedException&) {
        co_return failedWith(PairingFailureKind::tooManyAttempts);
    } catch (const P2pTimeoutError& e) {
        logLine(QStringLiteral("[PairingService] Timeout: ") + QString::fromUtf8(e.what()));
        co_return failedWith(PairingFailureKind::timedOut);
    } catch (const TimeoutError& e) {
        logLine(QStringLiteral("[PairingService] Timeout: ") + QString::fromUtf8(e.what()));
        co_return failedWith(PairingFailureKind::timedOut);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        logLine(QStringLiteral("[PairingService] Error: ") + error);
        co_return failedWith(PairingFailureKind::other, error);
    }
}

}  // namespace tavro
