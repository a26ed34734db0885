#pragma once

// The process's clock and timer factory as providers, so that code built by
// providers takes its time from them and tests override both with a FakeClock:
//
//   FakeClock clock;
//   ProviderContainer container({clockProvider.overrideWithValue(&clock),
//                                timerFactoryProvider.overrideWithValue(&clock)});
#include "player/foundation/async/clock.h"
#include "player/foundation/state/provider.h"

namespace tavro {

extern const Provider<Clock*> clockProvider;

extern const Provider<TimerFactory*> timerFactoryProvider;

}  // namespace tavro
