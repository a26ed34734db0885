/*
 * Finds the provider container when QML begins building the object, calls start once its
 * properties are set, and clears the shared flag on destruction.
 */
#include "player/presentation/screens/browse/browse_view_model.h"

#include "player/foundation/state/observed_value.h"

namespace tavro {

BrowseViewModel::BrowseViewModel(QObject* parent, ProviderContainer* container)
    : QObject(parent), container_(container) {}

BrowseViewModel::~BrowseViewModel() {
    *alive_ = false;
}

void BrowseViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void BrowseViewModel::componentComplete() {
    start();
}

}  // namespace tavro
