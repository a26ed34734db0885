import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Tavro.Detail
import Tavro.Theme
import "qrc:/tavro/video_controls"

// A file source's scan line: while a scan runs, its progress alone;
// afterwards the items it skipped, a scan a full disk kept from being
// stored, and the background reading of file details. No height while there is nothing to say.
//
// The reading of details stays up for minutes over a page of posters, and
// the window is drawn again whole for every change of the line: its ring
// fills with the share read instead of spinning, the counts move twice a
// second (FilesScanBannerModel), and the scan's spinner turns in steps.
Column {
    id: banner

    property alias sourceId: model.sourceId
    // The scan's line alone, nothing once the scan has ended (the home page):
    // the reading of details that follows changes nothing here, so the page
    // is not drawn again for it. A scan a full disk kept from being stored
    // still says so: the page shows what was stored before it.
    property bool scanOnly: false
    readonly property bool scanning: model.scanning

    objectName: "files-scan-banner-area"
    visible: scanOnly ? model.scanning || model.diskFullText.length > 0 : model.shown
    height: visible ? implicitHeight : 0

    FilesScanBannerModel { id: model; scanOnly: banner.scanOnly }

    Item {
        objectName: "files-scan-banner"
        visible: model.scanning
        width: banner.width
        height: visible ? 32 : 0
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            BusyIndicator { width: 16; height: 16; steps: 8; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
            Label {
                objectName: "files-scan-banner-text"
                anchors.verticalCenter: parent.verticalCenter
                text: model.scanText
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
            }
        }
    }
    Item {
        objectName: "files-scan-skipped"
        visible: !banner.scanOnly && model.skippedText.length > 0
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
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
            }
        }
    }
    Label {
        objectName: "files-scan-disk-full"
        visible: model.diskFullText.length > 0
        x: 16
        width: banner.width - 32
        topPadding: 6
        bottomPadding: 6
        wrapMode: Text.Wrap
        text: model.diskFullText
        textFormat: Text.PlainText
        color: Theme.palette.textPrimary
    }
    Item {
        objectName: "files-probe-progress"
        visible: !banner.scanOnly && model.probeText.length > 0
        width: banner.width
        height: visible ? 24 : 0
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Shape {
                objectName: "files-probe-ring"
                width: 12; height: 12
                anchors.verticalCenter: parent.verticalCenter
                layer.enabled: true
                layer.smooth: true
                layer.textureSize: Qt.size(width * 2 * Screen.devicePixelRatio, height * 2 * Screen.devicePixelRatio)
                ShapePath {
                    strokeColor: Qt.rgba(Theme.palette.textSecondary.r, Theme.palette.textSecondary.g,
                                         Theme.palette.textSecondary.b, 0.35)
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    PathAngleArc { centerX: 6; centerY: 6; radiusX: 5; radiusY: 5; startAngle: 0; sweepAngle: 360 }
                }
                ShapePath {
                    strokeColor: Theme.palette.primary
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: 6; centerY: 6; radiusX: 5; radiusY: 5
                        startAngle: -90
                        sweepAngle: 360 * model.probeShare
                    }
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: model.probeText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.palette.textSecondary
            }
        }
    }
}
