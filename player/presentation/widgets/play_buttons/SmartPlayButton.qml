import QtQuick

// The resolution picked for this device, the play pill (disabled until the
// pick is known) and, with several files, the version picker.
Row {
    id: smart
    property var model: null      // a SmartPlayModel
    property string label: ""
    spacing: 0
    Text {
        objectName: "smart-play-label"
        visible: smart.model && smart.model.ready
        anchors.verticalCenter: parent.verticalCenter
        rightPadding: 8
        text: smart.model ? smart.model.bestLabel : ""
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.6); font.pixelSize: 11; font.weight: Font.Medium
    }
    PrimaryPlayButton {
        label: smart.label
        hasAction: !!(smart.model && smart.model.ready)
        onPressed: smart.model.play()
    }
    Item { visible: picker.visible; width: 6; height: 1 }
    VersionPickerButton {
        id: picker
        visible: !!(smart.model && smart.model.hasVersions)
        anchors.verticalCenter: parent.verticalCenter
        onPressed: smart.model.pickVersion(picker)
    }
}
