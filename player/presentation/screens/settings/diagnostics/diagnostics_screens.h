#pragma once

namespace tavro {

// Registers the diagnostics views (QML module "Tavro.Settings.Diagnostics")
// and binds the "diagnostics" screen.
void registerDiagnosticsScreens();

}  // namespace tavro
