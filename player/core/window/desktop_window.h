#pragma once

// Start-up of the desktop window: App takes over the host's main window
// before the first frame, restores its geometry and starts following it.
#include "player/core/window/player_window.h"
#include "player/core/window/window_controllers.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tavro {

class Box;

struct DesktopWindowDeps {
    // Opens the box "window_geometry" once the key-value store is set up; a
    // failure leaves an in-memory store for this run.
    std::function<QCoro::Task<std::shared_ptr<Box>>()> openGeometryBox;
    TimerFactory* timers = &TimerFactory::system();
};

// Attaches the window host to the channel, restores the geometry, and creates
// the geometry controller, the player window session and the full-screen and
// maximized controllers. Never fails: every step logs its own failure, and a
// host without the window channel leaves the window unmanaged.
QCoro::Task<void> initDesktopWindow(DesktopWindowDeps deps);

// What start-up left in the process-wide slots (null when the window is not
// reachable).
WindowGeometryController* desktopGeometryController();
PlayerWindowSession* desktopPlayerWindowSession();

// Empties the slots and the window host (tests).
void resetDesktopWindowForTesting();

}  // namespace tavro
