import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Tavro.Cast
import "qrc:/tavro/video_controls"
import "qrc:/tavro/pickers"

// "Cast to Device": the receivers and players found while it is open,
// grouped by kind, or the searching, empty, permission and error states.
// Choosing a row closes it with that device; Close with none.
OsdDialog {
    id: dialog
    property var route: null
    // Whether players of this application can play what is to be cast.
    property bool offerPlayers: true
    readonly property var v: picker.view
    objectName: "cast-picker"
    title: l10n.messages.castPickerTitle
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    // Rows already shown never move under the pointer: the top edge stays
    // where the tallest list would start, and the dialog grows downwards as
    // devices are found.
    readonly property real tallestHeight: 640
    anchors.centerIn: undefined
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(24, Math.round((parent.height - tallestHeight) / 2)) : 0

    CastDevicePickerModel { id: picker; context: dialog.contentItem; offerPlayers: dialog.offerPlayers }

    function choose(json) { if (dialog.route) dialog.route.close(json) }

    actions: [
        Button {
            objectName: "cast-picker-close"
            text: l10n.messages.commonClose
            flat: true
            onClicked: dialog.close()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    ]

    content: Component {
        CastDevicePickerContent {
            width: dialog.width
            view: dialog.v
            onChosen: json => dialog.choose(json)
            onSettingsRequested: picker.openSettings()
        }
    }
}
