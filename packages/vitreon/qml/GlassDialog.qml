// The kit's alert and confirmation dialog: optional icon and title, content,
// and actions (GlassDialogAction), the harmless one first and the destroying
// one last. Liquid look: a column on modal glass with the actions in their
// order at the end of a bar, stacked in that order when they do not fit.
// Frosted look: a solid rounded panel, content centred, a tinted icon badge,
// actions laid out side by side when two fit, else stacked with the primary
// on top. Opens with keyboard focus on the first action of a
// destructive dialog and on the last of any other, unless something inside
// took focus already.
import QtQuick
import QtQuick.Controls
import Vitreon

FocusScope {
    id: dialog

    property string icon: ""          // image source
    property string iconGlyph: ""     // or a text glyph
    property string title: ""
    property string text: ""
    // Extra content below the text (Items).
    default property alias extraContent: extra.data
    property list<Item> actions
    property bool destructive: false
    // The height the dialog may use (the window's, less margins).
    property real availableHeight: Window.window ? Window.window.height - 48 : 600

    readonly property bool liquid: Glass.liquid
    readonly property color tone: destructive ? Glass.theme.danger : Glass.theme.accent
    readonly property int defaultIndex: destructive ? 0 : actions.length - 1
    readonly property bool hasIcon: icon !== "" || iconGlyph !== ""

    objectName: "glass-dialog"
    Accessible.role: Accessible.Dialog
    Accessible.name: title

    implicitWidth: liquid ? Math.max(280, liquidColumn.implicitWidth) : frostedPanel.implicitWidth
    implicitHeight: liquid ? liquidColumn.implicitHeight : frostedPanel.implicitHeight

    function themeActions() {
        for (let i = 0; i < actions.length; ++i) {
            const a = actions[i]
            a.frostedLook = !liquid
            a.primaryAction = i === actions.length - 1
            a.destructiveDialog = destructive
            a.pressHook = Glass.theme.pressHook
            a.parent = liquid ? liquidActions : frostedActions
        }
        extra.parent = liquid ? liquidExtraHolder : contentColumn
    }
    function focusDefault() {
        if (Window.activeFocusItem && dialog.isAncestorOf(Window.activeFocusItem)) return
        if (actions.length === 0) return
        actions[Math.max(0, defaultIndex)].forceActiveFocus(Qt.TabFocusReason)
    }
    function isAncestorOf(item) {
        for (let p = item; p; p = p.parent) if (p === dialog) return true
        return false
    }
    onLiquidChanged: themeActions()
    onActionsChanged: { themeActions(); Qt.callLater(focusDefault) }
    Component.onCompleted: { themeActions(); Qt.callLater(focusDefault) }

    // --- liquid ---
    GlassModalSurface {
        anchors.fill: parent
        visible: dialog.liquid
        radius: 34

        Column {
            id: liquidColumn
            width: parent.width
            Item { width: 1; height: dialog.hasIcon ? 20 : 0 }
            Item {
                visible: dialog.hasIcon
                width: parent.width
                height: liquidIcon.implicitHeight
                Text {
                    id: liquidIcon
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: dialog.iconGlyph
                    textFormat: Text.PlainText
                    color: Glass.theme.textPrimary
                    font.pixelSize: 24
                }
            }
            Text {
                visible: dialog.title !== ""
                width: parent.width
                topPadding: dialog.hasIcon ? 12 : 20
                bottomPadding: 12
                leftPadding: 20
                rightPadding: 20
                text: dialog.title
                textFormat: Text.PlainText
                color: Glass.theme.textPrimary
                font.family: Glass.theme.displayFontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                horizontalAlignment: dialog.hasIcon ? Text.AlignHCenter : Text.AlignLeft
            }
            Text {
                width: parent.width
                visible: dialog.text !== ""
                topPadding: dialog.title === "" ? 20 : 0
                bottomPadding: dialog.actions.length === 0 ? 12 : 7
                leftPadding: 20
                rightPadding: 20
                text: dialog.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Qt.rgba(Glass.theme.textPrimary.r, Glass.theme.textPrimary.g, Glass.theme.textPrimary.b, 0.65)
            }
            Item {
                id: liquidExtraHolder
                x: 20
                width: parent.width - 40
                height: dialog.liquid ? extra.childrenRect.height : 0
            }
            Item {
                width: parent.width - 40
                x: 20
                height: liquidActions.implicitHeight + 15
                visible: dialog.actions.length > 0
                LiquidDialogActions {
                    id: liquidActions
                    width: parent.width
                    availableWidth: width
                    rightToLeft: Qt.application.layoutDirection === Qt.RightToLeft
                }
            }
        }
    }

    // --- frosted ---
    Rectangle {
        id: frostedPanel
        visible: !dialog.liquid
        anchors.fill: dialog.liquid ? undefined : parent
        implicitWidth: body.implicitWidth + 20
        implicitHeight: Math.min(body.implicitHeight + 34, dialog.availableHeight)
        radius: Glass.theme.dialogRadius
        color: Glass.theme.surfaceHigh
        border.width: 1
        border.color: Glass.theme.hairline

        Flickable {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 24
            anchors.bottomMargin: 10
            contentWidth: body.width
            contentHeight: body.height
            clip: true
            interactive: contentHeight > height

            FrostedDialogBody {
                id: body
                width: implicitWidth
                height: implicitHeight
                scrolling: (dialog.hasIcon ? 1 : 0) + (dialog.title !== "" ? 1 : 0)
                minWidth: 320
                maxWidth: 540
                availableWidth: dialog.Window.window ? dialog.Window.window.width - 68 : 540
                viewportHeight: dialog.availableHeight - 34

                Item {
                    visible: dialog.hasIcon
                    implicitWidth: 44
                    implicitHeight: 58
                    Rectangle {
                        objectName: "glass-dialog-icon-badge"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 44
                        height: 44
                        radius: 22
                        color: Qt.rgba(dialog.tone.r, dialog.tone.g, dialog.tone.b, 0.16)
                        Text {
                            anchors.centerIn: parent
                            text: dialog.iconGlyph
                            textFormat: Text.PlainText
                            color: dialog.tone
                            font.pixelSize: 22
                        }
                    }
                }
                Text {
                    visible: dialog.title !== ""
                    leftPadding: 14
                    rightPadding: 14
                    text: dialog.title
                    textFormat: Text.PlainText
                    color: Glass.theme.textPrimary
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    function heightForWidth(w) { return implicitHeight }
                }
                Flickable {
                    id: contentScroll
                    // The text's natural width (its padding included), not
                    // its wrapped one: the wrapped width follows the width
                    // this sets, and a new text would size it in a loop.
                    implicitWidth: Math.min(contentText.implicitWidth, 512 + 28)
                    implicitHeight: contentColumn.implicitHeight
                    contentHeight: contentColumn.implicitHeight
                    clip: true
                    interactive: contentHeight > height
                    Column {
                        id: contentColumn
                        width: contentScroll.width
                        topPadding: dialog.title !== "" ? 8 : 0
                        Text {
                            id: contentText
                            visible: dialog.text !== ""
                            width: parent.width
                            leftPadding: 14
                            rightPadding: 14
                            text: dialog.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pointSize: 13.5 * 0.75  // 13.5 px at 96 dpi
                            lineHeight: 1.4
                            color: Glass.theme.textSecondary
                        }
                        Item {
                            id: extra
                            x: dialog.liquid ? 0 : 14
                            width: parent ? parent.width - (dialog.liquid ? 0 : 28) : 0
                            height: childrenRect.height
                        }
                    }
                }
                Item {
                    visible: dialog.actions.length > 0
                    implicitWidth: frostedActions.implicitWidth
                    implicitHeight: frostedActions.implicitHeight + 20
                    FrostedDialogActions {
                        id: frostedActions
                        y: 20
                        width: parent.width
                        availableWidth: parent.width
                        rowMinWidth: 400
                        rightToLeft: Qt.application.layoutDirection === Qt.RightToLeft
                    }
                }
            }
        }
    }
}
