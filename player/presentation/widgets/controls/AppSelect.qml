// A drop-down field. `items`: a list of {value, label, key}; `value` the
// current value. The menu opens below the field, at least as wide as it and
// at most max(field width, 280), with focus on the current entry; choosing
// another entry calls changedTo(value); the same entry, Escape or the back
// key close it without a choice.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tavro.Theme
import Vitreon

FocusScope {
    id: root

    property var items: []
    property var value
    property string semanticLabel: ""
    property bool reducedMotion: Motion.reduced
    signal changedTo(var value)

    readonly property int selectedIndex: {
        for (let i = 0; i < items.length; ++i) if (items[i].value === value) return i
        return -1
    }
    readonly property string selectedLabel: selectedIndex >= 0 ? items[selectedIndex].label : ""
    property bool menuOpen: false

    implicitWidth: field.implicitWidth
    implicitHeight: 48
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: semanticLabel
    Accessible.description: selectedLabel
    Accessible.onPressAction: openMenu()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
                || event.key === Qt.Key_Select) {
            event.accepted = true
            openMenu()
        }
    }

    function openMenu() {
        if (!enabled || menuOpen) return
        const copied = items.slice()
        menu.entries = copied
        menuOpen = true
        menu.chosen = -1
        menu.open()
    }

    PressScale {
        anchors.fill: parent
        pressEnabled: root.enabled
        reducedMotion: root.reducedMotion

        Rectangle {
            id: field
            objectName: "app-select-field"
            anchors.centerIn: parent
            implicitWidth: label.implicitWidth + 12 + 8 + 8 + 18
            width: implicitWidth
            height: 40
            radius: Theme.roles.controlRadius
            color: Theme.palette.surfaceLow
            border.width: 1
            border.color: Theme.roles.outline

            Text {
                id: label
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - 12 - 8 - 8 - 18)
                text: root.selectedLabel
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                maximumLineCount: 1
                elide: Text.ElideRight
                color: !root.enabled ? Qt.rgba(Theme.palette.textPrimary.r, Theme.palette.textPrimary.g, Theme.palette.textPrimary.b, 0.38)
                     : root.selectedIndex >= 0 ? Theme.palette.textPrimary : Theme.palette.textSecondary
                Accessible.ignored: true
            }
            Text {
                objectName: "app-select-chevron"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2195"
                font.pixelSize: 18
                color: Theme.palette.textSecondary
                opacity: root.enabled ? 1 : 0.38
                Accessible.ignored: true
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                visible: root.activeFocus && !root.menuOpen
                border.width: 1.5
                border.color: "white"
            }
            TapHandler { onTapped: { root.forceActiveFocus(); root.openMenu() } }
        }
    }

    Menu {
        id: menu
        objectName: "app-select-menu"
        // At least the field's width, at most the larger of it and 280; in
        // between, as wide as its widest entry (whose width does not follow
        // the menu's).
        width: Math.max(field.width, Math.min(280, implicitWidth))
        property var entries: []
        property int chosen: -1
        y: field.y + field.height + (root.height - field.height) / 2
        x: field.x
        onClosed: {
            root.menuOpen = false
            // The entry that had the focus is gone with the menu: focus goes
            // back to the field, unless a press outside gave it elsewhere,
            // so that Escape, Tab or Space reach the page again.
            const focused = root.Window.activeFocusItem
            if (!focused || focused === root.Window.contentItem) root.forceActiveFocus(Qt.PopupFocusReason)
            const index = chosen
            if (!root.enabled || index < 0 || index >= entries.length) return
            if (entries[index].value !== root.value) root.changedTo(entries[index].value)
        }
        onOpened: {
            const focusIndex = root.selectedIndex >= 0 ? root.selectedIndex : 0
            const item = menu.itemAt(focusIndex)
            if (item) item.forceActiveFocus(Qt.TabFocusReason)
        }

        Repeater {
            model: menu.entries
            delegate: MenuItem {
                required property var modelData
                required property int index
                objectName: modelData.key || ""
                implicitHeight: 48
                text: modelData.label
                Accessible.selected: index === root.selectedIndex
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape) {
                        event.accepted = true
                        menu.close()
                    }
                }
                onTriggered: menu.chosen = index
                // As wide as its label needs (the menu takes its width from
                // its widest entry); the label takes what the menu gives.
                contentItem: Item {
                    implicitWidth: entryLabel.implicitWidth + 12 + 18
                    implicitHeight: Math.max(entryLabel.implicitHeight, check.implicitHeight)
                    Text {
                        id: entryLabel
                        objectName: "app-select-entry-label"
                        width: parent.width - 12 - 18
                        text: modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 14
                        color: Theme.palette.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: check
                        objectName: index === root.selectedIndex ? "app-select-check" : ""
                        anchors.right: parent.right
                        width: 18
                        text: index === root.selectedIndex ? "\u2713" : ""
                        font.pixelSize: 18
                        color: Theme.palette.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
