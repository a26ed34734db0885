import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tavro.Compatibility
import Tavro.Settings.Update
import Tavro.Status
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"

// The shell's strip when this player and the active own server do not suit
// each other: what is wrong, "Details", an update button when the player is
// behind, a close button for the recommendations. Takes no height while
// there is nothing to say.
Rectangle {
    id: banner

    property var model: live
    property string location: parent && parent.location !== undefined ? parent.location : "/"
    readonly property color tone: model.color

    objectName: "compatibility-banner"
    visible: model.shown
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    height: implicitHeight
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)

    CompatibilityBannerModel { id: live }
    // The update button starts an available update as the update card does.
    UpdateStarter { id: starter; visible: false }
    Connections {
        target: banner.model
        ignoreUnknownSignals: true
        function onStartUpdateRequested() { starter.start() }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Qt.rgba(banner.tone.r, banner.tone.g, banner.tone.b, 0.3)
    }

    Row {
        id: row
        x: 16
        width: banner.width - 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Glyph { width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter; name: "system-update"; color: banner.tone }
        Item { width: 10; height: 1 }
        Text {
            objectName: "compatibility-banner-message"
            width: row.width - 28 - actions.width
            anchors.verticalCenter: parent.verticalCenter
            text: banner.model.message
            textFormat: Text.PlainText
            color: banner.tone
            font.pixelSize: 13
            font.weight: Font.Medium
            wrapMode: Text.Wrap
        }
        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            Item { width: 12; height: 1 }
            BannerButton {
                objectName: "compatibility-banner-details"
                text: l10n.messages.commonDetails
                color: banner.tone
                onClicked: dialog.open()
            }
            Item { width: 8; height: 1; visible: banner.model.canUpdate }
            BannerButton {
                objectName: "compatibility-banner-update"
                visible: banner.model.canUpdate
                text: l10n.messages.compatUpdate
                color: banner.tone
                onClicked: banner.model.update()
            }
            Item { width: 4; height: 1; visible: banner.model.canDismiss }
            AbstractButton {
                objectName: "compatibility-banner-dismiss"
                visible: banner.model.canDismiss
                anchors.verticalCenter: parent.verticalCenter
                width: 28; height: 28
                focusPolicy: Qt.StrongFocus
                ToolTip.visible: hovered
                ToolTip.text: l10n.messages.commonDismiss
                Accessible.name: l10n.messages.commonDismiss
                contentItem: Glyph { name: "close"; color: banner.tone; width: 16; height: 16 }
                background: Rectangle { radius: 14; color: parent.visualFocus ? Qt.rgba(1, 1, 1, 0.15) : "transparent" }
                onClicked: banner.model.dismiss()
            }
        }
    }

    // The version dialog; a tap outside closes it.
    T.Popup {
        id: dialog
        objectName: "compatibility-dialog"
        parent: T.Overlay.overlay
        modal: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        anchors.centerIn: parent
        // As wide as the dialog's panel asks (its content fills that width),
        // within the window.
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        width: Math.min(Math.max(implicitWidth, 320), (parent ? parent.width : 480) - 48, 440)
        implicitHeight: implicitContentHeight
        contentItem: GlassDialog {
            title: l10n.messages.compatDetailsTitle
            Column {
                width: parent.width
                spacing: 16
                Text {
                    objectName: "compatibility-dialog-explanation"
                    width: parent.width
                    text: banner.model.explanation
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.palette.textPrimary
                    font: Theme.text.bodyMedium.font
                }
                Rectangle {
                    width: parent.width
                    height: rows.implicitHeight + 24
                    radius: 8
                    color: Theme.palette.surfaceHighest
                    border.width: 1
                    border.color: Theme.palette.border
                    Column {
                        id: rows
                        x: 12; y: 12
                        width: parent.width - 24
                        Repeater {
                            model: banner.model.versionRows
                            delegate: Item {
                                required property var modelData
                                objectName: "compatibility-row-" + index
                                required property int index
                                width: rows.width
                                height: Math.max(label.implicitHeight, value.implicitHeight) + 8
                                Text {
                                    id: label
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    color: Theme.palette.textSecondary
                                    font: Theme.text.bodySmall.font
                                }
                                Text {
                                    id: value
                                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                    text: modelData.value
                                    textFormat: Text.PlainText
                                    color: modelData.highlight ? "#E8722C" : Theme.palette.textPrimary
                                    font.pixelSize: Theme.text.bodySmall.font.pixelSize
                                    font.weight: modelData.highlight ? Font.Bold : Font.DemiBold
                                }
                            }
                        }
                    }
                }
            }
            actions: [
                GlassDialogAction {
                    objectName: "compatibility-dialog-close"
                    text: l10n.messages.commonClose
                    onClicked: dialog.close()
                }
            ]
        }
    }
}
