#pragma once

namespace tavro {

// Registers "Tavro.Pairing" (and the QR picture it shows).
void registerPairingQmlTypes();
// Adds the test-only "/debug/pairing".
void bindPairingScreens();

}  // namespace tavro
