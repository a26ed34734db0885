/*
 * Tells QML as a single bool whether an iCloud backup can be restored, by observing a provider and
 * passing its changes on as changed().
 */
#include "player/presentation/screens/sources/icloud_restore_availability.h"

#include "player/core/backup/icloud_restore_offer.h"

namespace tavro {

ICloudRestoreAvailability::ICloudRestoreAvailability(QObject* parent) : QObject(parent) {}

ICloudRestoreAvailability::ICloudRestoreAvailability(ProviderContainer& container, QObject* parent)
    : QObject(parent) {
    value_.observe(container, iCloudRestoreAvailableProvider, this, &ICloudRestoreAvailability::changed);
}

// Used when QML creates the object: the container comes from the object's scope, which the
// constructor does not look up.
void ICloudRestoreAvailability::classBegin() {
    value_.observe(ProviderScope::require(this), iCloudRestoreAvailableProvider, this,
                   &ICloudRestoreAvailability::changed);
}

bool ICloudRestoreAvailability::available() const {
    // Nothing observed yet, loading and failure all read as false; value() is called only on data.
    if (!value_.hasValue()) return false;
    const AsyncValue<bool>& state = value_.value();
    return state.isData() && state.value();
}

}  // namespace tavro
