/*
 * Turns the chooser's actions into pushes, pops or a jump home on the navigation read from the
 * container, and watches two providers for its properties. The container comes from the
 * constructor or, for an element made by QML, from classBegin; both end in start(). Until then
 * canGoBack is false and the actions do nothing.
 */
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
    sources_.observe(*container_, thirdPartySourcesProvider, this, &AddSourceViewModel::changed);
}

// canPop is itself a callable that may be unset, hence the test before the call. A source list
// still loading counts as none; with nothing to pop, one loaded source is enough for true.
bool AddSourceViewModel::canGoBack() const {
    if (!container_) return false;
    const SourcesNavigation navigation = container_->read(sourcesNavigationProvider);
    if (navigation.canPop && navigation.canPop()) return true;
    return sources_.hasValue() && !sources_.value().empty();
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
    if (!container_) return;
    const SourcesNavigation navigation = container_->read(sourcesNavigationProvider);
    if (navigation.canPop && navigation.canPop()) {
        // Only the source half of canGoBack can still hold here, so with no source configured the
        // call does nothing.
        navigation.pop();
    } else if (canGoBack()) {
        // Reached in place of every other screen (the start with no source
        // redirects here): nothing to pop, so home.
        navigation.go(QStringLiteral("/"));
    }
}

}  // namespace tavro
