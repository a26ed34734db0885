#include "player/foundation/http/heap_trim.h"

#include <QTimer>

#include <malloc.h>

#include <atomic>

namespace tavro {

namespace {

constexpr int kTrimDelayMs = 1000;
std::atomic<bool> trimPending{false};

}  // namespace

void trimFreedMemorySoon() {
    if (trimPending.exchange(true)) return;
    QTimer::singleShot(kTrimDelayMs, [] {
        trimPending = false;
        ::malloc_trim(0);
    });
}

}  // namespace tavro
