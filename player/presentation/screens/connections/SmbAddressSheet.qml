import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro.Connections
import Tavro.Theme

// A new address for an SMB account: typed, or one of the file servers found
// on this network. A dialog 420 wide on windows from 600 wide, a bottom
// sheet on narrower ones; it closes itself once the address is saved.
T.Popup {
    id: sheet
    objectName: "smb-address-popup"
    property string accountId
    property SmbAddressSheetModel model: SmbAddressSheetModel { accountId: sheet.accountId }

    readonly property real overlayWidth: T.Overlay.overlay ? T.Overlay.overlay.width : 600
    readonly property real overlayHeight: T.Overlay.overlay ? T.Overlay.overlay.height : 600
    readonly property bool asDialog: overlayWidth >= 600

    modal: true
    focus: true
    closePolicy: sheet.model.busy ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)
    width: asDialog ? Math.min(420, overlayWidth - 32) : overlayWidth
    height: Math.min(implicitContentHeight + topPadding + bottomPadding, overlayHeight - (asDialog ? 48 : 24))
    // x and y are the opener's coordinates: placed by where the overlay is.
    readonly property point overlayOrigin: parent && T.Overlay.overlay ? parent.mapFromItem(T.Overlay.overlay, 0, 0)
                                                                       : Qt.point(0, 0)
    x: overlayOrigin.x + (overlayWidth - width) / 2
    y: overlayOrigin.y + (asDialog ? (overlayHeight - height) / 2 : overlayHeight - height)
    padding: 20
    T.Overlay.modal: Rectangle { color: "#80000000" }
    background: Rectangle {
        objectName: sheet.asDialog ? "smb-address-dialog-form" : "smb-address-sheet-form"
        color: Theme.palette.surfaceLow
        radius: 16
        border.color: Theme.roles.hairline
    }

    Connections {
        target: sheet.model
        function onCloseRequested() { sheet.close() }
    }

    contentItem: Flickable {
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            objectName: "smb-address-sheet"
            width: parent.width
            spacing: 12

            Label {
                text: l10n.messages.filesChangeAddress
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
            }
            Label {
                text: l10n.messages.filesChangeAddressHostLabel
                color: Theme.palette.textSecondary
                Layout.fillWidth: true
            }
            TextField {
                id: hostField
                objectName: "smb-address-host"
                text: sheet.model.hostText
                enabled: !sheet.model.busy
                focus: true
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                Accessible.name: l10n.messages.filesChangeAddressHostLabel
                Layout.fillWidth: true
                onTextEdited: sheet.model.hostText = text
                onAccepted: sheet.model.save()
            }
            Label {
                text: l10n.messages.filesSmbPortLabel
                color: Theme.palette.textSecondary
                Layout.fillWidth: true
            }
            TextField {
                objectName: "smb-address-port"
                text: sheet.model.portText
                placeholderText: "445"
                enabled: !sheet.model.busy
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
                Accessible.name: l10n.messages.filesSmbPortLabel
                Layout.fillWidth: true
                onTextEdited: sheet.model.portText = text
                onAccepted: sheet.model.save()
            }
            Label {
                visible: sheet.model.servers.length > 0
                text: l10n.messages.filesSmbServersHeading
                font.weight: Font.DemiBold
                Layout.fillWidth: true
            }
            Repeater {
                model: sheet.model.servers
                delegate: ItemDelegate {
                    id: serverRow
                    required property var modelData
                    required property int index
                    objectName: "smb-address-server-" + serverRow.modelData.name
                    enabled: !sheet.model.busy
                    highlighted: serverRow.modelData.picked
                    Layout.fillWidth: true
                    contentItem: RowLayout {
                        spacing: 12
                        HubIcon { name: "computer"; size: 20; color: Theme.palette.textSecondary }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label { text: serverRow.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label {
                                text: serverRow.modelData.host
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.palette.textSecondary
                                Layout.fillWidth: true
                            }
                        }
                    }
                    onClicked: sheet.model.pick(serverRow.index)
                }
            }
            Label {
                objectName: "smb-address-error"
                visible: text.length > 0
                text: sheet.model.problemText
                textFormat: Text.PlainText
                color: Theme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Button {
                objectName: "smb-address-save"
                highlighted: true
                enabled: !sheet.model.busy
                text: sheet.model.busy ? "" : l10n.messages.filesChangeAddressSave
                Layout.alignment: Qt.AlignRight
                Layout.preferredWidth: Math.max(implicitWidth, 96)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: sheet.model.busy
                    running: visible
                }
                onClicked: sheet.model.save()
            }
        }
    }
}
