import QtQuick
import QtQuick.Controls
import Vitreon

Item {
    id: section
    property var sheet: null
    readonly property bool sheetOpen: sheet ? sheet.opened : false
    onSheetOpenChanged: if (sheetOpen) appStatus.hold(section, false)
    Component {
        id: sheetContent
        Column {
            width: parent ? parent.width : 0
            padding: 24
            spacing: 12
            Text { text: "Choose a quality"; color: Glass.theme.textPrimary; font.pixelSize: 18; font.weight: Font.DemiBold }
            Text { text: "Original · 1080p · 720p · 480p"; color: Glass.theme.textSecondary; font.pixelSize: 14 }
            Item { width: 1; height: 40 }
        }
    }
    Button {
        id: opener
        text: "Open sheet"
        highlighted: true
        onClicked: section.sheet = GlassSheets.show(opener, sheetContent, { origin: opener, isScrollControlled: true, reducedMotion: true })
        // The page has settled once the sheet is open.
        Component.onCompleted: {
            appStatus.hold(section, true)
            Qt.callLater(clicked)
        }
    }
}
