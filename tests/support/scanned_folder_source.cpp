/*
 * Builds a provider container whose overrides point at library boxes opened in a test's folder.
 * The constructor opens the boxes, makes overrides from them and gives those to the container.
 * index() and rescan() then both go through that container, so roots put into the index are there
 * for the next scan.
 */
#include "tests/support/scanned_folder_source.h"

#include "player/core/playback/playback_progress_store.h"
#include "player/core/settings/settings_service.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

namespace tavro::test {
namespace {

Source localFolderSource() {
    Source source;
    source.account.id = QStringLiteral("flocal");
    source.account.kind = SourceKind::files;
    source.profile.id = QStringLiteral("owner");
    source.profile.isOwner = true;
    source.server.id = QStringLiteral("local");
    return source;
}

// The settings service gets fresh in-memory storage. The last lambda holds its own copy of
// `source`, so it does not depend on the caller's reference when the container runs it later.
std::vector<Override> libraryOverrides(const FilesLibraryBoxes& opened, const Source& source) {
    return {
        filesIndexBoxProvider.overrideWithValue(opened.index),
        filesProgressStoreProvider.overrideWithValue(
            std::shared_ptr<PlaybackProgressStore>(std::make_shared<PersistentPlaybackProgressStore>(opened.progress))),
        filesMediaInfoCacheProvider.overrideWithValue(std::make_shared<FilesMediaInfoCache>(opened.mediaInfo)),
        coreSettingsServiceProvider.overrideWithValue(
            std::make_shared<SettingsService>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()))),
        mediaSourceProvider(source.id()).overrideWith([source](Ref ref) { return buildFilesSource(ref, source, [] {}); }),
    };
}

}  // namespace

// Each member is built from the ones declared before it, so the order of the fields in the class
// matters. In destruction the container goes first, before the boxes.
ScannedFolderSource::ScannedFolderSource(const QString& storeDir)
    : boxes_(storeDir),
      opened_(openFilesLibraryBoxes(boxes_)),
      source_(localFolderSource()),
      container_(libraryOverrides(opened_, source_)) {}

std::shared_ptr<FileLibraryIndex> ScannedFolderSource::index() {
    return container_.read(filesIndexProvider(source_.account.id));
}

// The scan is keyed by the whole source's id, while index() is keyed by the account's id alone.
void ScannedFolderSource::rescan() {
    runTask(container_.notifier(filesScanProvider(source_.id()))->rescan());
}

}  // namespace tavro::test
