#pragma once

// An own-server sign-in as stored in its account's token secret, how a server
// is identified (its instance id), and the account record of an own server.
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/domain/json_fields.h"
#include "player/domain/source_account_record.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace tavro {

// Sign-in of one own-server account. Absent values are left out of the
// stored form.
struct TavroCredentials {
    QString instanceId;  // may be empty before the account is saved
    QString accessToken;
    std::optional<QString> instanceName;
    std::optional<QString> mediaToken;
    std::optional<QDateTime> mediaTokenExpiry;
    std::optional<QString> deviceToken;  // only pairing sign-ins bring one
    std::optional<QString> serverUrl;    // normalised; none for a server known only by its node
    std::optional<QString> nodeAddr;     // the server's peer node address (endpoint-address JSON)
    std::optional<QString> username;

    // The "id" member of the node address JSON; none when absent or not JSON.
    std::optional<QString> nodeId() const;

    // {"instanceId", "accessToken", then the present ones of "instanceName",
    // "mediaToken", "mediaTokenExpiry" (milliseconds, "Z" for UTC),
    // "deviceToken", "serverUrl", "nodeAddr", "username"}.
    Json toJson() const;
    // None for anything but an object with text "instanceId" and "accessToken"
    // and text values elsewhere; an unreadable expiry is left out.
    static std::optional<TavroCredentials> fromJson(const Json& json);

    friend bool operator==(const TavroCredentials&, const TavroCredentials&) = default;
};
size_t qHash(const TavroCredentials& credentials, size_t seed = 0) noexcept;

class TavroUrlFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Scheme, "://", the host in lower case, ":" and the port when it is not the
// scheme's default, and the path without one trailing "/"; user information,
// query and fragment dropped. TavroUrlFormatError for a text that is no URL.
QString normalizeTavroUrl(const QString& url);
// "u" and the first 16 hex digits of the SHA-256 of the normalised URL.
QString urlInstanceId(const QString& url);
QString nodeInstanceId(const QString& nodeId);
// The account id without its leading "m"; none otherwise.
std::optional<QString> tavroInstanceIdOfAccount(const QString& accountId);
std::optional<QString> tavroInstanceIdOfSource(const SourceId& sourceId);

// The stored credentials of an account; none when absent or unreadable.
// Failures of the secure storage itself reach the caller.
QCoro::Task<std::optional<TavroCredentials>> readTavroCredentials(std::shared_ptr<SourceSecrets> secrets,
                                                                   ProviderAccount account);
QCoro::Task<void> writeTavroCredentials(std::shared_ptr<SourceSecrets> secrets, ProviderAccount account,
                                        TavroCredentials credentials);

// The first own-server account of the snapshot with readable credentials
// whose instance id (when `instanceId` is not empty), node id or normalised
// server URL matches.
QCoro::Task<std::optional<ProviderAccount>> findMatchingTavroAccount(SourceSnapshot snapshot,
                                                                      std::shared_ptr<SourceSecrets> secrets,
                                                                      QString instanceId, std::optional<QString> nodeId,
                                                                      std::optional<QString> serverUrl);

// The record of an own server: account "m" + instance id, profile "owner",
// one server with the instance id as id.
SourceAccountRecord buildTavroAccountRecord(const TavroCredentials& credentials, const QString& instanceId,
                                            const QDateTime& addedAt);

}  // namespace tavro
