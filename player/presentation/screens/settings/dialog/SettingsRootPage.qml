import QtQuick
import QtQuick.Window

// The first page of a settings pane: the category's title and description
// over its body. The connections pane shows the hub without a title, and
// reveals the hub section the dialog was asked for.
SettingsPane {
    id: page
    property string category
    // The hub section to reveal, held for one frame.
    property string pendingSection
    objectName: "settings-root-" + category

    readonly property var titles: ({
        backup: l10n.messages.backupSectionTitle,
        playback: l10n.messages.settingsPlayback,
        appearance: l10n.messages.settingsAppearanceSection,
        diagnostics: l10n.messages.settingsDiagnostics,
        about: l10n.messages.settingsAbout
    })
    readonly property var descriptions: ({
        backup: l10n.messages.settingsBackupDescription,
        playback: l10n.messages.settingsPlaybackDescription,
        appearance: l10n.messages.settingsAppearanceDescription,
        diagnostics: l10n.messages.settingsDiagnosticsDescription,
        about: l10n.messages.settingsAboutDescription
    })
    title: titles[category] || ""
    description: descriptions[category] || ""

    // Holds `name` for the hub during one frame, so asking again reveals again.
    function reveal(name) {
        if (page.category !== "connections" || name === "") return
        page.pendingSection = name
        const shown = page.Window.window
        if (!shown) {
            Qt.callLater(() => page.pendingSection = "")
            return
        }
        const once = () => {
            shown.frameSwapped.disconnect(once)
            page.pendingSection = ""
        }
        shown.frameSwapped.connect(once)
        shown.update()
    }
    Connections {
        target: page.category === "connections" ? page.dialogState : null
        function onSectionRevealed(name) { page.reveal(name) }
    }
    Component.onCompleted: if (page.category === "connections" && page.dialogState) Qt.callLater(() => page.reveal(page.dialogState.takeSection()))

    // Each category's body is its own document, loaded when its pane is
    // built: the types of the other panes' bodies are not loaded before then.
    readonly property var bodies: ({
        connections: "SettingsConnectionsBody.qml",
        backup: "SettingsBackupBody.qml",
        playback: "SettingsPlaybackBody.qml",
        appearance: "SettingsAppearanceBody.qml",
        diagnostics: "SettingsDiagnosticsBody.qml",
        about: "SettingsAboutBody.qml"
    })
    // Back to the top of the body (the dialog has closed and keeps this page).
    function toTop() {
        if (body.item && body.item.contentY !== undefined) body.item.contentY = body.item.originY
    }
    Loader {
        id: body
        anchors.fill: parent
        focus: true
        Component.onCompleted: body.setSource(Qt.resolvedUrl(page.bodies[page.category] || page.bodies.about), { page: page })
    }
}
