#pragma once

// Read-only observation of the window for tests that drive the executable
// from outside with input events alone. Enabled by TAVRO_OBSERVE=<folder>:
// each SIGUSR1 grabs the window into "<folder>/observed-<n>.bmp" and writes
// "<folder>/observed-<n>.json" beside it (the window id, the objectName path
// of the item holding the keyboard focus, the visible texts and the visible
// named items, each with its rectangle in window pixels); SIGUSR2 writes the
// JSON alone (grabbing renders the whole window once more, most of what a
// look costs on a software renderer). Then "<folder>/observed" is replaced by
// a file holding <n>, the count of requests answered so far ("0" as soon as
// requests are answered); requests that arrive together are answered once,
// with the picture if any of them asked for it. Nothing in the application
// changes.
#include <QString>

class QQuickWindow;

namespace tavro {

// Starts answering SIGUSR1 and SIGUSR2 for `window` (once per process).
void observeWindowOnSignal(QQuickWindow* window, const QString& folder);

}  // namespace tavro
