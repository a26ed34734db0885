#pragma once

// How long a test waits before it gives up, in the build at hand: the
// build's time factor (TAVRO_TEST_TIME_FACTOR, which CTest sets from the
// build; above 1 where the sanitizers make everything slower) times the
// wait the test names. A wait still ends as soon as what it waits for comes.
//
//   while (!done()) { if (timer.elapsed() > scaledTimeout(20s).count()) fail(); ... }
#include <QtGlobal>

#include <chrono>

namespace tavro::test {

inline int testTimeFactor() {
    bool ok = false;
    const int factor = qEnvironmentVariableIntValue("TAVRO_TEST_TIME_FACTOR", &ok);
    return ok && factor > 0 ? factor : 1;
}

inline std::chrono::milliseconds scaledTimeout(std::chrono::milliseconds timeout) {
    return timeout * testTimeFactor();
}

}  // namespace tavro::test
