/*
 * Builds the backend for a source reached over the network, picking SMB, S3 or WebDAV by the
 * account id. Each backend gets a loader that fetches the account's token when it is called, so
 * building one reads no credentials. The SMB backend also gets a callback which leads back to
 * promoteSmbAddressIn and stores the address that answered, so that later connections can start
 * from it.
 */
#include "player/core/sources/files/files_remote_backends.h"

#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/files/backend/lazy_files_backend.h"
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/files/smb_discovery.h"
#include "player/core/sources/files/smb_native.h"
#include "player/core/sources/source_registry.h"

namespace tavro {

QCoro::Task<void> promoteSmbAddressIn(ProviderContainer& container, QString accountId, SmbTarget reached,
                                      std::vector<SmbTarget> learnt) {
    const ServerConnection answered = smbConnectionOf(reached);
    std::vector<ServerConnection> more;
    for (const SmbTarget& target : learnt) more.push_back(smbConnectionOf(target));
    // The transform owns copies of the converted addresses and works on the list it is handed, so
    // it does not depend on this function's locals. It treats each server of the account alike.
    SourceRecordsNotifier::ServersTransform promote = [answered, more](const std::vector<SourceServer>& servers) {
        std::vector<SourceServer> out = servers;
        for (SourceServer& server : out) server.connections = promoteSmbConnection(server.connections, answered, more);
        return out;
    };
    co_await container.notifier(sourceRecordsProvider)->updateServers(accountId, std::move(promote));
}

std::shared_ptr<FileSystemBackend> remoteFilesBackend(Ref ref, const Source& source) {
    const ProviderAccount account = source.account;
    const std::vector<ServerConnection>& connections = source.server.connections;
    if (account.id == kLocalFilesAccountId || connections.empty()) return nullptr;
    const std::shared_ptr<SourceSecrets> secrets = ref.read(sourceSecretsProvider);
    // Shared ownership of the secrets and a copy of the account let the loader run long after this
    // function has returned.
    auto load = [secrets, account]() -> QCoro::Task<std::optional<QString>> {
        co_return co_await secrets->accountToken(account);
    };
    if (isSmbAccountId(account.id)) {
        LazySmbBackend::Settings settings;
        settings.native = ref.read(smbNativeProvider);
        settings.accountId = account.id;
        settings.targets = smbTargetsOf(connections);
        settings.loadCredentials = load;
        settings.serviceName = source.server.serviceName;
        settings.discovery = ref.read(smbDiscoveryProvider);
        // The callback keeps a plain pointer, so the container must outlive any call of onReached.
        ProviderContainer* container = &ref.container();
        const QString id = account.id;
        settings.onReached = [container, id](SmbTarget reached, std::vector<SmbTarget> learnt) {
            return promoteSmbAddressIn(*container, id, std::move(reached), std::move(learnt));
        };
        return std::make_shared<LazySmbBackend>(std::move(settings));
    }
    const std::shared_ptr<HttpClient> client = ref.read(sourceHttpClientProvider);
    // S3 and WebDAV use the first connection alone, which the empty check above guarantees; SMB
    // was given all of them as targets.
    if (isS3AccountId(account.id)) return std::make_shared<LazyS3Backend>(connections.front().uri, load, client);
    return std::make_shared<LazyWebDavBackend>(connections.front().uri, load, client);
}

}  // namespace tavro
