import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings.Devices
import Tavro.Sources
import Tavro.Theme

// One own-server account: where its server is, what it runs, this device's
// registration, the server's devices, and removing it from this device. The
// page around it (a screen of its own, or a settings pane) shows the title
// and leaves when the account is removed.
Item {
    id: body
    property TavroInstanceViewModel model
    property real sidePadding: 16
    property real topPadding: 16
    property real bottomPadding: 16
    readonly property color errorRed: "#F04D4D"

    Label {
        objectName: "tavro-instance-missing"
        anchors.centerIn: parent
        visible: body.model.missing
        text: l10n.messages.sourcesInstanceMissing
        color: Theme.palette.textSecondary
    }

    Flickable {
        anchors.fill: parent
        visible: !body.model.missing
        contentWidth: width
        contentHeight: sections.implicitHeight + body.topPadding + body.bottomPadding
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            width: Math.min(660, parent.width - 2 * body.sidePadding)
            x: (parent.width - width) / 2
            y: body.topPadding
            spacing: 18

            Section {
                objectName: "tavro-instance-server"
                title: l10n.messages.commonServer
                Row_ {
                    title: body.model.title
                    subtitle: body.model.addressText
                    subtitleName: "tavro-instance-address"
                }
                Row_ {
                    objectName: "tavro-instance-version"
                    title: body.model.versionText
                    subtitle: body.model.verdictText
                    subtitleName: "tavro-instance-verdict"
                }
            }
            Section {
                objectName: "tavro-instance-registration"
                title: l10n.messages.sourcesInstanceThisDevice
                Row_ { title: body.model.registrationText }
                Row_ {
                    objectName: "tavro-instance-registration-retry"
                    visible: body.model.registrationFailed
                    title: l10n.messages.settingsRetryRegistrationTitle
                    subtitle: l10n.messages.settingsRetryRegistrationSubtitle
                    onTapped: body.model.retryRegistration()
                }
            }
            DevicesSection {
                Layout.fillWidth: true
                sourceId: body.model.sourceId
            }
            Section {
                title: l10n.messages.commonRemove
                Row_ {
                    objectName: "tavro-instance-remove"
                    title: l10n.messages.sourcesInstanceRemoveRow
                    subtitle: l10n.messages.sourcesInstanceRemoveRowSubtitle
                    destructive: true
                    onTapped: body.model.remove(body)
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
            textFormat: Text.PlainText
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
                textFormat: Text.PlainText
                color: row.destructive ? body.errorRed : Theme.palette.textPrimary
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                objectName: row.subtitleName
                visible: text.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
                font.pixelSize: 12
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
    }
}
