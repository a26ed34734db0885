import QtQuick
import Tavro.Toast
import Vitreon

// Around the chrome's bottom bar: toasts keep above the bar while the chrome
// shows or fades in, and drop back down as soon as it starts to fade out.
// Outside the chrome (no chrome animation published) the bar always counts
// as shown.
ToastObstruction {
    id: obstruction
    objectName: "chrome-toast-obstruction"
    edge: 1

    // The chrome's fade: forward (or completed) while it shows, reversed
    // (or dismissed) while it hides.
    readonly property QtObject chromeAnimation: ChromeAnimation.animation
    active: !chromeAnimation || chromeAnimation.forward !== false
}
