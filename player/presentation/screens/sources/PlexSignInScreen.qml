import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme

// Links a Plex account by PIN, or signs an account in again (the route's
// "account"): the code to enter on the link page, then the servers to add.
SourcesPage {
    id: screen
    objectName: "plex-sign-in-screen"
    heading: l10n.messages.sourcesPlexSignInTitle
    property string account
    // Made here unless one is given: a model asks for a code as it starts.
    property PlexSignInViewModel model: null
    Component { id: ownModel; PlexSignInViewModel {} }
    readonly property string stage: model ? model.stage : "starting"
    onBack: model.back()

    // The control that takes the focus when a stage comes into view.
    function focusStage() {
        if (stage === "waiting") openLinkButton.forceActiveFocus()
        else if (stage === "failed") tryAgainButton.forceActiveFocus()
        else if (stage === "choosing" && serverRows.count > 0) serverRows.itemAt(0).forceActiveFocus()
    }
    onStageChanged: Qt.callLater(focusStage)
    Component.onCompleted: {
        if (!model) model = ownModel.createObject(screen, { account: screen.account })
        Qt.callLater(focusStage)
    }

    BusyIndicator {
        objectName: "plex-progress"
        visible: screen.stage === "starting" || screen.stage === "saving" || screen.stage === "done"
        running: visible
        Layout.alignment: Qt.AlignHCenter
    }

    // ---- waiting for the code to be entered
    Label {
        objectName: "plex-link-prompt"
        visible: screen.stage === "waiting"
        text: l10n.messages.sourcesPlexLinkPrompt
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    TextEdit {
        objectName: "plex-pin-code"
        visible: screen.stage === "waiting"
        text: screen.model ? screen.model.code : ""
        readOnly: true
        selectByMouse: true
        color: Theme.palette.textPrimary
        font.pixelSize: 40
        font.bold: true
        font.letterSpacing: 8
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    Button {
        id: openLinkButton
        objectName: "plex-open-link"
        visible: screen.stage === "waiting"
        highlighted: true
        text: "\u2197  " + l10n.messages.sourcesPlexOpenLink
        Layout.alignment: Qt.AlignHCenter
        onClicked: screen.model.openLink()
    }
    ProgressBar {
        visible: screen.stage === "waiting"
        indeterminate: true
        Layout.preferredWidth: 200
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        objectName: "plex-waiting"
        visible: screen.stage === "waiting"
        text: l10n.messages.sourcesPlexWaiting
        Layout.alignment: Qt.AlignHCenter
    }

    // ---- choosing servers
    Label {
        visible: screen.stage === "choosing"
        text: l10n.messages.sourcesPlexChooseServers
        font.pixelSize: 18
        font.bold: true
    }
    Repeater {
        id: serverRows
        model: screen.stage === "choosing" && screen.model ? screen.model.servers : []
        delegate: CheckDelegate {
            required property var modelData
            objectName: "plex-server-" + modelData.id
            Layout.fillWidth: true
            checked: modelData.chosen
            contentItem: ColumnLayout {
                spacing: 2
                Label { text: modelData.name; textFormat: Text.PlainText; font.pixelSize: 16 }
                Label {
                    text: modelData.subtitle
                    textFormat: Text.PlainText
                    color: Theme.palette.textSecondary
                    font.pixelSize: 13
                }
            }
            onToggled: screen.model.toggle(modelData.id)
        }
    }
    Button {
        objectName: "plex-add-servers"
        visible: screen.stage === "choosing"
        enabled: screen.model !== null && screen.model.chosenCount > 0
        highlighted: true
        text: l10n.messages.sourcesPlexAddServers(screen.model ? screen.model.chosenCount : 0)
        Layout.alignment: Qt.AlignHCenter
        onClicked: screen.model.addServers()
    }

    // ---- failed
    Label {
        objectName: "plex-error"
        visible: screen.stage === "failed"
        text: screen.model ? screen.model.problem : ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Button {
        id: tryAgainButton
        objectName: "plex-try-again"
        visible: screen.stage === "failed"
        highlighted: true
        text: l10n.messages.commonTryAgain
        Layout.alignment: Qt.AlignHCenter
        onClicked: screen.model.start()
    }
}
