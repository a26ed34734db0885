import QtQuick
import "qrc:/tavro/pickers"

// The cast bar's controller in a sheet (the sheet is its frame). It closes
// itself once there is nothing left to control.
OsdSheet {
    id: sheet
    property var route: null
    objectName: "cast-controls-sheet"

    CastMiniController {
        id: controller
        x: 12
        width: sheet.width - 24
        bare: true
        Connections {
            target: controller.model
            function onEnded() { if (sheet.route) sheet.route.close(null) }
        }
    }
}
