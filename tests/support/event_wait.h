#pragma once

// Waiting in a test with the Qt event loop turning.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

namespace tavro::test {

// Turns the event loop until `done()` holds or `timeout` passes, looking at
// `done()` after every batch of events and at least every 10 ms. Returns
// whether the condition held. While nothing happens the thread sleeps:
// processEvents with a time limit never waits for events (it drops
// WaitForMoreEvents), so a loop of those keeps a core busy for the whole wait.
// Without an event loop (no dispatcher on this thread) it sleeps a
// millisecond between looks.
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QElapsedTimer timer;
    timer.start();
    std::optional<QTimer> wake;
    if (QAbstractEventDispatcher::instance()) {
        wake.emplace();
        wake->start(10);
    }
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        if (wake) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Turns the event loop for `duration` (animations run, replies arrive),
// sleeping while nothing happens.
inline void turnEventLoop(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

}  // namespace tavro::test
