import QtQuick
import Tavro.Shell
import Tavro.Toast

// The host draws a tab bar: this view publishes the tabs, the selection and
// the visibility after each frame, and keeps the bar's height free at the
// bottom of the page (toasts keep clear of it too: the host's tabs and its
// now-playing accessory lie over that room).
Item {
    id: bar
    property string location: "/"
    property bool shown: true
    property real bottomInset: 0
    signal navigate(string location)

    NativeNavModel {
        id: nav
        kind: "tabs"
        location: bar.location
        visible: bar.shown
        onLocationChanged: publishLater.restart()
        onContentChanged: publishLater.restart()
        onNavigate: loc => bar.navigate(loc)
    }
    Timer { id: publishLater; interval: 0; onTriggered: nav.publish() }
    Component.onCompleted: publishLater.restart()
    Component.onDestruction: nav.hideHostChrome()

    objectName: "native-tab-bar-inset"
    implicitHeight: nav.barHeight > 0 ? nav.barHeight : bar.bottomInset + 83

    ToastObstruction {
        anchors.fill: parent
        active: bar.shown && nav.barHeight > 0
    }
}
