#pragma once

// The browse screens' QML types ("import Tavro.Browse") and their routes.
namespace tavro {

// Registers the view models; safe to call more than once.
void registerBrowseQmlTypes();
// Binds the library screen (and the other browse screens) to their routes.
void bindBrowseScreens();

}  // namespace tavro
