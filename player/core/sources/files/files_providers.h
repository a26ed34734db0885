#pragma once

// File sources in the provider container: the library boxes, the shared
// stores and services, the backend of each account, and the builder of the
// files media source that the source registry calls.
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/files_remote_backends.h"
#include "player/core/sources/files/smb_native.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider.h"

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tavro {

class Box;
class BoxStore;
class MediaSource;

// The boxes of the file library, opened in this order at start-up.
struct FilesLibraryBoxes {
    std::shared_ptr<Box> index;     // "files_index"
    std::shared_ptr<Box> progress;  // "playback_progress"
    std::shared_ptr<Box> peerSync;  // "peer_sync"
    std::shared_ptr<Box> peerFilesRevisions;  // "peer_files_revisions", may be null
    std::shared_ptr<Box> peerFilesIndex;      // "peer_files_index", may be null
    std::shared_ptr<Box> mediaInfo;           // "files_media_info", may be null
};

// Opens the six boxes one after another. A failure of one of the first three
// ends the opening there and is thrown with the boxes opened so far; the last
// three are only logged when they fail.
struct FilesLibraryBoxesError : std::runtime_error {
    FilesLibraryBoxesError(const std::string& what, FilesLibraryBoxes opened)
        : std::runtime_error(what), opened(std::move(opened)) {}
    FilesLibraryBoxes opened;
};
FilesLibraryBoxes openFilesLibraryBoxes(BoxStore& store);

// The open box "files_index"; start-up puts it here. Reading fails without it.
extern const Provider<std::shared_ptr<Box>> filesIndexBoxProvider;

// The index of one file account.
std::shared_ptr<FileLibraryIndex> _buildFilesIndex(Ref ref, const QString& accountId);
extern const ProviderFamily<Provider<std::shared_ptr<FileLibraryIndex>>, QString> filesIndexProvider;

// The playback positions; fails until the box "playback_progress" is open.
std::shared_ptr<PlaybackProgressStore> _readFilesProgressStore(Ref ref);
extern const Provider<std::shared_ptr<PlaybackProgressStore>> filesProgressStoreProvider;

// Whether the index and the progress store can be read; no file source is
// built otherwise.
bool _filesStorageOpen(Ref ref);
extern const Provider<bool> filesStorageOpenProvider;

// The storage backend of a file source.
using FilesBackendBuilder = std::function<std::shared_ptr<FileSystemBackend>(Ref, const Source&)>;
// Local folders (the local-folders account, and any own account without a
// stored connection) read the index's roots at every use; other accounts go to
// filesRemoteBackendProvider.
std::shared_ptr<FileSystemBackend> defaultFilesBackend(Ref ref, const Source& source);
extern const Provider<FilesBackendBuilder> filesBackendBuilderProvider;
// The backend of an S3, SMB or WebDAV account: the lazy backends over the
// account's stored credentials.
extern const Provider<FilesBackendBuilder> filesRemoteBackendProvider;

// The files media source of one source (the registry's factory calls it).
// Lent folders need the peer link; until it is built they get no source.
std::shared_ptr<MediaSource> buildFilesSource(Ref ref, const Source& source, std::function<void()> onUnauthorized);

// What the application root puts into filesKitProvider.
std::shared_ptr<const FilesKit> makeFilesKit();

// Closes the native SMB sessions of a removed SMB account; the SMB client
// puts its call here. Never fails.
using SmbAccountCloser = std::function<QCoro::Task<void>(QString accountId)>;
extern const Provider<SmbAccountCloser> smbAccountCloserProvider;

// Closes what a removed file account leaves behind; an SMB account's native
// sessions are closed whether or not its source was ever used, a failure only
// logged.
QCoro::Task<void> closeRemovedFilesAccount(Ref ref, QString accountId);

// The file library's part of removing accounts: the index of a locked
// account and the native sessions of a removed one; the rest goes to `inner`.
class FilesAccountCleanup : public AccountCleanup {
public:
    FilesAccountCleanup(Ref ref, std::shared_ptr<AccountCleanup> inner) : ref_(std::move(ref)), inner_(std::move(inner)) {}
    // Members learn that the account is no longer lent.
    QCoro::Task<void> forgetPeerFiles(QString accountId) override;
    QCoro::Task<void> dropFilesIndex(QString accountId) override;
    QCoro::Task<void> closeRemovedFilesAccount(QString accountId) override;
    QCoro::Task<void> deleteCollectionSyncFor(QStringList sourceIds, bool includeLegacy) override {
        return inner_->deleteCollectionSyncFor(std::move(sourceIds), includeLegacy);
    }
    QCoro::Task<std::shared_ptr<AccountDownloads>> downloadService() override { return inner_->downloadService(); }

private:
    Ref ref_;
    std::shared_ptr<AccountCleanup> inner_;
};


}  // namespace tavro
