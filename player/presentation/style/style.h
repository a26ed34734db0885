#pragma once

class QQmlEngine;

namespace tavro {

// Makes the application's look available to `engine` before its first
// component loads: the QML modules of the theme and the glass kit, the
// application fonts, and "TavroStyle" as the Qt Quick Controls style.
void installAppStyle(QQmlEngine& engine);

}  // namespace tavro
