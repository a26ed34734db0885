#pragma once

// The settings building blocks (QML module "Tavro.Settings"): SettingsSection,
// SettingsCard and SettingsRow. They hold no state and read no setting; the
// caller passes what to show and what a tap or a flip does.

namespace tavro {

// Registers the module with QML; call before loading a view that imports it.
void registerSettingsWidgets();

}  // namespace tavro
