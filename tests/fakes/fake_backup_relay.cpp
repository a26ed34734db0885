/*
 * Plays a backup relay in memory for tests: vaults of encrypted-looking slots shared by members
 * who sign their requests. Requests under /backup/v1/ reach handle(), which first lets the
 * scripted failures answer, then serves lookup and vault creation, and for the remaining vault
 * routes goes through authenticate() and a membership check before it dispatches. The handlers
 * share vaults_, where the epoch moves on when the members rotate their keys and the revision
 * moves on with each accepted slot write or member update. Refusals are JSON bodies with a short
 * error code, which lets a test tell apart cases that share a status.
 */
#include "tests/fakes/fake_backup_relay.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

namespace tavro::test {

namespace {

// How far a request's timestamp may lie from the relay's clock, in either direction. A difference
// of exactly 300000 ms still passes.
constexpr qint64 kSignatureWindowMs = 5 * 60 * 1000;

FakeResponse error(int status, const char* code) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["error"] = code;
    return FakeResponse::json(body, status);
}

// Takes base64url with or without padding. Qt skips characters outside the alphabet instead of
// failing, so malformed text yields wrong or short bytes, and it is the length checks in the
// callers that turn many of those away.
QByteArray unb64(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text), QByteArray::Base64UrlEncoding);
}

// Leaves the padding off, so a 32-byte key becomes 43 characters.
std::string b64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// A slot id follows from the signer key: the first 8 bytes of its SHA-256 as 16 lowercase hex
// digits. Member checks recompute it, so a client has to derive its id in the same way.
QString idFor(const QByteArray& signer) {
    return QString::fromLatin1(QCryptographicHash::hash(signer, QCryptographicHash::Sha256).left(8).toHex());
}

// Uppercase A to F is refused, which keeps one vault from being named by two spellings of the same
// id.
bool isHexId(const QString& id) {
    if (id.isEmpty()) return false;
    for (const QChar c : id)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))) return false;
    return true;
}

// The pointer refers into vault.members, so it must not be kept across a change to that list.
const FakeBackupRelay::Member* memberOf(const FakeBackupRelay::Vault& vault, const QByteArray& signer) {
    for (const auto& member : vault.members)
        if (member.signer == signer) return &member;
    return nullptr;
}

}  // namespace

FakeBackupRelay::FakeBackupRelay(Clock& clock, TimerFactory& timers) : clock_(clock), server_(timers) {
    // sodium_init() returns 1 when the library is already initialised, so several relays in one
    // process are fine; only a negative result is a failure.
    if (sodium_init() < 0) qFatal("libsodium did not start");
    server_.onRequest("", "/backup/v1/*", [this](const RecordedRequest& request) { return handle(request); });
}

// Queues statuses for paths that start with `prefix`, one used up per matching request: {503, 429}
// fails two requests and lets the third through. The retry-after value is shared, so the latest
// call sets it for the queues added earlier too.
void FakeBackupRelay::scriptStatuses(const QByteArray& prefix, QList<int> statuses, int retryAfterSeconds) {
    scripted_.append({prefix, std::deque<int>(statuses.begin(), statuses.end())});
    retryAfterSeconds_ = retryAfterSeconds;
}

// The result points into vaults_ and is null for an unknown id; it is no longer valid once that
// vault is removed.
FakeBackupRelay::Vault* FakeBackupRelay::vault(const QString& id) {
    auto it = vaults_.find(id);
    return it == vaults_.end() ? nullptr : &it.value();
}

// Flips one bit in the middle byte of a stored slot, byte 50 of 100 for instance. The sequence
// number, size and revision stay as they were, so the manifest and its ETag give no hint of the
// change. A second call restores the byte.
bool FakeBackupRelay::tamper(const QString& vaultId, const QString& slotId) {
    Vault* v = vault(vaultId);
    if (!v || !v->slots.contains(slotId)) return false;
    QByteArray& bytes = v->slots[slotId].bytes;
    if (bytes.size() < 41) return false;
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    return true;
}

// Gives the signer's raw public key, or the 401 to send back. It proves only that the request was
// signed with that key; whether the key belongs to the vault is for handle() to decide.
std::variant<QByteArray, FakeResponse> FakeBackupRelay::authenticate(const RecordedRequest& request) const {
    // Each refusal is counted for the tests and carries the relay's time, from which a client can
    // work out its own clock offset.
    const auto refuse = [this](const char* code) {
        ++signatureFailures_;
        FakeResponse answer = error(401, code);
        answer.headers.add("x-backup-server-time", QByteArray::number(nowMs()));
        return answer;
    };
    const QByteArray header = request.headers.valueOr("authorization");
    if (!header.startsWith("TavroSig ")) return refuse("unsigned");
    QMap<QByteArray, QByteArray> parts;
    for (const QByteArray& part : header.mid(9).split(',')) {
        // Splitting at the first '=' leaves later ones, such as base64 padding, in the value. A
        // part without '=' or without a name is dropped.
        const qsizetype eq = part.indexOf('=');
        if (eq > 0) parts.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
    }
    const QByteArray signer = unb64(parts.value("signer").toStdString());
    const QByteArray signature = unb64(parts.value("sig").toStdString());
    bool ok = false;
    const qint64 ts = parts.value("ts").toLongLong(&ok);
    // libsodium reads exactly 32 key bytes and 64 signature bytes through bare pointers, so the
    // lengths must be settled before the call below.
    if (signer.size() != 32 || signature.size() != 64 || !ok) return refuse("bad_signature");
    const QByteArray bodyHash = QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex();
    // The signed text is method, path, lowercase hex SHA-256 of the body and timestamp, joined by
    // newlines. The timestamp goes in as it was received, since printing the parsed number again
    // could differ from the bytes that were signed.
    const QByteArray message = request.method + '\n' + request.path + '\n' + bodyHash + '\n' + parts.value("ts");
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(message.constData()),
                                    static_cast<unsigned long long>(message.size()),
                                    reinterpret_cast<const unsigned char*>(signer.constData())) != 0)
        return refuse("bad_signature");
    // Checked after the signature, so clock_skew tells the client that its key and message were
    // right and only its time is off.
    if (std::abs(ts - nowMs()) > kSignatureWindowMs) return refuse("clock_skew");
    return signer;
}

FakeResponse FakeBackupRelay::handle(const RecordedRequest& request) {
    if (withoutApi_) return FakeResponse::text({}, 404);
    // Scripted answers come before routing and authentication, so they change no vault and count
    // no signature failure. The earliest queue that matches and still has statuses wins; a used-up
    // one is passed over.
    for (auto& [prefix, statuses] : scripted_) {
        if (statuses.empty() || !request.path.startsWith(prefix)) continue;
        const int status = statuses.front();
        statuses.pop_front();
        FakeResponse answer = status == 404 ? FakeResponse::text({}, 404) : error(status, "scripted");
        if (status == 429) answer.headers.add("retry-after", QByteArray::number(retryAfterSeconds_));
        return answer;
    }
    const QString path = QString::fromUtf8(request.path);
    // These two routes are answered without a signature check: a vault being created has no member
    // list yet, and a lookup finds its vault by handle.
    if (path == QLatin1String("/backup/v1/lookup") && request.method == "POST") return lookup(request);
    if (path == QLatin1String("/backup/v1/vaults") && request.method == "POST") return createVault(request);
    const QStringList parts = path.mid(QStringLiteral("/backup/v1/vaults/").size()).split(QLatin1Char('/'));
    if (!path.startsWith(QLatin1String("/backup/v1/vaults/")) || parts.isEmpty()) return error(404, "no_route");
    const auto signer = authenticate(request);
    if (const auto* refusal = std::get_if<FakeResponse>(&signer)) return *refusal;
    // Refers into `signer`, which has to outlive the handlers called below.
    const QByteArray& who = std::get<QByteArray>(signer);
    Vault* v = vault(parts[0]);
    if (!v) return error(404, "vault_not_found");
    if (!memberOf(*v, who)) return error(403, "not_member");
    if (parts.size() == 1 && request.method == "GET") return manifest(request, parts[0], who);
    if (parts.size() == 1 && request.method == "DELETE") {
        // After this `v` dangles, so the branch returns without touching it.
        vaults_.remove(parts[0]);
        return FakeResponse::json(nlohmann::ordered_json::object());
    }
    if (parts.size() == 2 && parts[1] == QLatin1String("members") && request.method == "POST")
        return updateMembers(request, *v, who);
    // A member may read the slot of any other member in the vault; putSlot() limits writing to the
    // member's own.
    if (parts.size() == 3 && parts[1] == QLatin1String("slots")) {
        if (request.method == "GET") {
            const auto slot = v->slots.find(parts[2]);
            if (slot == v->slots.end()) return error(404, "slot_not_found");
            FakeResponse answer = FakeResponse::text(slot->bytes);
            answer.headers.set("Content-Type", "application/octet-stream");
            return answer;
        }
        if (request.method == "PUT") return putSlot(request, *v, parts[2], who);
    }
    return error(404, "no_route");
}

FakeResponse FakeBackupRelay::manifest(const RecordedRequest& request, const QString& id, const QByteArray& signer) {
    // operator[] would create an empty vault for an unknown id; handle() has already found this
    // one.
    const Vault& v = vaults_[id];
    // Epoch 2 at revision 7 gives "2-7", quotes included, and if-none-match has to equal that
    // whole text to get the 304.
    const QByteArray tag = "\"" + QByteArray::number(v.epoch) + "-" + QByteArray::number(v.revision) + "\"";
    if (request.headers.value("if-none-match") == tag) {
        FakeResponse answer = FakeResponse::text({}, 304);
        answer.headers.add("etag", tag);
        return answer;
    }
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["epoch"] = v.epoch;
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const auto& m : v.members) {
        nlohmann::ordered_json member = nlohmann::ordered_json::object();
        member["signer"] = b64(m.signer);
        member["box_pub"] = b64(m.boxPub);
        member["slot_id"] = m.slotId.toStdString();
        if (m.recovery) member["recovery"] = true;
        members.push_back(member);
    }
    body["members"] = members;
    // Only the caller's own envelope is sent, so the manifest body differs between members
    // although they share the ETag.
    body["envelope"] = b64(v.envelopes.value(signer));
    body["recovery_signer"] = b64(v.recoverySigner);
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (auto it = v.slots.cbegin(); it != v.slots.cend(); ++it) {
        nlohmann::ordered_json slot = nlohmann::ordered_json::object();
        slot["slot_id"] = it.key().toStdString();
        slot["seq"] = it->seq;
        slot["epoch"] = it->epoch;
        slot["size"] = it->bytes.size();
        slot["updated_at"] = it->updatedAt;
        slots.push_back(slot);
    }
    body["slots"] = slots;
    FakeResponse answer = FakeResponse::json(body);
    answer.headers.add("etag", tag);
    return answer;
}

FakeResponse FakeBackupRelay::putSlot(const RecordedRequest& request, Vault& v, const QString& slotId,
                                      const QByteArray& signer) {
    // Not null, because handle() lets only members of this vault get here.
    const Member* member = memberOf(v, signer);
    if (member->slotId != slotId) return error(403, "not_owner");
    if (request.body.size() > 4 * 1024 * 1024) return error(413, "too_large");
    bool ok = false;
    const qint64 epoch = request.headers.valueOr("x-backup-epoch").toLongLong(&ok);
    // A slot written under an older epoch is refused before its sequence number is looked at, so a
    // client that missed a rotation learns of that first.
    if (!ok || epoch != v.epoch) return error(409, "epoch_changed");
    const auto ifMatch = request.headers.value("if-match");
    const qint64 current = v.slots.contains(slotId) ? v.slots[slotId].seq : 0;
    // Optimistic locking: a first write may omit if-match and gets sequence 1, and the next must
    // send if-match 1 and gets 2. Without the header an existing slot is never overwritten.
    if ((ifMatch && ifMatch->toLongLong() != current) || (!ifMatch && current != 0))
        return error(412, "seq_mismatch");
    // operator[] creates the slot on a first write, so it has to come after the checks; otherwise
    // a refused write would leave an empty slot in the manifest.
    Slot& slot = v.slots[slotId];
    slot.bytes = request.body;
    slot.seq = current + 1;
    slot.epoch = epoch;
    slot.updatedAt = nowMs();
    ++v.revision;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["seq"] = slot.seq;
    return FakeResponse::json(body);
}

FakeResponse FakeBackupRelay::updateMembers(const RecordedRequest& request, Vault& v, const QByteArray& signer) {
    nlohmann::ordered_json body;
    try {
        body = request.json();
    } catch (const std::exception&) {
        return error(422, "bad_json");
    }
    // On a missing key operator[] yields null, which fails these integer tests. Null also iterates
    // as empty, so "remove", "add" and "envelopes" may be left out.
    if (!body.is_object() || !body["expected_epoch"].is_number_integer() || !body["new_epoch"].is_number_integer())
        return error(422, "bad_update");
    const qint64 expected = body["expected_epoch"].get<qint64>();
    const qint64 next = body["new_epoch"].get<qint64>();
    if (expected != v.epoch) return error(409, "epoch_changed");
    // The epoch either stays or rises by one: from 3, a request may name 3 or 4.
    if (next != v.epoch && next != v.epoch + 1) return error(422, "bad_epoch");
    const bool rotation = next == v.epoch + 1;
    // The edits go to copies of the member list and envelopes, which replace those of the vault
    // only after the last check.
    QList<Member> members = v.members;
    for (const auto& removed : body["remove"]) {
        const QByteArray key = unb64(removed.get<std::string>());
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](const Member& m) { return m.signer == key && !m.recovery; }),
                      members.end());
    }
    for (const auto& added : body["add"]) {
        Member m{unb64(added["signer"].get<std::string>()), unb64(added["box_pub"].get<std::string>()),
                 QString::fromStdString(added["slot_id"].get<std::string>()), false};
        if (m.signer.size() != 32 || m.boxPub.size() != 32 || m.slotId != idFor(m.signer)) return error(422, "bad_member");
        if (!memberOf(v, m.signer)) members.append(m);
    }
    // A rotation starts with no envelopes, so each member who stays needs a new one. Without a
    // rotation the old ones carry over and only added members need theirs.
    QMap<QByteArray, QByteArray> envelopes = rotation ? QMap<QByteArray, QByteArray>() : v.envelopes;
    for (const auto& [key, envelope] : body["envelopes"].items()) {
        const QByteArray sealed = unb64(envelope.get<std::string>());
        if (sealed.size() != 104) return error(422, "bad_envelope");
        envelopes[unb64(key)] = sealed;
    }
    const auto& recovery = body["recovery"];
    if (recovery.is_object()) {
        if (!rotation) return error(422, "recovery_without_rotation");
        members.erase(std::remove_if(members.begin(), members.end(), [](const Member& m) { return m.recovery; }),
                      members.end());
        Member m{unb64(recovery["signer"].get<std::string>()), unb64(recovery["box_pub"].get<std::string>()),
                 QString::fromStdString(recovery["slot_id"].get<std::string>()), true};
        members.append(m);
        envelopes[m.signer] = unb64(recovery["envelope"].get<std::string>());
        v.recoverySigner = m.signer;
        v.lookupHash = QString::fromStdString(recovery["lookup_hash"].get<std::string>());
    }
    // With three members left after a rotation, three envelopes are needed, the recovery member's
    // included; otherwise that member could not get one from the manifest.
    for (const auto& m : members)
        if (!envelopes.contains(m.signer)) return error(422, "envelope_missing");
    v.members = members;
    v.envelopes = envelopes;
    v.epoch = next;
    ++v.revision;
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["epoch"] = v.epoch;
    return FakeResponse::json(answer);
}

FakeResponse FakeBackupRelay::createVault(const RecordedRequest& request) {
    nlohmann::ordered_json body;
    // at() throws on a missing field and get() on a wrong type, so one catch turns these and
    // unparsable JSON into the same 422.
    try {
        body = request.json();
        const QString id = QString::fromStdString(body.at("vault_id").get<std::string>());
        // 32 hex digits, that is 16 bytes.
        if (id.size() != 32 || !isHexId(id)) return error(422, "bad_vault_id");
        if (vaults_.contains(id)) return error(409, "vault_exists");
        Vault v;
        Member own{unb64(body.at("signer").get<std::string>()), unb64(body.at("box_pub").get<std::string>()),
                   QString::fromStdString(body.at("slot_id").get<std::string>()), false};
        Member recovery{unb64(body.at("recovery_signer").get<std::string>()),
                        unb64(body.at("recovery_box_pub").get<std::string>()),
                        QString::fromStdString(body.at("recovery_slot_id").get<std::string>()), true};
        for (const Member* m : {&own, &recovery})
            if (m->signer.size() != 32 || m->boxPub.size() != 32 || m->slotId != idFor(m->signer))
                return error(422, "bad_member");
        v.members = {own, recovery};
        v.envelopes[own.signer] = unb64(body.at("envelope").get<std::string>());
        v.envelopes[recovery.signer] = unb64(body.at("recovery_envelope").get<std::string>());
        v.recoverySigner = recovery.signer;
        v.lookupHash = QString::fromStdString(body.at("lookup_hash").get<std::string>());
        // Inserted only once every field has been read, so a request that throws halfway leaves no
        // partial vault behind.
        vaults_.insert(id, v);
        nlohmann::ordered_json answer = nlohmann::ordered_json::object();
        answer["vault_id"] = id.toStdString();
        return FakeResponse::json(answer);
    } catch (const std::exception&) {
        return error(422, "bad_request");
    }
}

FakeResponse FakeBackupRelay::lookup(const RecordedRequest& request) {
    try {
        const QByteArray handle = unb64(request.json().at("handle").get<std::string>());
        // The hash is taken over the decoded handle bytes and compared as lowercase hex, so the
        // lookup_hash a client registers must have that form to be found.
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(handle, QCryptographicHash::Sha256).toHex());
        for (auto it = vaults_.cbegin(); it != vaults_.cend(); ++it) {
            if (it->lookupHash != hash) continue;
            nlohmann::ordered_json answer = nlohmann::ordered_json::object();
            answer["vault_id"] = it.key().toStdString();
            return FakeResponse::json(answer);
        }
        return error(404, "vault_not_found");
    } catch (const std::exception&) {
        return error(422, "bad_request");
    }
}

}  // namespace tavro::test
