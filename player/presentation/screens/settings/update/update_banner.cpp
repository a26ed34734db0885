/*
 * Follows four providers and reports a change in them as `changed`. Only the connection one
 * depends on the location, so a new location observes it again.
 */
#include "player/presentation/screens/settings/update/update_banner.h"

#include "player/core/update/update_dismissals.h"
#include "player/core/update/update_notifier.h"

namespace tavro {

void UpdateBannerModel::classBegin() {
    container_ = &ProviderScope::require(this);
    update_.observe(*container_, updateProvider, this, &UpdateBannerModel::changed);
    compatibility_.observe(*container_, compatibilityProvider, this, &UpdateBannerModel::changed);
    dismissals_.observe(*container_, updateDismissalProvider, this, &UpdateBannerModel::changed);
    observe();
}

void UpdateBannerModel::observe() {
    // Before classBegin there is no container: the location is just stored, and classBegin
    // observes with it.
    if (container_) connection_.observe(*container_, connectionDotProvider(location_), this, &UpdateBannerModel::changed);
}

void UpdateBannerModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    observe();
}

}  // namespace tavro
