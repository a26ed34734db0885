#include "player/presentation/screens/sources/add_source_view_model.h"

#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_selection.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

namespace tavro {

AddSourceViewModel::AddSourceViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    start();
}

void AddSourceViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
    start();
}

void AddSourceViewModel::start() {
    hasTavro_.observe(*container_, hasTavroProvider, this, &AddSourceViewModel::changed);
}

bool AddSourceViewModel::localFolders() const {
    return localFoldersSupported;
}

bool AddSourceViewModel::restoreOffered() const { return restoreBackupOffered(); }

void AddSourceViewModel::open(const QString& location) {
    if (container_) container_->read(sourcesNavigationProvider).push(location);
}

void AddSourceViewModel::showHidden() {
    if (container_) container_->read(sourcesNavigationProvider).push(unlockLocation(QStringLiteral("/sources/manage")));
}

void AddSourceViewModel::back() {
    if (container_) container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
