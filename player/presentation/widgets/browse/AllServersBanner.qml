import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The banner of the "All servers" pages: which servers did not answer (with
// a retry and a close button) and, below it, which servers need signing in
// again. Each line shows only when it has a text.
Column {
    id: banner

    property string unavailableText: ""
    property string signInText: ""
    signal retry()
    signal dismiss()
    signal manageServers()

    spacing: 8
    height: visible ? implicitHeight : 0
    visible: unavailableText.length > 0 || signInText.length > 0

    Rectangle {
        objectName: "all-unavailable-banner"
        visible: banner.unavailableText.length > 0
        width: parent.width
        height: visible ? 48 : 0
        radius: 10
        color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.14)
        Label {
            anchors { left: parent.left; leftMargin: 14; right: bannerActions.left; verticalCenter: parent.verticalCenter }
            text: banner.unavailableText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.palette.textPrimary
        }
        Row {
            id: bannerActions
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            Button {
                objectName: "all-unavailable-retry"
                flat: true
                text: l10n.messages.commonRetry
                onClicked: banner.retry()
            }
            RoundButton {
                objectName: "all-unavailable-dismiss"
                flat: true
                ToolTip.visible: hovered
                ToolTip.text: l10n.messages.commonDismiss
                Accessible.name: l10n.messages.commonDismiss
                onClicked: banner.dismiss()
                Glyph { anchors.centerIn: parent; width: 16; height: 16; name: "close"; color: Theme.palette.textSecondary }
            }
        }
    }
    Row {
        objectName: "all-needs-sign-in"
        visible: banner.signInText.length > 0
        spacing: 10
        Glyph { anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; name: "pin"; color: Theme.error }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: banner.signInText
            textFormat: Text.PlainText
            color: Theme.palette.textPrimary
        }
        Button {
            flat: true
            text: l10n.messages.navManageServers
            onClicked: banner.manageServers()
        }
    }
}
