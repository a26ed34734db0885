/*
 * Four followed providers feed the getters, which work from whatever value is held when they are
 * read and use a default until one arrives.
 */
#include "player/presentation/screens/settings/sections/settings_screen_model.h"

#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/update/update_notifier.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

namespace tavro {

void SettingsScreenModel::observe() {
    follow(accounts_, tavroAccountCountProvider);
    // "/settings" names no source: the active one's.
    follow(dot_, connectionDotProvider(QStringLiteral("/settings")));
    follow(update_, updateProvider);
    follow(web_, isWebProvider);
}

QString SettingsScreenModel::connectionLabel() const {
    // The formatter is built on each call, so the label uses the localizations current when it is
    // read.
    return AppFormatters(*currentAppLocalizations()).connectionLabel(dot_.valueOr({}).summary);
}

QColor SettingsScreenModel::connectionColor() const {
    return QColor::fromRgba(connectionToneColor(dot_.valueOr({}).summary.tone));
}

}  // namespace tavro
