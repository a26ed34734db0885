#pragma once

namespace tavro {

// Registers "Tavro.PlayerScreen" 1.0 and binds the player route's screen.
void registerPlayerScreen();

}  // namespace tavro
