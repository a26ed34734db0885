/*
 * Reads the sidebar's destinations from their provider and hands them to QML as plain maps, built
 * again at each read, with destinationsChanged telling views when to read.
 */
#include "player/presentation/widgets/app_shell/sidebar_destinations_model.h"

#include "player/l10n/app_formatters.h"
#include "player/l10n/localizations.h"

namespace tavro {

SidebarDestinationsModel::SidebarDestinationsModel(QObject* parent) : QObject(parent) {}

void SidebarDestinationsModel::classBegin() {
    destinations_.observe(ProviderScope::require(this), sidebarDestinationsProvider, this,
                          &SidebarDestinationsModel::destinationsChanged);
}

QVariantList SidebarDestinationsModel::destinations() const {
    QVariantList out;
    // Two layers can be empty: the observation itself, and the asynchronous value inside it.
    // Either gives views an empty list.
    if (!destinations_.hasValue() || !destinations_.value().hasValue()) return out;
    // Labels use the catalogue current at this read.
    const auto catalogue = currentAppLocalizations();
    const AppFormatters formatters(*catalogue);
    for (const NavDestination& d : destinations_.value().value()) {
        out.append(QVariantMap{{QStringLiteral("id"), d.id()},
                               {QStringLiteral("label"), formatters.navDestinationLabel(d)},
                               {QStringLiteral("route"), d.route()},
                               {QStringLiteral("icon"), d.icon()}});
    }
    return out;
}

}  // namespace tavro
