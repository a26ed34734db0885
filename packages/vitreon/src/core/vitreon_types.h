#pragma once

namespace vitreon {

// Registers the "Vitreon" QML module's C++ types, once per process. Views
// that import Vitreon outside the application's style (test stages of the
// player controls) call it before loading.
void registerQmlTypes();

}  // namespace vitreon
