#pragma once

// The storage backend of an account borrowed from a paired device. Nothing
// is listed here (the pulled index says what exists); a file is played
// through the local streaming proxy, whose peer-file route reads it from the
// lender over the peer link.
#include "player/core/p2p/media_proxy.h"
#include "player/core/peer_files/peer_files_host.h"
#include "player/core/sources/files/backend/file_system_backend.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

struct PeerFilesBackendDeps {
    QString nodeId;     // the lender's; empty when the source has none
    QString accountId;  // the lender's own id of the account
    std::shared_ptr<MediaProxy> proxy;
    std::shared_ptr<P2pPeerFilesTransport> transport;
    // The member's stored endpoint address; none for an unknown member.
    std::function<std::optional<QString>(const QString& nodeId)> endpointAddress;
};

class PeerFilesBackend final : public FileSystemBackend {
public:
    explicit PeerFilesBackend(PeerFilesBackendDeps deps) : deps_(std::move(deps)) {}

    QCoro::Task<QList<FileEntry>> list(QString path) override;
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override;
    QCoro::Task<void> probe() override;
    QCoro::Task<PlayableFile> playable(QString path) override;

    // "peer_" and the first 12 characters of the node id.
    static QString proxyTarget(const QString& nodeId);
    // Drops the proxy target of a lender that lends nothing any more.
    static void releaseHost(const QString& nodeId, MediaProxy& proxy);

private:
    PeerFilesBackendDeps deps_;
};

// The backend of a lent source, over the process's peer service, proxy and
// peer sync store.
std::shared_ptr<FileSystemBackend> _buildPeerFilesBackend(Ref ref, const Source& source);

}  // namespace tavro
