import QtQuick
import QtQuick.Controls
import Tavro.Theme

// A home header's title: one bold line, cut with an ellipsis.
Label {
    objectName: "home-server-title"
    // A server's name is its own text, never markup.
    textFormat: Text.PlainText
    maximumLineCount: 1
    elide: Text.ElideRight
    font.weight: Font.Bold
    font.letterSpacing: -0.5
    font.pixelSize: 20
    color: Theme.palette.textPrimary
}
