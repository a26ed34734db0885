#pragma once

// The one service that creates, edits and removes file accounts: the
// local-folders account, S3 buckets, SMB shares and WebDAV servers, and the
// folder roots inside them. Each change writes the account record through the
// source registry and the credentials as the account token, puts roots into
// the account's file library index, then refreshes what depends on them: the
// account's media source, the paired devices' revision, the cached browse
// queries and the scanner. The service keeps no state of its own.
#include "player/core/sources/files/backend/s3_backend.h"
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/smb_native.h"
#include "player/core/queries/query_key.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

class HttpClient;

// A state error of the file accounts ("S3 account <id> was removed", "No
// files source <id>", ...).
class FilesAccountStateError : public std::logic_error {
public:
    explicit FilesAccountStateError(const QString& message) : std::logic_error(message.toStdString()) {}
};

// What file accounts need of the file library: its index per account, its
// scan controller per source, the queries that follow landed groups, the
// revision lent folders follow. Tests put recording hooks here.
struct FilesLibraryHooks {
    std::function<void(ProviderContainer&, const QString& accountId, const LibraryRoot& root)> putRoot;
    std::function<void(ProviderContainer&, const QString& accountId, const QString& rootId)> removeRoot;
    std::function<void(ProviderContainer&, const QString& accountId)> clearAccount;  // index and cached media information
    std::function<QCoro::Task<void>(ProviderContainer&, SourceId sourceId)> rescan;
    std::function<std::vector<InvalidationTarget>(const SourceId& sourceId)> landedTargets;
    std::function<QCoro::Task<void>(ProviderContainer&, QString accountId)> bumpPeerFiles;
};
FilesLibraryHooks filesLibrary();
extern const Provider<FilesLibraryHooks> filesLibraryHooksProvider;

class FilesAccounts {
public:
    explicit FilesAccounts(ProviderContainer& container) : container_(&container) {}

    QCoro::Task<SourceId> addLocalRoot(QString displayName, FilesLibraryKind kind, QString path);
    QCoro::Task<SourceId> addS3Account(S3Credentials credentials, S3Location location, bool update);
    QCoro::Task<SourceId> addSmbAccount(std::optional<QString> accountId, QStringList alternatives,
                                        SmbCredentials credentials, std::optional<QString> serviceName, bool update,
                                        QUrl shareUrl, std::optional<QString> displayName = std::nullopt);
    QCoro::Task<SourceId> addWebDavAccount(QString password, QUrl serverUrl, QString user);
    // The id of a stored SMB account of that share at one of those hosts (or
    // announced under that service name); none when there is none.
    QCoro::Task<std::optional<QString>> findSmbAccount(QStringList hosts, int port, std::optional<QString> serviceName,
                                                       QString share);
    // `exact` keeps the path as given (S3 prefixes keep their "/").
    QCoro::Task<void> _addRemoteRoot(SourceId sourceId, FilesLibraryKind kind, QString path, bool exact = false);
    // Every folder (path and kind, in order) put into the library before one
    // scan starts for them all.
    using PickedRoots = std::vector<std::pair<QString, FilesLibraryKind>>;
    QCoro::Task<void> _addRemoteRoots(SourceId sourceId, PickedRoots roots, bool exact = false);
    QCoro::Task<void> removeRoot(SourceId sourceId, QString rootId);
    QCoro::Task<void> setSmbAddress(QString accountId, QStringList alternatives, QString host, int port,
                                    std::optional<QString> serviceName);
    QCoro::Task<void> promoteSmbAddress(QString accountId, SmbTarget reached, std::vector<SmbTarget> learnt);
    QCoro::Task<void> removeFilesAccount(QString accountId);

private:
    QCoro::Task<SourceId> _save(SourceAccountRecord record, bool replaceOnly = false);
    QCoro::Task<void> _addRoots(SourceId sourceId, QString accountId, PickedRoots roots, bool exact);
    QCoro::Task<std::optional<SourceAccountRecord>> _stored(QString accountId);
    QCoro::Task<QString> _unusedSmbAccountId(QUrl shareUrl);
    QCoro::Task<void> _bumpPeerFiles(QString accountId);
    QCoro::Task<void> _writeToken(ProviderAccount account, QString token);
    QCoro::Task<SourceId> _saveOrRollBack(SourceAccountRecord record, bool update);

    ProviderContainer* container_;
};

extern const Provider<std::shared_ptr<FilesAccounts>> filesAccountsProvider;

// The identifying hosts of an SMB share: the first host always, later ones
// only when they are names (not IP literals); normalised, empty removed.
QStringList _identifyingHosts(const QStringList& hosts);

// How the add screens build a backend to probe a place before storing it.
using S3Connector =
    std::function<std::shared_ptr<FileSystemBackend>(S3Location, S3Credentials, std::shared_ptr<HttpClient>)>;
using WebDavConnector =
    std::function<std::shared_ptr<FileSystemBackend>(QUrl, QString user, QString password, std::shared_ptr<HttpClient>)>;
extern const Provider<S3Connector> s3ConnectorProvider;
extern const Provider<WebDavConnector> webDavConnectorProvider;

}  // namespace tavro
