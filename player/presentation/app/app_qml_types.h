#pragma once

namespace tavro {

// Registers App's C++ types for QML: "Tavro.Foundation" (InheritedScope) and
// "Tavro.Core" (navigators, routes, the router and the view models).
void registerAppQmlTypes();

// Binds the router's own screens and the stand-ins of screens built here.
void bindAppScreens();

}  // namespace tavro
