#pragma once

namespace tavro {

// The connections hub's types ("import Tavro.Connections") and its route
// "/sources/manage".
void registerConnectionsQmlTypes();
void bindConnectionsScreens();

}  // namespace tavro
