#pragma once

class QQmlEngine;

namespace tavro {

// Makes the application's look available to `engine` before its first
// component loads: the QML modules of the theme, the glass kit, the shared
// controls and toasts, the application fonts (the body face becoming the
// application's default), the lens probe, and
// "TavroStyle" as the Qt Quick Controls style.
void installAppStyle(QQmlEngine& engine);

}  // namespace tavro
