import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings.Devices
import Tavro.Sources
import Tavro.Theme
import Tavro.Toast

// The page of one own-server account ("/sources/manage/<sourceId>"): where
// its server is, what it runs, this device's registration, the server's
// devices, and removing it from this device.
Page {
    id: screen
    objectName: "tavro-instance-screen"
    property string sourceId
    property TavroInstanceViewModel model: TavroInstanceViewModel { sourceId: screen.sourceId }
    readonly property color errorRed: "#F04D4D"

    function leave() { screen.model.leave() }

    Connections {
        target: screen.model
        function onToastRequested(message, kind) { if (screen.Toaster.controller) screen.Toaster.show(message, kind) }
        function onRemoved() { screen.leave() }
    }

    background: Rectangle { color: Theme.palette.background }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "tavro-instance-back"
                text: "\u2039"
                font.pixelSize: 22
                onClicked: screen.leave()
            }
            Label {
                objectName: "tavro-instance-title"
                text: screen.model.title
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    Label {
        objectName: "tavro-instance-missing"
        anchors.centerIn: parent
        visible: screen.model.missing
        text: l10n.messages.sourcesInstanceMissing
        color: Theme.palette.textSecondary
    }

    Flickable {
        anchors.fill: parent
        visible: !screen.model.missing
        contentWidth: width
        contentHeight: sections.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            width: Math.min(660, parent.width - 32)
            x: (parent.width - width) / 2
            y: 16
            spacing: 18

            Section {
                objectName: "tavro-instance-server"
                title: l10n.messages.commonServer
                Row_ {
                    title: screen.model.title
                    subtitle: screen.model.addressText
                    subtitleName: "tavro-instance-address"
                }
                Row_ {
                    objectName: "tavro-instance-version"
                    title: screen.model.versionText
                    subtitle: screen.model.verdictText
                    subtitleName: "tavro-instance-verdict"
                }
            }
            Section {
                objectName: "tavro-instance-registration"
                title: l10n.messages.sourcesInstanceThisDevice
                Row_ { title: screen.model.registrationText }
                Row_ {
                    objectName: "tavro-instance-registration-retry"
                    visible: screen.model.registrationFailed
                    title: l10n.messages.settingsRetryRegistrationTitle
                    subtitle: l10n.messages.settingsRetryRegistrationSubtitle
                    onTapped: screen.model.retryRegistration()
                }
            }
            DevicesSection {
                Layout.fillWidth: true
                sourceId: screen.model.sourceId
            }
            Section {
                title: l10n.messages.commonRemove
                Row_ {
                    objectName: "tavro-instance-remove"
                    title: l10n.messages.sourcesInstanceRemoveRow
                    subtitle: l10n.messages.sourcesInstanceRemoveRowSubtitle
                    destructive: true
                    onTapped: screen.model.remove(screen)
                }
            }
        }
    }

    // A titled group of rows.
    component Section: ColumnLayout {
        property alias title: heading.text
        default property alias rows: body.data
        Layout.fillWidth: true
        spacing: 6
        Label {
            id: heading
            font.pixelSize: 13
            font.bold: true
            color: Theme.palette.textSecondary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: body.implicitHeight + 8
            radius: 12
            color: Theme.palette.surface
            ColumnLayout {
                id: body
                x: 12; y: 4
                width: parent.width - 24
                spacing: 0
            }
        }
    }
    // One row: a title, an optional subtitle, tappable when it has an action.
    component Row_: ItemDelegate {
        id: row
        property string title
        property string subtitle
        property string subtitleName
        property bool destructive: false
        signal tapped()
        Layout.fillWidth: true
        onClicked: tapped()
        contentItem: ColumnLayout {
            spacing: 2
            Label {
                text: row.title
                color: row.destructive ? screen.errorRed : Theme.palette.textPrimary
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                objectName: row.subtitleName
                visible: text.length > 0
                text: row.subtitle
                color: Theme.palette.textSecondary
                font.pixelSize: 12
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
    }
}
