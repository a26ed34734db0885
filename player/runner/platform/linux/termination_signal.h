#pragma once

// A request to end the process from outside (SIGTERM from a session manager
// or `kill`, SIGINT from the terminal) ends it the way the window's close
// does: the close goes through the player exit guard, so the position of
// what plays is saved and the players are released before the process
// ends. Before this is installed the signals keep their default action.
class QWindow;

namespace tavro::host {

void closeWindowOnTerminationSignal(QWindow* window);

}  // namespace tavro::host
