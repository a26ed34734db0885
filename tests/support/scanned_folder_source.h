#pragma once

// A local-folder file source over a file library kept in a folder of the
// test's own, and a provider container wired to it as the application's root
// is: the index, progress and media-info boxes, the settings service and the
// source itself. Put roots into the index, rescan, then attach the container
// to the QML engine that draws the screens.
#include "player/core/sources/files/files_providers.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/state/provider_container.h"

#include <QString>

#include <memory>

namespace tavro::test {

class ScannedFolderSource {
public:
    // `storeDir` keeps the library's boxes; it must outlive this.
    explicit ScannedFolderSource(const QString& storeDir);

    // The library's index: putRoot(...) the folders to scan.
    std::shared_ptr<FileLibraryIndex> index();
    // Scans every root, waiting for the scan to end.
    void rescan();

    const Source& source() const { return source_; }
    ProviderContainer& container() { return container_; }

private:
    BoxStore boxes_;
    FilesLibraryBoxes opened_;
    Source source_;
    ProviderContainer container_;
};

}  // namespace tavro::test
