import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings.Devices
import Tavro.Theme
import Tavro.Toast
import "qrc:/tavro/video_controls"

// The devices registered with the account on one own server: a header with
// a refresh button, then the progress indicator, the failure, "No devices"
// or one card per device. Revoking asks first and tells the outcome.
ColumnLayout {
    id: section
    objectName: "tavro-instance-devices"
    property string sourceId
    property DevicesSectionModel model: DevicesSectionModel { sourceId: section.sourceId }
    readonly property color errorRed: "#F04D4D"
    spacing: 12

    Connections {
        target: section.model
        function onToastRequested(message, kind) { if (section.Toaster.controller) section.Toaster.show(message, kind) }
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: l10n.messages.settingsDevicesTitle
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.palette.textPrimary
        }
        ToolButton {
            objectName: "devices-refresh"
            implicitWidth: 36
            implicitHeight: 36
            ToolTip.text: l10n.messages.commonRefresh
            ToolTip.visible: hovered
            Accessible.name: l10n.messages.commonRefresh
            onClicked: section.model.refresh()
            contentItem: Item {
                Glyph { anchors.centerIn: parent; width: 20; height: 20; name: "refresh"; color: Theme.palette.textSecondary }
            }
        }
    }

    Item {
        objectName: "devices-loading"
        visible: section.model.state === "loading"
        Layout.fillWidth: true
        implicitHeight: visible ? busy.implicitHeight + 48 : 0
        BusyIndicator { id: busy; anchors.centerIn: parent; running: parent.visible }
    }

    Notice {
        objectName: "devices-error"
        visible: section.model.state === "error"
        glyph: "error"
        tint: section.errorRed
        glyphSize: 48
        title: l10n.messages.settingsDevicesLoadFailed
        body: section.model.errorText
    }

    Notice {
        objectName: "devices-empty"
        visible: section.model.state === "list" && section.model.devices.length === 0
        glyph: "devices"
        tint: Theme.palette.primary
        glyphSize: 56
        title: l10n.messages.settingsDevicesEmptyTitle
        body: l10n.messages.settingsDevicesEmptyBody
    }

    Repeater {
        model: section.model.state === "list" ? section.model.devices : []
        delegate: DeviceCard {
            required property var modelData
            Layout.fillWidth: true
            device: modelData
            errorColor: section.errorRed
            onRevoke: section.model.revoke(modelData.id, section)
        }
    }

    // Extra height, where the section is given more than it needs, stays below.
    Item { Layout.fillHeight: true }

    // An icon in a tinted circle over a bold title and a muted text.
    component Notice: ColumnLayout {
        id: notice
        property string glyph
        property color tint
        property int glyphSize
        property string title
        property string body
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 8
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: notice.glyphSize + 32
            implicitHeight: implicitWidth
            radius: width / 2
            color: Qt.rgba(notice.tint.r, notice.tint.g, notice.tint.b, 0.10)
            Glyph { anchors.centerIn: parent; width: notice.glyphSize; height: notice.glyphSize; name: notice.glyph; color: notice.tint }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: notice.title
            textFormat: Text.PlainText
            font.bold: true
            color: Theme.palette.textPrimary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: notice.body
            color: Theme.palette.textSecondary
        }
    }
}
