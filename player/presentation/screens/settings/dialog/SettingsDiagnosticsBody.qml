import QtQuick
import Tavro.Settings.Diagnostics

// The diagnostics pane's body.
DiagnosticsBody {
    required property SettingsPane page
    leftInset: page.bodyLeft
    topInset: page.bodyTop
    rightInset: page.bodyRight
    bottomInset: page.bodyBottom
}
