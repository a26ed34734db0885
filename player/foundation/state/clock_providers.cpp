#include "player/foundation/state/clock_providers.h"

namespace tavro {

const Provider<Clock*> clockProvider{"clockProvider", [](Ref) { return &Clock::system(); }};

const Provider<TimerFactory*> timerFactoryProvider{"timerFactoryProvider",
                                                   [](Ref) { return &TimerFactory::system(); }};

}  // namespace tavro
