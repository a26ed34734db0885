// A circle with the name's first character, upper-cased; a person figure
// when the name is empty.
import QtQuick
import Tavro.Settings
import Tavro.Theme

Rectangle {
    id: avatar

    property string name: ""
    property real size: 38
    property color fill: Theme.palette.surfaceHigh
    property color borderColor: "transparent"
    property real borderWidth: 0

    width: size
    height: size
    radius: size / 2
    color: fill
    border.color: borderColor
    border.width: borderWidth

    Text {
        objectName: "settings-avatar-initial"
        anchors.centerIn: parent
        visible: avatar.name !== ""
        text: SettingsRules.avatarInitial(avatar.name)
        textFormat: Text.PlainText
        font.pixelSize: avatar.size * 0.4
        font.weight: Font.DemiBold
        color: Theme.palette.textPrimary
    }

    // The person figure: a head over shoulders, 0.47 × the size.
    Item {
        objectName: "settings-avatar-person"
        anchors.centerIn: parent
        visible: avatar.name === ""
        width: avatar.size * 0.47
        height: width
        Rectangle {
            x: parent.width * 0.3
            width: parent.width * 0.4
            height: width
            radius: width / 2
            color: Theme.palette.textSecondary
        }
        Rectangle {
            y: parent.height * 0.5
            width: parent.width
            height: parent.height * 0.5
            radius: height / 2
            color: Theme.palette.textSecondary
        }
    }
}
