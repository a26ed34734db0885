/*
 * Stores, reads and removes the tokens of source accounts in a NativeAuthStorage, each under a key
 * made of the account's stored namespace plus profile and server ids. Reading, writing and
 * deleting share the same three key builders, so changing a key form leaves tokens that are
 * already stored out of reach. The coroutines take their arguments by value, because a caller's
 * object may be gone by the time one resumes. deleteAll works from the ids in the record, not from
 * a listing of the storage.
 */
#include "player/core/sources/store/source_secrets.h"

#include <QStringList>

namespace tavro {

SourceSecrets::SourceSecrets(NativeAuthStorage storage) : storage_(std::move(storage)) {}

QString SourceSecrets::accountTokenKey(const ProviderAccount& account) {
    return account.storageNamespace + QStringLiteral("/account_token");
}

QString SourceSecrets::userTokenKey(const ProviderAccount& account, const QString& profileId) {
    return account.storageNamespace + u'/' + profileId + QStringLiteral("/user_token");
}

QString SourceSecrets::_serverKey(const ProviderAccount& account, const QString& profileId, const QString& serverId) {
    return account.storageNamespace + u'/' + profileId + u'/' + serverId + QStringLiteral("/token");
}

QCoro::Task<std::optional<QString>> SourceSecrets::accountToken(ProviderAccount account) {
    co_return co_await storage_.read(accountTokenKey(account));
}

QCoro::Task<void> SourceSecrets::writeAccountToken(ProviderAccount account, QString token) {
    co_await storage_.write(accountTokenKey(account), token);
}

QCoro::Task<void> SourceSecrets::deleteAccountToken(ProviderAccount account) {
    co_await storage_.remove(accountTokenKey(account));
}

QCoro::Task<std::optional<bool>> SourceSecrets::hasAccountToken(ProviderAccount account) {
    try {
        // readStrict throws when the store fails, where read gives none just as for a missing
        // token. Turning the exception into none keeps "unknown" apart from "absent".
        auto value = co_await storage_.readStrict(accountTokenKey(account));
        co_return value.has_value();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> SourceSecrets::userToken(ProviderAccount account, QString profileId) {
    auto token = co_await storage_.read(userTokenKey(account, profileId));
    // A user token stored for "owner" wins; the account token is asked only without one, so it
    // answers again after deleteUserToken.
    if (!token && profileId == QStringLiteral("owner")) token = co_await storage_.read(accountTokenKey(account));
    co_return token;
}

QCoro::Task<void> SourceSecrets::writeUserToken(ProviderAccount account, QString profileId, QString token) {
    co_await storage_.write(userTokenKey(account, profileId), token);
}

QCoro::Task<void> SourceSecrets::deleteUserToken(ProviderAccount account, QString profileId) {
    co_await storage_.remove(userTokenKey(account, profileId));
}

QCoro::Task<void> SourceSecrets::writeServerToken(ProviderAccount account, QString profileId, QString serverId,
                                                  QString token) {
    co_await storage_.write(_serverKey(account, profileId, serverId), token);
}

QCoro::Task<void> SourceSecrets::deleteServerToken(ProviderAccount account, QString profileId, QString serverId) {
    co_await storage_.remove(_serverKey(account, profileId, serverId));
}

QCoro::Task<std::optional<QString>> SourceSecrets::serverToken(Source source) {
    co_return co_await storage_.read(_serverKey(source.account, source.profile.id, source.server.id));
}

QCoro::Task<void> SourceSecrets::deleteAll(SourceAccountRecord record) {
    // The reference stays valid across the awaits because record is a by-value parameter held in
    // the coroutine frame.
    const auto& account = record.account();
    co_await storage_.remove(accountTokenKey(account));
    for (const auto& profile : record.profiles()) co_await storage_.remove(userTokenKey(account, profile.id));
    QStringList serverIds;
    // A chosen id may have no entry in servers(), so both lists are merged, each id once.
    for (const auto& id : record.chosenServers()) {
        if (!serverIds.contains(id)) serverIds << id;
    }
    for (const auto& server : record.servers()) {
        if (!serverIds.contains(server.id)) serverIds << server.id;
    }
    // Tokens can exist for any pairing, so each profile is tried with each id: P1 and P2 with S1,
    // S2 and S3 make six removals.
    for (const auto& profile : record.profiles()) {
        for (const auto& serverId : serverIds) co_await storage_.remove(_serverKey(account, profile.id, serverId));
    }
    // Reaches servers whose profileId is not among profiles(). For the others it repeats a
    // removal, so removing an absent key must be harmless.
    for (const auto& server : record.servers()) {
        co_await storage_.remove(_serverKey(account, server.profileId, server.id));
    }
}

const Provider<std::shared_ptr<SourceSecrets>> sourceSecretsProvider{
    "sourceSecretsProvider", [](Ref) { return std::make_shared<SourceSecrets>(getAuthStorage()); }};

}  // namespace tavro
