import QtQuick
import QtQuick.Controls
import Tavro.Cast
import Tavro.Controls
import "qrc:/tavro/pickers"

// The cast controls in their states: the bar, the picker, the subtitle rows
// and the cast icon, from scripted sessions and devices; drawn at a smaller
// scale so that every state fits one window.
Item {
    id: section
    readonly property real zoom: 0.56
    CastGalleryStates { id: states }
    Flow {
        id: flow
        width: section.width / section.zoom
        scale: section.zoom
        transformOrigin: Item.TopLeft
        spacing: 20
        Repeater {
            model: states.bars
            GalleryCell {
                required property var modelData
                label: "bar " + modelData.label
                CastMiniController { width: 440; preview: modelData.view }
            }
        }
        Repeater {
            model: states.pickers
            GalleryCell {
                required property var modelData
                label: modelData.label
                OsdSurface {
                    width: 380
                    height: pickerBody.implicitHeight + 16
                    radius: 20
                    CastDevicePickerContent { id: pickerBody; y: 8; width: 380; view: modelData.view }
                }
            }
        }
        GalleryCell {
            label: "subtitle sheet"
            OsdSurface {
                width: 380
                height: rows.implicitHeight + 16
                radius: 20
                Column {
                    id: rows
                    y: 8
                    width: 380
                    Repeater {
                        model: states.subtitleRows
                        ChoiceRow {
                            required property var modelData
                            width: 380
                            title: modelData.title
                            subtitle: modelData.subtitle
                            selected: modelData.selected
                        }
                    }
                }
            }
        }
        Repeater {
            model: states.buttons
            GalleryCell {
                required property var modelData
                label: modelData.label
                CastButton { preview: modelData }
            }
        }
    }
}
