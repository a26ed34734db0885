import QtQuick
import QtQuick.Controls
import Tavro.Detail
import Tavro.Theme
import "qrc:/tavro/video_controls"

// A file source's scan line: while a scan runs, its progress alone;
// afterwards the items it skipped and the background reading of file
// details. No height while there is nothing to say.
Column {
    id: banner

    property alias sourceId: model.sourceId

    objectName: "files-scan-banner-area"
    visible: model.shown
    height: visible ? implicitHeight : 0

    FilesScanBannerModel { id: model }

    Item {
        objectName: "files-scan-banner"
        visible: model.scanning
        width: banner.width
        height: visible ? 32 : 0
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            BusyIndicator { width: 16; height: 16; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
            Label {
                objectName: "files-scan-banner-text"
                anchors.verticalCenter: parent.verticalCenter
                text: model.scanText
                color: Theme.palette.textSecondary
            }
        }
    }
    Item {
        objectName: "files-scan-skipped"
        visible: model.skippedText.length > 0
        width: banner.width
        height: visible ? 32 : 0
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Glyph { width: 16; height: 16; name: "folder-off"; color: Theme.palette.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: model.skippedText
                color: Theme.palette.textSecondary
            }
        }
    }
    Item {
        objectName: "files-probe-progress"
        visible: model.probeText.length > 0
        width: banner.width
        height: visible ? 24 : 0
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            BusyIndicator { width: 12; height: 12; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: model.probeText
                font.pixelSize: 12
                color: Theme.palette.textSecondary
            }
        }
    }
}
