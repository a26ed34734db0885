/*
 * Keeps this device's vault state in secure storage and moves backup slots between the relay and
 * the sync engine. list() fetches the manifest, lets onManifest replace the state, adopts the
 * manifest's epoch and remembers the manifest, which read() then needs to open a slot. writeOwn()
 * seals with the current epoch's key and the next sequence number, and refreshes both once if the
 * relay says they are out of date. These methods share state_, and save() is the path that also
 * writes it to the store.
 */
#include "player/core/backup/relay_slot_transport.h"

#include "player/core/backup/backup_failure.h"

namespace tavro {

namespace {

// Accepts standard and URL-safe base64, padded or not, by rewriting the text to the unpadded
// URL-safe form first: "ab+/cQ==" becomes "ab-_cQ". Input that is not text, or does not decode to
// 32 bytes, throws BackupFormatError.
SecretBytes readKey(const Json& value) {
    if (!value.is_string()) throw BackupFormatError("malformed backup vault keys");
    QString text = QString::fromStdString(value.get<std::string>());
    text.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    while (text.endsWith(QLatin1Char('='))) text.chop(1);
    QByteArray bytes = backupUnb64(text);
    SecretBytes key(bytes);
    bytes.fill('\0');
    if (key.size() != 32) throw BackupFormatError("vault key must be 32 bytes");
    return key;
}

}  // namespace

Json BackupVaultState::toJson() const {
    Json object = Json::object();
    object["v"] = 1;
    object["vaultId"] = vaultId.toStdString();
    object["epoch"] = epoch;
    Json keys = Json::object();
    auto first = keysByEpoch.begin();
    // The map runs from low to high epochs, so skipping size - 2 entries leaves the highest two.
    // With epochs 1, 2 and 3 it skips one and writes 2 and 3.
    if (keysByEpoch.size() > 2) std::advance(first, keysByEpoch.size() - 2);
    for (auto it = first; it != keysByEpoch.end(); ++it)
        keys[std::to_string(it->first)] = backupB64(it->second.exposed()).toStdString();
    object["keys"] = std::move(keys);
    object["recoveryKey"] = recoveryKeyText ? Json(recoveryKeyText->toStdString()) : Json(nullptr);
    object["ownSeq"] = ownSeq;
    object["lastSuccessMs"] = lastSuccessMs ? Json(*lastSuccessMs) : Json(nullptr);
    object["manifestEtag"] = manifestEtag ? Json(manifestEtag->toStdString()) : Json(nullptr);
    // These last two members are written only when set, while the optional ones above are written
    // as null. fromJson() reads a missing member and a null one alike.
    if (pendingRecoveryKeyText) object["pendingRecoveryKey"] = pendingRecoveryKeyText->toStdString();
    if (recoveryKeyUnacknowledged) object["recoveryKeyUnacknowledged"] = true;
    return object;
}

BackupVaultState BackupVaultState::fromJson(const Json& object) {
    const auto version = jsonNumber(object, "v");
    if (!version || *version != 1) throw BackupFormatError("unsupported backup vault state version");
    // Leaves the output untouched for a missing or null member and throws for a value of another
    // type, so damaged text is not taken for "not set".
    const auto textOrNull = [&](const char* name, std::optional<QString>& out) {
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) return;
        if (!it->is_string()) throw BackupFormatError("malformed backup vault state");
        out = QString::fromStdString(it->get<std::string>());
    };
    BackupVaultState state;
    const auto vaultId = jsonText(object, "vaultId");
    const auto epoch = jsonInt(object, "epoch");
    const auto ownSeq = jsonInt(object, "ownSeq");
    const auto keys = object.find("keys");
    if (!vaultId || !epoch || !ownSeq || keys == object.end() || !keys->is_object())
        throw BackupFormatError("malformed backup vault state");
    state.vaultId = *vaultId;
    state.epoch = *epoch;
    state.ownSeq = *ownSeq;
    textOrNull("recoveryKey", state.recoveryKeyText);
    textOrNull("manifestEtag", state.manifestEtag);
    textOrNull("pendingRecoveryKey", state.pendingRecoveryKeyText);
    if (const auto last = object.find("lastSuccessMs"); last != object.end() && !last->is_null()) {
        if (!jsonInt(*last)) throw BackupFormatError("malformed backup vault state");
        state.lastSuccessMs = jsonInt(*last);
    }
    if (const auto flag = object.find("recoveryKeyUnacknowledged"); flag != object.end() && !flag->is_null()) {
        if (!flag->is_boolean()) throw BackupFormatError("malformed backup vault state");
        state.recoveryKeyUnacknowledged = flag->get<bool>();
    }
    for (const auto& [name, value] : keys->items()) {
        bool ok = false;
        const qint64 keyEpoch = QString::fromStdString(name).toLongLong(&ok);
        if (!ok) throw BackupFormatError("malformed backup vault keys");
        state.keysByEpoch[keyEpoch] = readKey(value);
    }
    // writeOwn() looks up the key of the current epoch with at(), so a state without it must not
    // get past loading.
    if (!state.keysByEpoch.contains(state.epoch)) throw BackupFormatError("vault keys lack the current epoch");
    return state;
}

QCoro::Task<std::optional<BackupVaultState>> BackupVaultStateStore::load() {
    const auto text = co_await storage_.read(QString::fromLatin1(kKey));
    // Nothing stored gives an empty result, whereas stored text that cannot be used throws, so
    // callers can tell "never set up" from "damaged".
    if (!text) co_return std::nullopt;
    Json value;
    try {
        value = parseJson(text->toStdString());
    } catch (const JsonDecodeError&) {
        throw BackupFormatError("malformed backup vault state");
    }
    if (!value.is_object()) throw BackupFormatError("malformed backup vault state");
    co_return BackupVaultState::fromJson(value);
}

QCoro::Task<void> BackupVaultStateStore::save(BackupVaultState state) {
    QString text = QString::fromStdString(dumpJson(state.toJson()));
    co_await storage_.write(QString::fromLatin1(kKey), text);
    text.fill(QLatin1Char('\0'));
    // Checked after the write, so the value has already been handed to the storage when this
    // throws.
    if (storage_.degraded()) throw std::logic_error("backup state not durable");
}

QCoro::Task<void> BackupVaultStateStore::clear() { co_await storage_.remove(QString::fromLatin1(kKey)); }

RelaySlotTransport::RelaySlotTransport(BackupIdentity identity, std::function<qint64()> clock,
                                       std::shared_ptr<BackupRelayClient> client, BackupVaultState state,
                                       std::shared_ptr<BackupVaultStateStore> store)
    : identity_(std::move(identity)), clock_(std::move(clock)), client_(client), ops_(client),
      state_(std::move(state)), store_(std::move(store)) {}

// Memory and the onSaved listener get the new state before the store does. If the store throws,
// state_ already holds the new value and the caller still sees the exception.
QCoro::Task<void> RelaySlotTransport::save(BackupVaultState state) {
    state_ = state;
    if (onSaved) onSaved(state_);
    co_await store_->save(state_);
}

// Returns at once when the key for the manifest's epoch is already held. Otherwise it opens the
// envelope with this device's box key, makes that epoch current and saves. Older keys stay in the
// map, because slots sealed before the rotation still need them. An envelope that does not open is
// reported as a relay error of kind invalid with the code "envelope".
QCoro::Task<BackupVaultState> RelaySlotTransport::adoptEpoch(BackupManifest manifest) {
    if (manifest.epoch == state_.epoch && state_.keysByEpoch.contains(manifest.epoch)) co_return BackupVaultState(state_);
    SecretBytes key;
    try {
        key = VaultCrypto::openEnvelope(identity_.box, manifest.envelope, manifest.epoch, state_.vaultId);
    } catch (const VaultCryptoException&) {
        throw BackupRelayException(BackupRelayError::invalid, QStringLiteral("envelope"));
    }
    BackupVaultState next = state_;
    next.epoch = manifest.epoch;
    next.keysByEpoch[manifest.epoch] = std::move(key);
    next.manifestEtag.reset();
    co_await save(next);
    co_return next;
}

QCoro::Task<std::optional<SlotListing>> RelaySlotTransport::list(std::optional<QString> cursor) {
    const std::optional<QByteArray> etag = cursor ? std::optional<QByteArray>(cursor->toUtf8()) : std::nullopt;
    const auto read = co_await client_->manifest(state_.vaultId, identity_.signer, etag);
    if (!read) co_return std::nullopt;
    const BackupManifest manifest = *read;
    if (onManifest) {
        // Runs before adoptEpoch(), so a state chosen here that already holds the new epoch's key
        // spares opening the envelope.
        const std::optional<BackupVaultState> chosen = co_await onManifest(manifest);
        if (chosen) co_await save(*chosen);
    }
    co_await adoptEpoch(manifest);
    const QString own = ownSlotId();
    SlotListing listing;
    listing.cursor = manifest.etag ? std::optional<QString>(QString::fromUtf8(*manifest.etag)) : std::nullopt;
    for (const ManifestSlot& slot : manifest.slots) {
        if (slot.slotId == own) {
            // The stored number only moves up here. A manifest that shows a higher one means the
            // relay holds a later write than this state knows of, and the next write must build on
            // it.
            if (slot.seq > state_.ownSeq) {
                BackupVaultState next = state_;
                next.ownSeq = slot.seq;
                co_await save(next);
            }
            // An own slot sealed under an older epoch counts as missing: with the slot at epoch 1
            // and the manifest at 2, the engine is told to upload it again under the new key.
            listing.ownMissing = slot.epoch < manifest.epoch;
        }
        const auto name = namesBySlot_.constFind(slot.slotId);
        listing.slots.append(SlotInfo{slot.slotId, QString::number(slot.seq),
                                      name == namesBySlot_.constEnd() ? std::nullopt : std::optional<QString>(*name),
                                      slot.updatedAt, slot.size});
    }
    lastManifest_ = manifest;
    co_return listing;
}

// Works only for a slot from the latest list(), with the same sequence number as tag. The manifest
// entry is looked up again because opening the slot takes the whole entry, not just the SlotInfo.
QCoro::Task<BackupPayload> RelaySlotTransport::read(SlotInfo info) {
    std::optional<ManifestSlot> slot;
    if (lastManifest_)
        for (const auto& s : lastManifest_->slots)
            if (s.slotId == info.slotId && QString::number(s.seq) == info.tag) {
                slot = s;
                break;
            }
    if (!slot) throw std::logic_error("slot " + info.slotId.toStdString() + " is not in the last listing");
    const auto payload = co_await ops_.readSlot(state_.vaultId, identity_.signer, *slot, state_.keysByEpoch);
    if (!payload) throw BackupFormatError("slot " + info.slotId.toStdString() + " is unreadable");
    namesBySlot_.insert(info.slotId, payload->deviceName);
    co_return BackupPayload(*payload);
}

// Tries at most twice. Say ownSeq is 2 and the relay is at 5: the first write is sealed as 3,
// expects 2 and is refused. The manifest then gives 5, and the second is sealed as 6 and expects
// 5. The sequence number and epoch go into the seal, so the payload is sealed anew each time.
QCoro::Task<void> RelaySlotTransport::writeOwn(BackupPayload payload) {
    const QByteArray bytes = payload.encode();
    for (int attempt = 1;; ++attempt) {
        const qint64 seq = state_.ownSeq + 1;
        const QByteArray sealed = VaultCrypto::sealSlot(state_.vaultId, state_.epoch, ownSlotId(), seq,
                                                        state_.keysByEpoch.at(state_.epoch), bytes);
        if (sealed.size() > kMaxSealedSlotBytes) throw BackupRelayException(BackupRelayError::tooLarge);
        const std::optional<qint64> expected = state_.ownSeq == 0 ? std::nullopt : std::optional<qint64>(state_.ownSeq);
        try {
            const qint64 stored = co_await client_->putSlot(state_.vaultId, identity_.signer, ownSlotId(), sealed,
                                                            state_.epoch, expected);
            BackupVaultState next = state_;
            next.ownSeq = stored;
            next.lastSuccessMs = clock_();
            co_await save(next);
            namesBySlot_.insert(ownSlotId(), payload.deviceName);
            co_return;
        } catch (const BackupRelayException& e) {
            const bool stale = e.kind() == BackupRelayError::preconditionFailed || e.kind() == BackupRelayError::conflict;
            if (attempt > 1 || !stale) throw;
        }
        // Stands outside the handler because C++ does not allow co_await inside a catch block. No
        // tag is passed, so an empty result is not a normal "nothing changed" and ends in an
        // error.
        const auto manifest = co_await client_->manifest(state_.vaultId, identity_.signer);
        if (!manifest) throw BackupRelayException(BackupRelayError::server);
        BackupVaultState adopted = co_await adoptEpoch(*manifest);
        // If the manifest does not list the own slot, 0 stays, and the second attempt writes as if
        // for the first time, with sequence number 1 and no expectation.
        adopted.ownSeq = 0;
        for (const auto& slot : manifest->slots)
            if (slot.slotId == ownSlotId()) {
                adopted.ownSeq = slot.seq;
                break;
            }
        state_ = adopted;
    }
}

}  // namespace tavro
