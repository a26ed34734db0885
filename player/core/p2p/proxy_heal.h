#pragma once

// Outcome of a health check of a local streaming listener.
#include "player/domain/enum_names.h"

namespace tavro {

enum class ProxyHeal {
    healthy,          // the listener still accepts, or there was nothing to heal
    reboundSamePort,  // rebound on its old port: URLs handed out stay valid
    reboundNewPort,   // rebound on a new port: URLs handed out before are dead
};
TAVRO_ENUM_NAMES(ProxyHeal, "healthy", "reboundSamePort", "reboundNewPort");

}  // namespace tavro
