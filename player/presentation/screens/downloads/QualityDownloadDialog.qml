import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tavro.Downloads
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"

// Asks which quality of an item to download: the options as they arrive
// (those ready on the server first), a lone original as one question, or
// why there is nothing to choose. Download takes the keyboard focus.
T.Popup {
    id: dialog
    objectName: "quality-download-dialog"

    property QualityDialogModel model
    property bool finished: false
    readonly property color danger: "#F04D4D"
    readonly property color success: "#12C68B"
    readonly property color warning: "#E8722C"

    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    width: Math.min(Math.max(implicitWidth, 360), T.Overlay.overlay ? T.Overlay.overlay.width - 48 : 460, 460)
    padding: 0
    background: null
    T.Overlay.modal: Rectangle { color: "#80000000" }
    onClosed: finished = true
    onOpened: {
        // The options may have come before the dialog.
        if (dialog.model && dialog.model.state === "options") Qt.callLater(() => { if (dialog.visible) dialog.model.selectInitial() })
        if (downloadAction.enabled) downloadAction.forceActiveFocus(Qt.TabFocusReason)
    }

    // The first choice is made once the options are drawn.
    Connections {
        target: dialog.model
        function onChanged() { if (dialog.model.state === "options") Qt.callLater(() => { if (dialog.visible) dialog.model.selectInitial() }) }
    }

    contentItem: GlassDialog {
        title: l10n.messages.downloadQualityTitle
        text: dialog.model ? dialog.model.subtitle : ""
        actions: [
            GlassDialogAction {
                objectName: "download-quality-cancel"
                flat: true
                text: l10n.messages.commonCancel
                enabled: !dialog.model || !dialog.model.starting
                onClicked: dialog.close()
            },
            GlassDialogAction {
                id: downloadAction
                objectName: "download-quality-download"
                highlighted: true
                text: dialog.model && dialog.model.starting ? "\u2026" : l10n.messages.commonDownload
                enabled: !!dialog.model && dialog.model.canDownload
                // Focus goes to Download as soon as it can take it.
                onEnabledChanged: if (enabled && !activeFocus) forceActiveFocus(Qt.TabFocusReason)
                onClicked: if (dialog.model.download()) dialog.close()
            }
        ]

        // As wide as the dialog's content area: a fixed width ran past its
        // right edge and cut the tiles off.
        Column {
            width: parent ? parent.width : 0
            spacing: 8

            // Loading.
            Row {
                visible: dialog.model && dialog.model.state === "loading"
                spacing: 10
                BusyIndicator { width: 24; height: 24; running: parent.visible }
                Label { anchors.verticalCenter: parent.verticalCenter; text: l10n.messages.downloadLoadingOptions; color: Theme.palette.textSecondary }
            }
            // Failed.
            Column {
                objectName: "download-quality-error"
                visible: dialog.model && dialog.model.state === "error"
                width: parent.width
                spacing: 4
                Label { text: "\u26A0  " + l10n.messages.downloadLoadFailed; textFormat: Text.PlainText; color: dialog.danger; font: Theme.text.titleSmall.font }
                Label {
                    width: parent.width
                    text: dialog.model ? dialog.model.errorText : ""
                    textFormat: Text.PlainText
                    maximumLineCount: 3; wrapMode: Text.Wrap; elide: Text.ElideRight
                    color: Theme.palette.textSecondary
                }
            }
            // Nothing offered.
            Label {
                visible: dialog.model && dialog.model.state === "empty"
                text: "\u26A0  " + l10n.messages.downloadNoOptions
                textFormat: Text.PlainText
                color: dialog.warning
            }
            // One original file.
            Label {
                objectName: "download-confirm-original"
                visible: dialog.model && dialog.model.state === "original"
                width: parent.width
                wrapMode: Text.Wrap
                text: dialog.model ? dialog.model.confirmText : ""
                textFormat: Text.PlainText
                color: Theme.palette.textPrimary
            }
            // The choices.
            Label {
                visible: dialog.model && dialog.model.state === "options"
                text: l10n.messages.downloadSelectQuality
                color: Theme.palette.textSecondary
                font: Theme.text.titleSmall.font
            }
            Repeater {
                model: dialog.model && dialog.model.state === "options" ? dialog.model.options : []
                delegate: Rectangle {
                    required property var modelData
                    objectName: "download-option-" + modelData.resolution
                    width: parent.width
                    height: 56
                    radius: 10
                    color: modelData.selected ? Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.18)
                                              : Theme.palette.surfaceHigh
                    border.width: modelData.selected ? 1 : 0
                    border.color: Theme.palette.primary
                    Row {
                        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                        spacing: 12
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.selected ? "\u25C9" : "\u25CB"
                            color: modelData.selected ? Theme.palette.primary : Theme.palette.textSecondary
                            font.pixelSize: 18
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Row {
                                spacing: 8
                                Label { text: modelData.name; textFormat: Text.PlainText; color: Theme.palette.textPrimary; font: Theme.text.bodyLarge.font }
                                Label {
                                    visible: modelData.badgeKind === "ready"
                                    text: modelData.badge
                                    textFormat: Text.PlainText
                                    color: dialog.success
                                    font: Theme.text.bodySmall.font
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            Row {
                                spacing: 8
                                Label { text: modelData.size; textFormat: Text.PlainText; color: Theme.palette.textSecondary; font: Theme.text.bodySmall.font }
                                Label {
                                    visible: modelData.badgeKind === "transcoding"
                                    text: modelData.badge
                                    textFormat: Text.PlainText
                                    color: dialog.warning
                                    font: Theme.text.bodySmall.font
                                }
                            }
                        }
                    }
                    Glyph {
                        visible: modelData.selected
                        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        width: 20; height: 20
                        name: "check"
                        color: Theme.palette.primary
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !dialog.model.starting
                        onClicked: dialog.model.select(modelData.resolution)
                    }
                }
            }
        }
    }
}
