import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Theme

// The camera's scanner on a sheet over the window: a bar with `title` and a
// close button (keyed "<keyPrefix>-close"), the camera's picture below. Open
// while `open` holds; closing asks `closeRequested`.
T.Popup {
    id: sheet
    property string title
    property string keyPrefix: "qr-scanner"
    signal closeRequested()

    objectName: keyPrefix + "-sheet"
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    parent: T.Overlay.overlay
    width: parent ? parent.width : 600
    height: parent ? parent.height : 600
    padding: 0
    background: Rectangle { color: "black" }
    onClosed: sheet.closeRequested()

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            spacing: 8
            ToolButton {
                objectName: sheet.keyPrefix + "-close"
                text: "\u2715"
                palette.buttonText: "white"
                Accessible.name: l10n.messages.commonClose
                onClicked: sheet.close()
            }
            Label {
                text: sheet.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 18
                font.bold: true
                Layout.fillWidth: true
            }
        }
        // Where the camera's picture goes.
        Rectangle {
            objectName: sheet.keyPrefix + "-viewfinder"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "black"
            border.width: 2
            border.color: Theme.palette.primary
        }
    }
}
