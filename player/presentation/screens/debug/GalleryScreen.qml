// The glass kit's gallery ("/debug/gallery", debug builds of the routes
// only): each component in its states over a colourful backdrop.
// `section`: surfaces, buttons, dialog, sheet, slider, selection, toasts,
// status, settings, updates, diagnostics,
// diagnosticsStates, sendlogs, cast; `look`: liquid or frosted.
import QtQuick
import QtQuick.Controls
import Tavro.Theme
import Tavro.Controls
import Tavro.Toast
import Vitreon

Item {
    id: gallery
    objectName: "gallery"

    property string section: "surfaces"
    property string look: "liquid"
    // The Linux accent as the palette shows it.
    readonly property color accent: Theme.palette.primary

    // The backdrop every surface lies over.
    Item {
        id: backdrop
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#ff3d7f" }
                GradientStop { position: 0.35; color: "#7b2ff7" }
                GradientStop { position: 0.7; color: "#00b3ff" }
                GradientStop { position: 1.0; color: "#ffd23f" }
            }
        }
        Repeater {
            model: 14
            Rectangle {
                required property int index
                // From the second step on, so none hides under the heading.
                x: ((index + 1) * 173) % Math.max(1, gallery.width)
                y: ((index + 1) * 97) % Math.max(1, gallery.height)
                width: 60 + (index % 4) * 40
                height: width
                radius: index % 2 ? width / 2 : 12
                rotation: index * 17
                color: ["#ffffff", "#111111", "#20e3b2", "#ff7b00", "#ffe600"][index % 5]
                opacity: 0.8
            }
        }
        Text {
            x: 24; y: gallery.height - 60
            text: "VITREON GLASS"
            font.pixelSize: 48
            font.weight: Font.Black
            color: "#ffffff"
        }
    }

    // Everything below lies over the backdrop layer.
    Item {
        id: stage
        anchors.fill: parent
        Backdrop.source: backdrop
        Component.onCompleted: Theme.forceLook(gallery.look)

        Text {
            id: heading
            x: 24; y: 16
            text: "Gallery · " + gallery.section + " · " + gallery.look
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Rectangle {
            objectName: "gallery-accent-swatch"
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: 16
            width: 120; height: 28; radius: 14
            color: gallery.accent
            Text { anchors.centerIn: parent; text: "Accent"; color: Theme.palette.onPrimary; font.pixelSize: 13 }
        }

        Loader {
            anchors.fill: parent
            anchors.topMargin: 60
            anchors.margins: 24
            source: "GallerySection" + gallery.section.charAt(0).toUpperCase() + gallery.section.slice(1) + ".qml"
        }
    }
}
