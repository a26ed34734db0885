import QtQuick
import QtQuick.Controls

// The application's menus inside the window, for desktops that draw no menu
// bar of their own: F10 opens them at the window's top-left corner. Built
// from the host's model (title, shortcut, enabled, separator, path, items).
Menu {
    id: root
    objectName: "hostMenus"
    property var menus: []
    signal chosen(var path)

    function openMenus() {
        if (!root.opened) root.popup(0, 0)
    }

    Component {
        id: itemComponent
        MenuItem {
            property var path: []
            property string keys: ""
            objectName: "hostMenuItem"
            contentItem: Row {
                spacing: 24
                leftPadding: 4
                Text {
                    text: parent.parent.text
                    color: parent.parent.enabled ? "#f2f2f7" : "#6e6e73"
                    font: parent.parent.font
                }
                Text {
                    text: parent.parent.keys
                    color: "#8e8e93"
                    font: parent.parent.font
                }
            }
            onTriggered: root.chosen(path)
        }
    }
    Component {
        id: separatorComponent
        MenuSeparator {}
    }
    Component {
        id: menuComponent
        Menu {}
    }

    function fill(menu, rows) {
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            if (row.separator) {
                menu.addItem(separatorComponent.createObject(menu.contentItem))
            } else if (row.items !== undefined) {
                const sub = menuComponent.createObject(menu, { title: row.title })
                fill(sub, row.items)
                menu.addMenu(sub)
            } else {
                menu.addItem(itemComponent.createObject(menu.contentItem, {
                    text: row.title, keys: row.shortcut, enabled: row.enabled, path: row.path }))
            }
        }
    }

    Component.onCompleted: fill(root, menus)
}
