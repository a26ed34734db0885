import QtQuick
import Tavro.Core

// Stands in for a screen that its module has not built yet: names its route
// and lists the arguments the route gives it. Its objectName is the route name.
// It is never a dead end: "Go Back", Escape and the Back key leave it.
Rectangle {
    id: page

    property NavRoute route

    color: "#14181d"

    Column {
        anchors.centerIn: parent
        spacing: 12
        width: Math.min(parent.width - 48, 720)

        Text {
            objectName: "placeholder-route"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.route ? page.route.name : ""
            textFormat: Text.PlainText
            color: "#e6eaef"
            font.pixelSize: 24
            font.bold: true
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "placeholder-location"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.route ? page.route.location : ""
            textFormat: Text.PlainText
            color: "#9aa4af"
            font.pixelSize: 15
            wrapMode: Text.WrapAnywhere
        }

        Repeater {
            model: page.route ? Object.keys(page.route.arguments).sort() : []
            delegate: Text {
                required property string modelData
                objectName: "placeholder-argument-" + modelData
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: {
                    const value = page.route.arguments[modelData]
                    return modelData + ": " + (value === undefined || value === null ? "none"
                                               : (typeof value === "object" ? JSON.stringify(value) : String(value)))
                }
                textFormat: Text.PlainText
                color: "#c3cad2"
                font.pixelSize: 15
                wrapMode: Text.WrapAnywhere
            }
        }

        Item { width: 1; height: 12 }
        GoBackButton {
            objectName: "placeholder-back"
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
