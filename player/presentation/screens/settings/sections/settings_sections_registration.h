#pragma once

namespace tavro {

// Registers the settings sections and rows (QML module
// "Tavro.Settings.Sections") and the modules they are built from.
void registerSettingsSections();

}  // namespace tavro
