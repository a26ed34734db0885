import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The error view of source screens: an optional title (what failed to
// load), the error's text and either "Sign in again" (the source refused the
// stored sign-in) or "Try again".
Column {
    id: view
    property string title: ""
    property string text: ""
    property bool unauthorized: false
    signal retry()
    signal signIn()

    objectName: "source-error"
    spacing: 16
    width: Math.min(parent ? parent.width - 48 : 400, 480)

    Glyph {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40; height: 40
        name: view.unauthorized ? "pin" : "close"
        color: Theme.palette.textSecondary
    }
    Label {
        objectName: "source-error-title"
        visible: view.title.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.title
        textFormat: Text.PlainText
        color: Theme.palette.textPrimary
        font.family: Theme.text.titleLarge.font.family
        font.pixelSize: Theme.text.titleLarge.font.pixelSize
        font.weight: Font.Bold
    }
    Label {
        objectName: "source-error-text"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.text.length > 0 ? view.text : l10n.messages.sourcesErrorGeneric
        textFormat: Text.PlainText
        color: view.title.length > 0 ? Theme.palette.textSecondary : Theme.palette.textPrimary
        font: Theme.text.bodyLarge.font
    }
    Button {
        objectName: view.unauthorized ? "source-error-sign-in" : "source-error-retry"
        anchors.horizontalCenter: parent.horizontalCenter
        highlighted: true
        text: view.unauthorized ? l10n.messages.navSourceSignInAgain : l10n.messages.commonTryAgain
        onClicked: view.unauthorized ? view.signIn() : view.retry()
    }
}
