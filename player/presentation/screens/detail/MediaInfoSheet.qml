import QtQuick
import QtQuick.Controls
import Tavro.Detail
import Tavro.Theme

// The technical facts of an item's files: a side panel on a desktop-wide
// window, a bottom sheet otherwise. The version chips choose the file; its
// block, then its video, audio and subtitle sections.
Popup {
    id: sheet

    property alias sourceId: info.sourceId
    property alias kind: info.kind
    property alias itemId: info.itemId
    property MediaInfoModel model: MediaInfoModel { id: info }
    readonly property real windowWidth: parent ? (parent.Window.window ? parent.Window.window.width : parent.width) : 0
    readonly property real windowHeight: parent ? (parent.Window.window ? parent.Window.window.height : parent.height) : 0
    readonly property bool side: windowWidth >= 900

    objectName: side ? "media-info-side" : "media-info-bottom"
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    onClosed: sheet.destroy()
    width: side ? Math.max(420, Math.min(520, windowWidth * 0.4)) : windowWidth
    height: side ? windowHeight : Math.min(windowHeight * 0.78, column.implicitHeight + 24)
    x: side ? windowWidth - width : 0
    y: side ? 0 : windowHeight - height

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, sheet.side ? 0.26 : 0.54) }
    enter: Transition {
        NumberAnimation { property: sheet.side ? "x" : "y"; from: sheet.side ? sheet.windowWidth : sheet.windowHeight; duration: 220; easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        color: Theme.palette.surface
        radius: sheet.side ? 0 : 16
        Rectangle { visible: sheet.side; width: 1; height: parent.height; color: Theme.palette.border }
    }

    contentItem: Column {
        id: column
        spacing: 0

        Rectangle {
            visible: !sheet.side
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: Theme.palette.border
        }
        Item { width: 1; height: sheet.side ? 12 : 4 }
        Item {
            width: parent.width; height: 48
            Label {
                anchors { left: parent.left; leftMargin: 18; verticalCenter: parent.verticalCenter }
                text: l10n.messages.mediaInfoTitle
                color: Theme.palette.textPrimary
                font.pixelSize: 16; font.weight: Font.DemiBold
            }
            ToolButton {
                objectName: "media-info-close"
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                text: "\u2715"
                ToolTip.text: l10n.messages.commonClose
                onClicked: sheet.close()
            }
        }

        Item {
            visible: info.state === "loading"
            width: parent.width; height: 96
            BusyIndicator { anchors.centerIn: parent; running: parent.visible }
        }
        Column {
            objectName: "media-info-error"
            visible: info.state === "error"
            width: parent.width
            padding: 24
            spacing: 12
            Label {
                width: parent.width - 48
                wrapMode: Text.Wrap
                text: info.errorText
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
            }
            Button { objectName: "media-info-retry"; text: l10n.messages.commonRetry; flat: true; onClicked: info.retry() }
        }

        Flickable {
            visible: info.state === "content"
            width: parent.width
            height: sheet.side ? sheet.height - 64 : Math.min(body.height, sheet.windowHeight * 0.78 - 64)
            contentHeight: body.height
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: body
                width: parent.width
                spacing: 0

                Label {
                    objectName: "media-info-no-files"
                    visible: info.fileCount === 0
                    padding: 24
                    text: l10n.messages.mediaInfoNoFiles
                    color: Theme.palette.textSecondary
                }
                Flow {
                    objectName: "media-info-versions"
                    visible: info.versions.length > 0
                    x: 18; width: parent.width - 36
                    spacing: 6
                    bottomPadding: 8
                    Repeater {
                        model: info.versions
                        Rectangle {
                            required property var modelData
                            required property int index
                            objectName: modelData.key
                            width: versionText.implicitWidth + 20; height: 30; radius: 15
                            color: modelData.selected ? Theme.palette.primary : Theme.palette.surfaceHigh
                            Label {
                                id: versionText
                                anchors.centerIn: parent
                                text: parent.modelData.label
                                textFormat: Text.PlainText
                                color: parent.modelData.selected ? Theme.palette.onPrimary : Theme.palette.textPrimary
                                font.weight: parent.modelData.selected ? Font.Bold : Font.Normal
                            }
                            MouseArea { anchors.fill: parent; onClicked: info.selected = parent.index }
                        }
                    }
                }

                Repeater {
                    model: info.sections
                    Column {
                        id: sectionColumn
                        required property var modelData
                        width: body.width
                        Item {
                            objectName: sectionColumn.modelData.key
                            width: parent.width; height: 30
                            Label {
                                anchors { left: parent.left; leftMargin: 18; bottom: parent.bottom; bottomMargin: 8 }
                                text: sectionColumn.modelData.header
                                textFormat: Text.PlainText
                                color: Theme.palette.textSecondary
                                font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.6
                            }
                        }
                        // The file block under the file header.
                        Column {
                            visible: sectionColumn.modelData.id === "file"
                            x: 18; width: parent.width - 36
                            bottomPadding: 8
                            Label { objectName: "media-info-file-name"; width: parent.width; wrapMode: Text.WrapAnywhere; text: info.file.name || ""; textFormat: Text.PlainText; color: Theme.palette.textPrimary; font.family: "monospace"; font.pixelSize: 13 }
                            Label { width: parent.width; wrapMode: Text.WrapAnywhere; visible: text.length > 0; text: info.file.folder || ""; textFormat: Text.PlainText; color: Theme.palette.textSecondary; font.family: "monospace"; font.pixelSize: 12 }
                            Label { objectName: "media-info-file-line"; width: parent.width; wrapMode: Text.Wrap; text: info.file.line || ""; textFormat: Text.PlainText; color: Theme.palette.textSecondary; font.family: "monospace"; font.pixelSize: 12 }
                        }
                        Repeater {
                            model: sectionColumn.modelData.items
                            Loader {
                                required property var modelData
                                x: 18; width: sectionColumn.width - 36
                                sourceComponent: modelData.type === "video" ? videoTile : streamRow
                                property var entry: modelData
                            }
                        }
                    }
                }
                Label {
                    objectName: "media-info-pending"
                    visible: info.streamsPending
                    x: 18; width: parent.width - 36
                    topPadding: 8
                    wrapMode: Text.Wrap
                    text: l10n.messages.mediaInfoStreamsPending
                    color: Theme.palette.textSecondary
                    font.pixelSize: 12
                }
                Item { width: 1; height: 24 }
            }
        }
    }

    Component {
        id: videoTile
        Column {
            objectName: entry.key
            bottomPadding: 8
            spacing: 2
            Flow {
                width: parent.width
                spacing: 6
                Label { visible: entry.index.length > 0; text: "#" + entry.index; textFormat: Text.PlainText; color: Theme.palette.textSecondary; font.pixelSize: 11 }
                Label { text: entry.codec; textFormat: Text.PlainText; color: Theme.palette.textPrimary; font.pixelSize: 13; font.weight: Font.DemiBold }
                Repeater {
                    model: entry.flags
                    Label { required property string modelData; text: modelData; textFormat: Text.PlainText; color: Theme.palette.primary; font.pixelSize: 11 }
                }
            }
            Repeater {
                model: entry.lines
                Label { required property string modelData; width: parent.width; text: modelData; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textSecondary; font.family: "monospace"; font.pixelSize: 11 }
            }
        }
    }
    Component {
        id: streamRow
        Column {
            objectName: entry.key
            bottomPadding: 6
            Row {
                width: parent.width
                Label { width: 22; horizontalAlignment: Text.AlignRight; text: entry.index; textFormat: Text.PlainText; color: Theme.palette.textSecondary; font.family: "monospace"; font.pixelSize: 11 }
                Item { width: 8; height: 1 }
                Label { width: 66; text: entry.codec; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textPrimary; font.family: "monospace"; font.pixelSize: 11; font.weight: Font.DemiBold }
                Label { width: 88; text: entry.language; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textPrimary; font.family: "monospace"; font.pixelSize: 11 }
                Label { width: parent.width - 22 - 8 - 66 - 88 - flagsText.width; text: entry.detail; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textSecondary; font.family: "monospace"; font.pixelSize: 11 }
                Label { id: flagsText; text: entry.flags; textFormat: Text.PlainText; color: Theme.palette.primary; font.family: "monospace"; font.pixelSize: 11 }
            }
            Label {
                visible: entry.extras.length > 0
                leftPadding: 104
                width: parent.width
                text: entry.extras
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.palette.textSecondary
                font.family: "monospace"; font.pixelSize: 11
            }
        }
    }
}
