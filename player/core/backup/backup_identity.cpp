/*
 * Turns two 32-byte seeds into a device identity and keeps them as one JSON record in secure
 * storage. loadOrCreate joins callers over the same backend into one flight, which runs load; that
 * either parses the stored record or creates and writes a fresh one. Failures to read or parse
 * leave as BackupIdentityException, naming only the type of the cause.
 */
#include "player/core/backup/backup_identity.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/json/json.h"

#include <map>

namespace tavro {

namespace {

SecretBytes readSeed(const Json& record, const char* name) {
    const auto text = jsonText(record, name);
    if (!text) throw BackupFormatError("missing seed");
    // Either base64 alphabet, with or without padding.
    QString normalised = *text;
    // Brings the text to the one form decoded below: "+/8=" becomes "-_8".
    normalised.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    while (normalised.endsWith(QLatin1Char('='))) normalised.chop(1);
    QByteArray decoded = backupUnb64(normalised);
    SecretBytes seed(decoded);
    decoded.fill('\0');
    if (seed.size() != 32) throw BackupFormatError("seed must be 32 bytes");
    return seed;
}

QCoro::Task<BackupIdentity> load(NativeAuthStorage storage) {
    std::optional<QString> stored;
    try {
        // A failed read must stay distinct from an absent record. Taken for absence, it would let
        // the branch below replace an existing identity with a new one.
        stored = co_await storage.readStrict(QString::fromLatin1(kBackupIdentityKey));
    } catch (const std::exception& error) {
        throw BackupIdentityException("backup identity could not be read (" + backupFailureName(error).toStdString() +
                                      ")");
    }
    if (!stored) {
        BackupIdentity identity = BackupIdentity::fromSeeds(SecretBytes::random(32), SecretBytes::random(32));
        QString text = identity.toRecord();
        co_await storage.write(QString::fromLatin1(kBackupIdentityKey), text);
        text.fill(QLatin1Char('\0'));
        // Checked after the write, and the new identity is withheld from the caller, so nothing
        // gets tied to an identity that may not last.
        if (storage.degraded()) throw BackupIdentityException("backup identity not durable");
        co_return identity;
    }
    co_return BackupIdentity::fromRecord(*stored);
}

}  // namespace

BackupIdentity BackupIdentity::fromSeeds(const SecretBytes& signerSeed, const SecretBytes& boxSeed) {
    BackupIdentity identity{Ed25519KeyPair::fromSeed(signerSeed), X25519KeyPair::fromSecret(boxSeed), QString()};
    // The slot id depends on the signer's public key alone; the box key has no part in it.
    identity.slotId = VaultCrypto::slotIdFor(identity.signer.publicKey);
    return identity;
}

// Only the seeds are written, since fromSeeds derives the key pairs and the slot id from them
// again.
QString BackupIdentity::toRecord() const {
    Json record = Json::object();
    record["v"] = 1;
    record["signerSeed"] = backupB64(signer.seed.exposed()).toStdString();
    record["boxSeed"] = backupB64(box.secret.exposed()).toStdString();
    return QString::fromStdString(dumpJson(record));
}

BackupIdentity BackupIdentity::fromRecord(const QString& text) {
    try {
        const Json record = parseJson(text.toStdString());
        if (!record.is_object()) throw BackupFormatError("not an object");
        const auto version = jsonNumber(record, "v");
        // A record with "v":2 ends as "stored backup identity is unreadable (BackupFormatError)".
        if (!version || *version != 1) throw BackupFormatError("unsupported version");
        const SecretBytes signerSeed = readSeed(record, "signerSeed");
        const SecretBytes boxSeed = readSeed(record, "boxSeed");
        return fromSeeds(signerSeed, boxSeed);
    } catch (const std::exception& error) {
        throw BackupIdentityException("stored backup identity is unreadable (" + backupFailureName(error).toStdString() +
                                      ")");
    }
}

QCoro::Task<BackupIdentity> BackupIdentity::loadOrCreate(NativeAuthStorage storage) {
    // One load in flight per secure-storage backend; nothing kept after it.
    using Flight = SingleFlight<BackupIdentity>;
    // Weak pointers let a flight die with its last caller. The map has no lock, so callers must
    // share one thread.
    static std::map<const void*, std::weak_ptr<Flight>> inFlight;
    std::erase_if(inFlight, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<Flight>& slot = inFlight[storage.backendId()];
    std::shared_ptr<Flight> flight = slot.lock();
    // There is no suspension between this lookup and the assignment to the slot, so two callers on
    // that thread cannot both start a load.
    if (!flight) {
        flight = std::make_shared<Flight>([storage] { return load(storage); });
        slot = flight;
    }
    // The local `flight` keeps the shared load alive while this caller waits. Once all callers are
    // done, the next call reads the storage afresh.
    co_return co_await flight->run();
}

}  // namespace tavro
