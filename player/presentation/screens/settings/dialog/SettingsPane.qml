import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Foundation
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"

// The frame of a page in a settings pane: a header with Back (when the
// pane's navigator has a page under this one) and Close, the title and
// description when given, then the body. It paints no background.
FocusScope {
    id: pane
    property string title
    property string description
    // Padding of the body, as every page of the dialog has it.
    readonly property real bodyLeft: 40
    readonly property real bodyTop: 4
    readonly property real bodyRight: 40
    readonly property real bodyBottom: 24
    default property alias body: holder.data

    readonly property var navigator: InheritedScope.inherited.navigator
    readonly property var dialogState: InheritedScope.inherited.settingsDialog
    readonly property bool canGoBack: navigator ? navigator.pageList.length > 1 : false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            spacing: 0
            Item { Layout.preferredWidth: 8 }
            ToolButton {
                objectName: "settings-dialog-back"
                visible: pane.canGoBack
                implicitWidth: 36
                implicitHeight: 36
                Accessible.name: l10n.messages.commonBack
                ToolTip.text: l10n.messages.commonBack
                ToolTip.visible: hovered
                onClicked: pane.navigator.pop()
                contentItem: Item {
                    Glyph { anchors.centerIn: parent; width: 20; height: 20; name: "arrow-back"; color: Theme.palette.textPrimary }
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "settings-dialog-close"
                implicitWidth: 30
                implicitHeight: 30
                Accessible.name: l10n.messages.commonClose
                ToolTip.text: l10n.messages.commonClose
                ToolTip.visible: hovered
                onClicked: if (pane.dialogState) pane.dialogState.close()
                background: Rectangle {
                    radius: 15
                    color: Theme.palette.surfaceHigh
                    border.width: parent.visualFocus ? 2 : 0
                    border.color: Theme.palette.primary
                }
                contentItem: Item {
                    Glyph { anchors.centerIn: parent; width: 15; height: 15; name: "close"; color: Theme.palette.textSecondary }
                }
            }
            Item { Layout.preferredWidth: 16 }
        }

        ColumnLayout {
            visible: pane.title !== ""
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.bottomMargin: 16
            Layout.maximumWidth: 600
            spacing: 4
            Label {
                objectName: "settings-pane-title"
                Layout.fillWidth: true
                text: pane.title
                textFormat: Text.PlainText
                font.pixelSize: 26
                font.bold: true
                font.letterSpacing: -0.4
                color: Theme.palette.textPrimary
                // A long title takes a second line rather than being cut off.
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Label {
                visible: pane.description !== ""
                Layout.fillWidth: true
                text: pane.description
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.palette.textSecondary
                wrapMode: Text.Wrap
            }
        }

        Item {
            id: holder
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The body's glass (its cards) lies over the dialog's opaque
            // ground, which blurs to itself: it reads no backdrop, so the
            // page behind the dialog never shows through a card. Popups the
            // pane's navigator opens sit outside the body.
            Backdrop.source: null
        }
    }
}
