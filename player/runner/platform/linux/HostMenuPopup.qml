import QtQuick
import QtQml.Models
import QtQuick.Controls

// The application's menus inside the window, for desktops that draw no menu
// bar of their own: F10 opens them at the window's top-left corner. Built
// from the host's model (title, shortcut, enabled, separator, path, items);
// every menu and item is made by the Instantiators below, which own them.
// Made for each opening and gone once closed, so none is left for the
// window's tear-down.
Menu {
    id: root
    objectName: "hostMenus"
    property var menus: []
    signal chosen(var path)

    function openMenus() {
        if (!root.opened) root.popup(0, 0)
    }
    onClosed: root.destroy()

    component Entry: MenuItem {
        id: entry
        property var row: ({})
        readonly property bool separator: row.separator === true
        objectName: separator ? "hostMenuSeparator" : "hostMenuItem"
        text: row.title || ""
        enabled: !separator && row.enabled === true
        height: separator ? 9 : implicitHeight
        contentItem: Item {
            implicitWidth: label.implicitWidth + keys.implicitWidth + 32
            implicitHeight: label.implicitHeight
            Rectangle {
                visible: entry.separator
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: "#3a3a3c"
            }
            Text {
                id: label
                visible: !entry.separator
                text: entry.text
                textFormat: Text.PlainText
                color: entry.enabled ? "#f2f2f7" : "#6e6e73"
                font: entry.font
            }
            Text {
                id: keys
                visible: !entry.separator
                anchors.right: parent.right
                text: entry.row.shortcut || ""
                textFormat: Text.PlainText
                color: "#8e8e93"
                font: entry.font
            }
        }
        onTriggered: if (!separator) root.chosen(row.path)
    }

    Instantiator {
        model: root.menus
        delegate: Menu {
            id: submenu
            required property var modelData
            title: modelData.title
            property Instantiator entries: Instantiator {
                model: submenu.modelData.items || []
                delegate: Entry {
                    required property var modelData
                    row: modelData
                }
                onObjectAdded: (index, object) => submenu.insertItem(index, object)
                onObjectRemoved: (index, object) => submenu.removeItem(object)
            }
        }
        onObjectAdded: (index, object) => root.insertMenu(index, object)
        onObjectRemoved: (index, object) => root.removeMenu(object)
    }
}
