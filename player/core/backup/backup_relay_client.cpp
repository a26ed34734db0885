/*
 * Speaks to the backup relay over HTTP for vault manifests, sealed slots, membership changes,
 * lookup, creation and deletion. A public call checks the ids it puts into a path, builds a body
 * and hands both to send(), which signs the request when given a key, may repeat it once to
 * correct the clock, and turns transport and status failures into BackupRelayException. Successful
 * answers are read by strict helpers, and a member of the wrong kind surfaces as BackupFieldError,
 * so callers have two exception types to expect. The measured clock difference is kept between
 * requests.
 */
#include "player/core/backup/backup_relay_client.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_records.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_failure.h"

namespace tavro {

namespace {

// Used for the JSON bodies; sealed slots go out as plain octets. It is only a view, so callers
// turn it into a QByteArray that the coroutine can own.
constexpr QByteArrayView kContentType = "application/vnd.tavro.backup";

std::string b64(const QByteArray& bytes) { return backupB64(bytes).toStdString(); }

// Failures found on this side share the kind `invalid` with the relay's own 422 answers; the code,
// such as "bad_id", tells them apart.
BackupRelayException invalid(const char* what) { return BackupRelayException(BackupRelayError::invalid, QString::fromLatin1(what)); }

// Ids go into URL paths as they are: only lower-case hex may.
void requireHexId(const QString& id) {
    // A slash, a question mark or a percent sign in an id would change which path is requested and
    // signed, so the check has to come before the path is built.
    if (!isLowerHex(id)) throw invalid("bad_id");
}

// Reads a base64 member of a fixed length. A member that is no text gives BackupFieldError, text
// that does not decode gives "bad_bytes", and any other length than `size` gives "bad_length".
// Code that receives the result can thus rely on its size.
QByteArray exactBytes(const Json& object, const char* name, int size) {
    const auto text = jsonText(object, name);
    if (!text) throw BackupFieldError("WrongType", name);
    QByteArray bytes;
    try {
        bytes = backupUnb64(*text);
    } catch (const BackupFormatError&) {
        throw invalid("bad_bytes");
    }
    if (bytes.size() != size) throw invalid("bad_length");
    return bytes;
}

qint64 intMember(const Json& object, const char* name) {
    const auto value = jsonInt(object, name);
    if (!value) throw BackupFieldError("WrongType", name);
    return *value;
}

// Malformed JSON and well-formed JSON of another kind, such as a list, end in the same throw: the
// empty handler falls through to it. A success status with an unusable body counts as a server
// failure without a code.
Json objectAnswer(const QByteArray& body) {
    try {
        Json value = parseJson(body);
        if (value.is_object()) return value;
    } catch (const JsonDecodeError&) {
    }
    throw BackupRelayException(BackupRelayError::server);
}

QString textMember(const Json& object, const char* name) {
    const auto value = jsonText(object, name);
    if (!value) throw BackupFieldError("WrongType", name);
    return *value;
}

}  // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The return after it serves a value outside the enumeration. These names also appear in the
// exception's what() text.
QString toName(BackupRelayError kind) {
    switch (kind) {
    case BackupRelayError::network: return QStringLiteral("network");
    case BackupRelayError::server: return QStringLiteral("server");
    case BackupRelayError::unauthorized: return QStringLiteral("unauthorized");
    case BackupRelayError::rateLimited: return QStringLiteral("rateLimited");
    case BackupRelayError::invalid: return QStringLiteral("invalid");
    case BackupRelayError::conflict: return QStringLiteral("conflict");
    case BackupRelayError::preconditionFailed: return QStringLiteral("preconditionFailed");
    case BackupRelayError::tooLarge: return QStringLiteral("tooLarge");
    case BackupRelayError::notFound: return QStringLiteral("notFound");
    case BackupRelayError::notMember: return QStringLiteral("notMember");
    case BackupRelayError::notOwner: return QStringLiteral("notOwner");
    case BackupRelayError::quotaFull: return QStringLiteral("quotaFull");
    case BackupRelayError::signedOut: return QStringLiteral("signedOut");
    case BackupRelayError::unavailable: return QStringLiteral("unavailable");
    case BackupRelayError::cloudUnavailable: return QStringLiteral("cloudUnavailable");
    }
    return QStringLiteral("server");
}

// The base class is initialised before the members, so the message reads `code` before it is moved
// into code_. A rate limit without a code reads
// "BackupRelayException(BackupRelayError.rateLimited, code: null)"; the delay is not part of the
// text.
BackupRelayException::BackupRelayException(BackupRelayError kind, std::optional<QString> code,
                                           std::optional<qint64> retryAfterMs)
    : std::runtime_error("BackupRelayException(BackupRelayError." + toName(kind).toStdString() + ", code: " +
                         (code ? code->toStdString() : std::string("null")) + ")"),
      kind_(kind), code_(std::move(code)), retryAfterMs_(retryAfterMs) {}

QString BackupRelayException::toString() const { return QString::fromStdString(what()); }

// The status picks the kind, and the body's "error" text refines it for 403 and 404. A body that
// is not JSON, or not an object, leaves the code empty and never hides the status.
BackupRelayException backupRelayErrorFor(int status, const QByteArray& body, const std::optional<QByteArray>& retryAfter) {
    std::optional<QString> code;
    try {
        const Json value = parseJson(body);
        if (value.is_object()) code = jsonText(value, "error");
    } catch (const JsonDecodeError&) {
    }
    switch (status) {
    case 401: return BackupRelayException(BackupRelayError::unauthorized, code);
    // Two codes have kinds of their own and other codes become `invalid`. Without a code the
    // refusal says nothing about membership, so it is reported as a server failure.
    case 403:
        if (!code) return BackupRelayException(BackupRelayError::server);
        if (*code == QLatin1String("not_member")) return BackupRelayException(BackupRelayError::notMember, code);
        if (*code == QLatin1String("not_owner")) return BackupRelayException(BackupRelayError::notOwner, code);
        return BackupRelayException(BackupRelayError::invalid, code);
    // A code shows that the relay itself answered and lacks the item. A bare 404 means the path is
    // not served there, so it becomes `unavailable` and is not mistaken for a deleted vault or
    // slot.
    case 404:
        return BackupRelayException(code ? BackupRelayError::notFound : BackupRelayError::unavailable, code);
    case 409: return BackupRelayException(BackupRelayError::conflict, code);
    case 412: return BackupRelayException(BackupRelayError::preconditionFailed, code);
    case 413: return BackupRelayException(BackupRelayError::tooLarge, code);
    case 422: return BackupRelayException(BackupRelayError::invalid, code);
    case 429: {
        std::optional<qint64> delay;
        bool ok = false;
        // A header of "30" gives a delay of 30000 ms. If the header is absent or holds a date
        // instead of seconds, `ok` stays false and the delay stays empty, which differs from a
        // delay of zero.
        const qint64 seconds = retryAfter ? retryAfter->trimmed().toLongLong(&ok) : 0;
        if (ok) delay = seconds * 1000;
        return BackupRelayException(BackupRelayError::rateLimited, code, delay);
    }
    default: return BackupRelayException(BackupRelayError::server, code);
    }
}

// All or nothing: the first bad member throws, so a caller never sees a manifest that is partly
// filled. Keys and envelopes are held to the lengths VaultCrypto defines.
BackupManifest BackupManifest::fromJson(const Json& object, std::optional<QByteArray> etag) {
    BackupManifest manifest;
    manifest.epoch = intMember(object, "epoch");
    manifest.envelope = exactBytes(object, "envelope", VaultCrypto::kEnvelopeBytes);
    manifest.recoverySigner = exactBytes(object, "recovery_signer", VaultCrypto::kKeyBytes);
    const auto members = object.find("members");
    const auto slots = object.find("slots");
    // Both lists must be present, though either may be empty.
    if (members == object.end() || !members->is_array()) throw BackupFieldError("WrongType", "members");
    if (slots == object.end() || !slots->is_array()) throw BackupFieldError("WrongType", "slots");
    for (const Json& item : *members) {
        if (!item.is_object()) throw BackupFieldError("WrongType", "members");
        ManifestMember member;
        member.signer = exactBytes(item, "signer", VaultCrypto::kKeyBytes);
        member.boxPub = exactBytes(item, "box_pub", VaultCrypto::kKeyBytes);
        member.slotId = textMember(item, "slot_id");
        // Slot ids from the relay obey the same rule as ids from a caller, since getSlot and
        // putSlot place them in URL paths.
        requireHexId(member.slotId);
        const auto recovery = item.find("recovery");
        // This member is optional: when it is absent, null or not a boolean (1 or "true", for
        // example), the member counts as an ordinary one. The kind is tested first because get()
        // throws on a mismatch.
        member.recovery = recovery != item.end() && recovery->is_boolean() && recovery->get<bool>();
        manifest.members.append(member);
    }
    for (const Json& item : *slots) {
        if (!item.is_object()) throw BackupFieldError("WrongType", "slots");
        ManifestSlot slot;
        slot.slotId = textMember(item, "slot_id");
        requireHexId(slot.slotId);
        slot.seq = intMember(item, "seq");
        slot.epoch = intMember(item, "epoch");
        slot.size = intMember(item, "size");
        slot.updatedAt = intMember(item, "updated_at");
        manifest.slots.append(slot);
    }
    // Comes from the response header and not the body. Passing it to the next manifest() call is
    // what makes a 304 answer possible.
    manifest.etag = std::move(etag);
    return manifest;
}

Json MemberAdd::toJson() const {
    Json object = Json::object();
    object["signer"] = b64(signer);
    object["slot_id"] = slotId.toStdString();
    object["box_pub"] = b64(boxPub);
    return object;
}

Json RecoveryReplacement::toJson() const {
    Json object = Json::object();
    object["signer"] = b64(signer);
    object["slot_id"] = slotId.toStdString();
    object["envelope"] = b64(envelope);
    object["box_pub"] = b64(boxPub);
    object["lookup_hash"] = lookupHash.toStdString();
    return object;
}

// Both epochs travel together, so the request states which membership it was made from as well as
// the one it leads to. The lists are written even when empty, and "recovery" is null when it is
// not being replaced.
Json MemberUpdate::toJson() const {
    Json object = Json::object();
    object["expected_epoch"] = expectedEpoch;
    object["new_epoch"] = newEpoch;
    Json adds = Json::array();
    for (const auto& a : add) adds.push_back(a.toJson());
    object["add"] = std::move(adds);
    Json removes = Json::array();
    for (const auto& signer : remove) removes.push_back(b64(signer));
    object["remove"] = std::move(removes);
    Json sealed = Json::object();
    // The map's keys are text already and go out unchanged; the envelopes are bytes and need
    // encoding.
    for (const auto& [signer, envelope] : envelopes) sealed[signer.toStdString()] = b64(envelope);
    object["envelopes"] = std::move(sealed);
    object["recovery"] = recovery ? recovery->toJson() : Json(nullptr);
    return object;
}

// Carries two sets of signer, slot, envelope and box key, one for the creating device and one for
// recovery, so a vault has its recovery entry from its first request.
Json CreateVaultRequest::toJson() const {
    Json object = Json::object();
    object["vault_id"] = vaultId.toStdString();
    object["signer"] = b64(signer);
    object["slot_id"] = slotId.toStdString();
    object["envelope"] = b64(envelope);
    object["box_pub"] = b64(boxPub);
    object["recovery_signer"] = b64(recoverySigner);
    object["recovery_slot_id"] = recoverySlotId.toStdString();
    object["recovery_envelope"] = b64(recoveryEnvelope);
    object["recovery_box_pub"] = b64(recoveryBoxPub);
    object["lookup_hash"] = lookupHash.toStdString();
    return object;
}

BackupRelayClient::BackupRelayClient(QString origin, Clock& clock, TimerFactory& timers)
    : origin_(std::move(origin)), clock_(clock), http_(std::make_unique<HttpClient>(nullptr, timers)) {
    // Paths begin with a slash, so one at the end of the origin would be doubled, in the URL and
    // in the signed path alike.
    if (origin_.endsWith(QLatin1Char('/'))) origin_.chop(1);
}

// Defined here, where HttpClient is a complete type, as the unique_ptr needs to delete it.
BackupRelayClient::~BackupRelayClient() = default;

// Signs four lines: the method, the path, the hex SHA-256 of the body and the time. A request
// without a body signs the hash of empty input. The same `stamp` goes into the message and the
// header, because the relay has to rebuild the exact text to verify it.
QByteArray BackupRelayClient::signatureHeader(const Ed25519KeyPair& signer, const QByteArray& method,
                                              const QByteArray& path, const QByteArray& body, qint64 ts) {
    const QByteArray stamp = QByteArray::number(ts);
    const QByteArray message = method + '\n' + path + '\n' + sha256(body).toHex() + '\n' + stamp;
    return "TavroSig signer=" + backupB64(signer.publicKey).toLatin1() + ", ts=" + stamp +
           ", sig=" + backupB64(signer.sign(message)).toLatin1();
}

// Parameters are taken by value because the coroutine outlives the expression that starts it, and
// a second attempt needs them again after a suspension.
QCoro::Task<BackupRelayClient::Answer> BackupRelayClient::send(QByteArray method, QString path, QByteArray body,
                                                               QByteArray contentType,
                                                               std::optional<Ed25519KeyPair> signer,
                                                               QList<QPair<QByteArray, QByteArray>> headers,
                                                               bool accept304, bool slot) {
    // Copies the pointer and not the number, so a correction made below is seen by later requests
    // as well as by the repeat.
    std::shared_ptr<qint64> skew = skew_;
    for (int attempt = 1;; ++attempt) {
        // Built anew on each pass: the previous one was moved into the HTTP client, and a repeat
        // needs a signature with the corrected time.
        HttpClientRequest request;
        request.method = method;
        request.url = QUrl(origin_ + path);
        for (const auto& [name, value] : headers) request.headers.set(name, value);
        if (!contentType.isEmpty()) request.headers.set("content-type", contentType);
        request.body = body;
        if (signer) {
            // Signs the path as QUrl encodes it, not the string passed in, so that the signature
            // matches what goes over the wire.
            const QByteArray urlPath = request.url.path(QUrl::FullyEncoded).toUtf8();
            request.headers.set("authorization",
                                signatureHeader(*signer, method, urlPath, body, clock_.nowMs() + *skew));
        }
        request.timeout = slot ? kSlotTimeout : kRequestTimeout;
        // Error statuses must come back as responses, since their body and headers are needed
        // below for the code, the server's time and the retry delay. Redirects are not followed
        // because a signature holds for one path.
        request.acceptAnyStatus = true;
        request.maxRedirects = 0;
        HttpClientResponse response;
        try {
            response = co_await http_->send(std::move(request));
        } catch (const HttpFailure&) {
            throw BackupRelayException(BackupRelayError::network);
        }
        // A 304 is a success just for callers that ask for it; for the others it falls through and
        // ends as a server failure.
        if ((response.status >= 200 && response.status < 300) || (response.status == 304 && accept304))
            co_return Answer{response.status, response.body, response.headers.value("etag")};
        bool timeOk = false;
        const qint64 serverTime = response.headers.valueOr("x-backup-server-time").trimmed().toLongLong(&timeOk);
        // A signed request refused with 401 may only have a wrong time. With the server at
        // 1700000005000 and the local clock at 1700000000000, the skew becomes 5000 and the repeat
        // is stamped that much later. The skew is measured against the raw clock, so it replaces
        // the old value and is not added to it. Testing `attempt` limits this to one repeat, so a
        // bad key still ends as `unauthorized`.
        if (response.status == 401 && timeOk && attempt == 1 && signer) {
            *skew = serverTime - clock_.nowMs();
            continue;
        }
        throw backupRelayErrorFor(response.status, response.body, response.headers.value("retry-after"));
    }
}

QCoro::Task<std::optional<BackupManifest>> BackupRelayClient::manifest(QString vaultId, Ed25519KeyPair signer,
                                                                       std::optional<QByteArray> etag) {
    requireHexId(vaultId);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (etag) headers.append({"if-none-match", *etag});
    const Answer answer = co_await send("GET", QStringLiteral("/backup/v1/vaults/") + vaultId, {}, {}, signer,
                                        headers, true, false);
    // An empty result means the manifest the caller's etag stands for is still current. It is not
    // an error, and there is no body to parse.
    if (answer.status == 304) co_return std::nullopt;
    co_return BackupManifest::fromJson(objectAnswer(answer.body), answer.etag);
}

QCoro::Task<QByteArray> BackupRelayClient::getSlot(QString vaultId, Ed25519KeyPair signer, QString slotId) {
    requireHexId(vaultId);
    requireHexId(slotId);
    const Answer answer = co_await send("GET", QStringLiteral("/backup/v1/vaults/%1/slots/%2").arg(vaultId, slotId), {},
                                        {}, signer, {}, false, true);
    // The bytes are returned as received; opening the sealed content is up to the caller.
    co_return answer.body;
}

QCoro::Task<qint64> BackupRelayClient::putSlot(QString vaultId, Ed25519KeyPair signer, QString slotId,
                                               QByteArray sealed, qint64 epoch, std::optional<qint64> expectedSeq) {
    requireHexId(vaultId);
    requireHexId(slotId);
    QList<QPair<QByteArray, QByteArray>> headers{{"x-backup-epoch", QByteArray::number(epoch)}};
    // Makes the write conditional on the slot's sequence number. HTTP answers a failed condition
    // with 412, which arrives as `preconditionFailed`; without an expected number no condition is
    // sent.
    if (expectedSeq) headers.append({"if-match", QByteArray::number(*expectedSeq)});
    const Answer answer = co_await send("PUT", QStringLiteral("/backup/v1/vaults/%1/slots/%2").arg(vaultId, slotId),
                                        sealed, "application/octet-stream", signer, headers, false, true);
    co_return intMember(objectAnswer(answer.body), "seq");
}

QCoro::Task<qint64> BackupRelayClient::updateMembers(QString vaultId, Ed25519KeyPair signer, MemberUpdate update) {
    requireHexId(vaultId);
    const QByteArray body = dumpJsonBytes(update.toJson());
    const Answer answer = co_await send("POST", QStringLiteral("/backup/v1/vaults/%1/members").arg(vaultId), body,
                                        kContentType.toByteArray(), signer, {}, false, false);
    // Returns the epoch the relay reports, not the one that was requested.
    co_return intMember(objectAnswer(answer.body), "epoch");
}

// Sent without a signer, so it has no authorization header and a 401 is not repeated. The caller
// does not know its vault yet, and the handle in the body is what identifies it.
QCoro::Task<QString> BackupRelayClient::lookup(SecretBytes handle) {
    Json object = Json::object();
    object["handle"] = b64(handle.exposed());
    QByteArray body = dumpJsonBytes(object);
    object = Json();
    const Answer answer = co_await send("POST", QStringLiteral("/backup/v1/lookup"), body, kContentType.toByteArray(),
                                        std::nullopt, {}, false, false);
    body.fill('\0');
    co_return textMember(objectAnswer(answer.body), "vault_id");
}

// Unsigned like the lookup. The id returned is the one in the relay's answer.
QCoro::Task<QString> BackupRelayClient::createVault(CreateVaultRequest request) {
    const QByteArray body = dumpJsonBytes(request.toJson());
    const Answer answer = co_await send("POST", QStringLiteral("/backup/v1/vaults"), body, kContentType.toByteArray(),
                                        std::nullopt, {}, false, false);
    co_return textMember(objectAnswer(answer.body), "vault_id");
}

QCoro::Task<void> BackupRelayClient::deleteVault(QString vaultId, Ed25519KeyPair signer) {
    requireHexId(vaultId);
    // Any 2xx status is enough and the body is ignored. A vault that is already gone is not
    // treated as success: its 404 is thrown like other failures.
    co_await send("DELETE", QStringLiteral("/backup/v1/vaults/") + vaultId, {}, {}, signer, {}, false, false);
}

}  // namespace tavro
