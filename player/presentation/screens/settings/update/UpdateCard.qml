import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings.Update
import Tavro.Theme

// The update area of the settings: an available update or a restart with
// its action (progress while it applies), the problem below; otherwise one
// line (the notice, else the problem), or nothing at all.
ColumnLayout {
    id: card
    // The live state unless a view gives its own (the gallery).
    property var model: live
    UpdateViewModel { id: live }
    readonly property bool active: model.updateAvailable || model.restartNeeded

    objectName: "update-card"
    spacing: 8
    visible: active || model.lineText !== ""

    UpdateStarter { id: starter; model: card.model; visible: false }

    Label {
        objectName: "update-card-heading"
        visible: card.active
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: card.model.heading
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
    Label {
        objectName: "update-card-version"
        visible: card.active && text !== ""
        Layout.fillWidth: true
        text: card.model.versionText
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.palette.textSecondary
    }
    ColumnLayout {
        objectName: "update-card-progress"
        visible: card.active && card.model.applying
        Layout.fillWidth: true
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: !(card.model.progress > 0)
            value: card.model.progress
        }
        Label {
            objectName: "update-card-progress-text"
            text: card.model.progressText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.palette.textSecondary
        }
    }
    Button {
        objectName: "update-card-restart"
        visible: card.active && !card.model.applying && card.model.restartNeeded
        highlighted: true
        text: l10n.messages.settingsUpdateRestart
        onClicked: card.model.restart()
    }
    RowLayout {
        visible: card.active && !card.model.applying && !card.model.restartNeeded
        Button {
            objectName: "update-card-update-now"
            highlighted: true
            text: l10n.messages.settingsUpdateNow
            onClicked: starter.start()
        }
        Button {
            objectName: "update-card-release-notes"
            flat: true
            text: l10n.messages.settingsUpdateReleaseNotes
            onClicked: card.model.openReleaseNotes()
        }
    }
    Label {
        objectName: "update-card-error"
        visible: card.active && card.model.errorText !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: card.model.errorText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.error
    }
    Label {
        objectName: "update-card-line"
        visible: !card.active && card.model.lineText !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: card.model.lineText
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: card.model.errorText !== "" ? Theme.error : Theme.palette.textSecondary
    }
}
