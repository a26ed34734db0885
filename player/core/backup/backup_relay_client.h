#pragma once

// The relay service's backup vault API under "/backup/v1": manifests, sealed
// slots, the member list, lookup by recovery handle, vault creation and
// deletion. Member requests are signed with the member's Ed25519 signer; a
// clock that is off from the relay's is corrected once per rejected request.
#include "player/core/backup/vault_crypto.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/json/json.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QMap>

#include <chrono>
#include <memory>
#include <optional>

namespace tavro {

class HttpClient;

// The kind of every backup failure, relay and cloud stores alike.
enum class BackupRelayError {
    network,
    server,
    unauthorized,
    rateLimited,
    invalid,
    conflict,
    preconditionFailed,
    tooLarge,
    notFound,
    notMember,
    notOwner,
    quotaFull,
    signedOut,
    unavailable,
    cloudUnavailable,
};

QString toName(BackupRelayError kind);

class BackupRelayException : public std::runtime_error {
public:
    BackupRelayException(BackupRelayError kind, std::optional<QString> code = std::nullopt,
                         std::optional<qint64> retryAfterMs = std::nullopt);
    BackupRelayError kind() const { return kind_; }
    const std::optional<QString>& code() const { return code_; }
    std::optional<qint64> retryAfterMs() const { return retryAfterMs_; }
    // "BackupRelayException(BackupRelayError.<kind>, code: <code or null>)"
    QString toString() const;

private:
    BackupRelayError kind_;
    std::optional<QString> code_;
    std::optional<qint64> retryAfterMs_;
};

struct ManifestMember {
    QByteArray signer;  // 32 bytes
    QByteArray boxPub;  // 32 bytes
    QString slotId;
    bool recovery = false;
};

struct ManifestSlot {
    QString slotId;
    qint64 seq = 0;
    qint64 epoch = 0;
    qint64 size = 0;
    qint64 updatedAt = 0;
};

struct BackupManifest {
    qint64 epoch = 0;
    QList<ManifestMember> members;
    QByteArray envelope;        // 104 bytes, sealed to the request's signer
    QByteArray recoverySigner;  // 32 bytes
    QList<ManifestSlot> slots;
    std::optional<QByteArray> etag;

    // Throws BackupRelayException (invalid) for keys that are not 32 bytes,
    // an envelope that is not 104, or a slot id that is not lower-case hex;
    // BackupFieldError for a missing member or one of the wrong kind.
    static BackupManifest fromJson(const Json& object, std::optional<QByteArray> etag);
};

struct MemberAdd {
    QByteArray signer;
    QString slotId;
    QByteArray boxPub;
    Json toJson() const;
};

struct RecoveryReplacement {
    QByteArray signer;
    QString slotId;
    QByteArray envelope;
    QByteArray boxPub;
    QString lookupHash;
    Json toJson() const;
};

struct MemberUpdate {
    qint64 expectedEpoch = 0;
    qint64 newEpoch = 0;
    QList<MemberAdd> add;
    QList<QByteArray> remove;
    // Member signer (unpadded base64url) to envelope, in the order added.
    QList<QPair<QString, QByteArray>> envelopes;
    std::optional<RecoveryReplacement> recovery;
    Json toJson() const;
};

struct CreateVaultRequest {
    QString vaultId;
    QByteArray signer;
    QString slotId;
    QByteArray envelope;
    QByteArray boxPub;
    QByteArray recoverySigner;
    QString recoverySlotId;
    QByteArray recoveryEnvelope;
    QByteArray recoveryBoxPub;
    QString lookupHash;
    Json toJson() const;
};

class BackupRelayClient {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{30'000};
    static constexpr std::chrono::milliseconds kSlotTimeout{120'000};

    // `origin` is the relay's scheme and host; one trailing "/" is dropped.
    explicit BackupRelayClient(QString origin, Clock& clock = Clock::system(),
                               TimerFactory& timers = TimerFactory::system());
    ~BackupRelayClient();

    // None when the relay answers 304 (nothing changed since `etag`).
    QCoro::Task<std::optional<BackupManifest>> manifest(QString vaultId, Ed25519KeyPair signer,
                                                        std::optional<QByteArray> etag = std::nullopt);
    QCoro::Task<QByteArray> getSlot(QString vaultId, Ed25519KeyPair signer, QString slotId);
    // The new seq. No "if-match" when `expectedSeq` is none.
    QCoro::Task<qint64> putSlot(QString vaultId, Ed25519KeyPair signer, QString slotId, QByteArray sealed, qint64 epoch,
                                std::optional<qint64> expectedSeq);
    QCoro::Task<qint64> updateMembers(QString vaultId, Ed25519KeyPair signer, MemberUpdate update);
    QCoro::Task<QString> lookup(SecretBytes handle);
    QCoro::Task<QString> createVault(CreateVaultRequest request);
    QCoro::Task<void> deleteVault(QString vaultId, Ed25519KeyPair signer);

    const QString& origin() const { return origin_; }
    qint64 clockSkewMs() const { return *skew_; }

    // The "authorization" value for one request, signed at `ts`.
    static QByteArray signatureHeader(const Ed25519KeyPair& signer, const QByteArray& method, const QByteArray& path,
                                      const QByteArray& body, qint64 ts);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
        std::optional<QByteArray> etag;
    };
    QCoro::Task<Answer> send(QByteArray method, QString path, QByteArray body, QByteArray contentType,
                             std::optional<Ed25519KeyPair> signer, QList<QPair<QByteArray, QByteArray>> headers,
                             bool accept304, bool slot);

    QString origin_;
    Clock& clock_;
    std::unique_ptr<HttpClient> http_;
    // Shared with requests in flight, which may outlive a moved client.
    std::shared_ptr<qint64> skew_ = std::make_shared<qint64>(0);
};

// The kind of failure an error answer maps to, with its code.
BackupRelayException backupRelayErrorFor(int status, const QByteArray& body, const std::optional<QByteArray>& retryAfter);

}  // namespace tavro
