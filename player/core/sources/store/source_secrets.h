#pragma once

// Account secrets (tokens, stored credentials) in secure storage. All keys of
// an account begin with its stored storage namespace:
//   <namespace>/account_token
//   <namespace>/<profile>/user_token
//   <namespace>/<profile>/<server>/token
#include "player/domain/source_account_record.h"
#include "player/foundation/secure_storage/native_auth_storage.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tavro {

class SourceSecrets {
public:
    explicit SourceSecrets(NativeAuthStorage storage);

    static QString newStorageNamespace(const QString& accountId) { return QStringLiteral("source/") + accountId; }

    static QString accountTokenKey(const ProviderAccount& account);
    static QString userTokenKey(const ProviderAccount& account, const QString& profileId);
    static QString _serverKey(const ProviderAccount& account, const QString& profileId, const QString& serverId);

    QCoro::Task<std::optional<QString>> accountToken(ProviderAccount account);
    QCoro::Task<void> writeAccountToken(ProviderAccount account, QString token);
    QCoro::Task<void> deleteAccountToken(ProviderAccount account);
    // True when present, false when absent, none when secure storage failed.
    QCoro::Task<std::optional<bool>> hasAccountToken(ProviderAccount account);

    // The owner profile ("owner") falls back to the account token.
    QCoro::Task<std::optional<QString>> userToken(ProviderAccount account, QString profileId);
    QCoro::Task<void> writeUserToken(ProviderAccount account, QString profileId, QString token);
    QCoro::Task<void> deleteUserToken(ProviderAccount account, QString profileId);

    QCoro::Task<std::optional<QString>> serverToken(Source source);
    // The token of one profile on one server (Plex: each profile has its own).
    QCoro::Task<void> writeServerToken(ProviderAccount account, QString profileId, QString serverId, QString token);
    QCoro::Task<void> deleteServerToken(ProviderAccount account, QString profileId, QString serverId);

    // Deletes every secret the record can own, one after the other.
    QCoro::Task<void> deleteAll(SourceAccountRecord record);

    bool degraded() const { return storage_.degraded(); }

private:
    NativeAuthStorage storage_;
};

extern const Provider<std::shared_ptr<SourceSecrets>> sourceSecretsProvider;

}  // namespace tavro
