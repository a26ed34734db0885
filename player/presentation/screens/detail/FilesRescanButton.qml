import QtQuick
import QtQuick.Controls
import Tavro.Detail

// "Rescan" on a file library of this device's own: reads its folders again
// now, so files added since the last scan show. Disabled while a scan runs
// (the scan banner tells how far it is); absent for any other source.
Button {
    id: button

    property alias sourceId: scan.sourceId

    objectName: "files-rescan"
    visible: scan.rescannable
    enabled: !scan.scanning
    flat: true
    text: l10n.messages.filesManageRescan
    onClicked: scan.rescan()

    // Only the scan matters here: the reading of details after it changes
    // nothing on the button.
    FilesScanBannerModel { id: scan; scanOnly: true }
}
