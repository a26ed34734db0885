import QtQuick
import Tavro.Theme
import Tavro.Status
import "qrc:/tavro/video_controls"

// The bar over a page whose source cannot be reached: what is shown instead
// and a button that checks the connection again now. The shell shows it
// while the route's source is unreachable and passes the route's location
// (as the `location` of the loader that holds it). `model` is the live
// state of that source unless a view gives its own (message, busy, retry()).
Rectangle {
    id: banner

    readonly property color tone: "#e8722c"
    property string location: parent && parent.location !== undefined ? parent.location : "/"
    property var model: live

    objectName: "offline-banner"
    implicitHeight: row.implicitHeight + 16
    height: implicitHeight
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)

    OfflineBannerModel { id: live; location: banner.location }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(banner.tone.r, banner.tone.g, banner.tone.b, 0.3)
    }

    Row {
        id: row
        x: 16
        width: banner.width - 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        // A cloud with a stroke through it.
        Glyph {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            name: "cloud-off"
            color: banner.tone
        }
        Text {
            objectName: "offline-banner-message"
            width: row.width - 18 - retry.width - 2 * row.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: banner.model.message
            textFormat: Text.PlainText
            color: banner.tone
            font.pixelSize: 13
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
        // A server that refused the sign-in needs a new one, not another try.
        BannerButton {
            id: retry
            readonly property bool signIn: banner.model.signInNeeded === true
            objectName: signIn ? "offline-banner-sign-in" : "offline-banner-retry"
            anchors.verticalCenter: parent.verticalCenter
            text: signIn ? l10n.messages.navSourceSignInAgain : l10n.messages.commonRetry
            color: banner.tone
            busy: banner.model.busy
            onClicked: signIn ? banner.model.signInAgain() : banner.model.retry()
        }
    }
}
