import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Artwork
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Tavro.Toast
import Vitreon
import "qrc:/tavro/video_controls"

// The page of an item without a detail page of its own (a plain video, a
// folder): backdrop, title, summary line, Play or Resume, the watched mark,
// download and fix match, overview, genres and people; a folder lists its
// children below.
Item {
    id: screen

    // A button of the page's action row: a glyph before its label.
    component GlyphButton: Button {
        id: glyphButton
        property string glyph: ""
        contentItem: Row {
            spacing: glyphButton.spacing
            Glyph {
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18
                name: glyphButton.glyph
                color: glyphButton.contentColor
            }
            Text {
                objectName: "button-label"
                anchors.verticalCenter: parent.verticalCenter
                text: glyphButton.text
                textFormat: Text.PlainText
                font: glyphButton.font
                color: glyphButton.contentColor
                elide: Text.ElideRight
            }
        }
    }

    property string sourceId
    property string kind
    property string itemId
    property var sequence
    property NavRoute route
    property SourceItemViewModel model: SourceItemViewModel {
        sourceId: screen.sourceId
        kind: screen.kind
        itemId: screen.itemId
        sequence: screen.sequence ? screen.sequence : ({})
    }
    // The player was opened from here: its return refreshes the watch state.
    property bool awaitingPlayer: false

    objectName: "source-item-screen"

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = InheritedScope.inherited.router
            if (router) router.push(location)
        }
        function onToastRequested(message) { if (screen.Toaster.controller) screen.Toaster.show(message, "error") }
        function onFixMatchRequested(sourceId, kind, itemId, title) {
            const sheet = fixMatchComponent.createObject(screen, { sourceId: sourceId, kind: kind, itemId: itemId, title: title })
            if (!sheet) return
            sheet.finished.connect(changed => { if (changed) screen.model.recheckAfterFixMatch() })
            sheet.open()
        }
        // The item moved to another id with its new match.
        function onLeaveRequested() {
            const router = InheritedScope.inherited.router
            if (router && router.canPop()) router.pop()
        }
    }
    Component { id: fixMatchComponent; FixMatchSheet {} }
    Connections {
        target: screen.model.download
        function onToastRequested(text, kind) { if (screen.Toaster.controller) screen.Toaster.show(text, kind) }
    }
    Connections {
        target: screen.route
        function onCurrentChanged() {
            if (screen.route.current && screen.awaitingPlayer) {
                screen.awaitingPlayer = false
                screen.model.playerClosed()
            }
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    BrowseTopBar {
        id: topBar
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: screen.model.title
        alwaysBack: true
        backKey: "source-item-back"
        onBackPressed: {
            const router = InheritedScope.inherited.router
            if (router && !router.pop()) router.go("/")
        }
    }

    BusyIndicator {
        objectName: "source-item-loading"
        anchors.centerIn: parent
        running: screen.model.state === "loading"
        visible: running
    }

    SourceErrorView {
        anchors.centerIn: parent
        visible: screen.model.state === "error"
        text: screen.model.errorText
        unauthorized: screen.model.errorUnauthorized
        onRetry: screen.model.retry()
        onSignIn: screen.model.signInAgain()
    }

    Flickable {
        id: page
        objectName: "source-item-page"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        visible: screen.model.state === "item"
        contentHeight: column.height + dockGap.height
        DockGap { id: dockGap }
        clip: true

        Column {
            id: column
            width: page.width

            Item {
                objectName: "source-item-backdrop"
                width: parent.width
                height: 280
                clip: true
                ArtworkImage {
                    anchors.fill: parent
                    source: screen.model.backdrop
                    cache: ArtworkImage.Backdrop
                    fillMode: ArtworkImage.Cover
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.5; color: "transparent" }
                        GradientStop { position: 1.0; color: Theme.palette.background }
                    }
                }
            }

            ColumnLayout {
                x: 24
                width: parent.width - 48
                spacing: 0

                Label {
                    objectName: "source-item-title"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    text: screen.model.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.text.headlineSmall.font.family
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: Theme.palette.textPrimary
                }
                Label {
                    objectName: "source-item-summary"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: screen.model.summaryLine
                    textFormat: Text.PlainText
                    color: Theme.palette.textSecondary
                    font: Theme.text.bodyMedium.font
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    spacing: 12
                    GlyphButton {
                        id: playButton
                        glyph: "play"
                        objectName: "source-item-play"
                        visible: screen.model.canPlay
                        highlighted: true
                        text: screen.model.resumes ? l10n.messages.commonResume : l10n.messages.commonPlay
                        focus: visible
                        onClicked: {
                            screen.awaitingPlayer = true
                            screen.model.play()
                        }
                    }
                    GlyphButton {
                        glyph: "check-circle"
                        objectName: "source-item-watched"
                        visible: screen.model.canMarkWatched
                        text: screen.model.watched ? l10n.messages.commonWatched : l10n.messages.commonMarkWatched
                        onClicked: screen.model.toggleWatched()
                    }
                    GlyphButton {
                        glyph: screen.model.download.downloaded ? "check" : "download"
                        objectName: "source-item-download"
                        visible: screen.model.download.offered
                        enabled: !screen.model.download.downloaded
                        text: screen.model.download.downloaded ? l10n.messages.commonDownloaded : l10n.messages.commonDownload
                        onClicked: screen.model.download.start()
                    }
                    GlyphButton {
                        glyph: "search"
                        objectName: "source-item-fix-match"
                        visible: screen.model.canFixMatch
                        text: l10n.messages.filesFixMatch
                        onClicked: screen.model.fixMatch()
                    }
                }
                Label {
                    objectName: "source-item-overview"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: screen.model.overview
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.palette.textPrimary
                    font: Theme.text.bodyLarge.font
                }
                Label {
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: screen.model.genres
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.palette.textSecondary
                    font: Theme.text.bodySmall.font
                }
                Label {
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: screen.model.people
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.palette.textSecondary
                    font: Theme.text.bodySmall.font
                }
            }

            // A folder's children, each opening its own page.
            Column {
                objectName: "source-item-children"
                visible: screen.model.folder
                x: 12
                width: parent.width - 24
                topPadding: 16
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: screen.model.folder && screen.model.childState === "loading"
                    visible: running
                }
                SourceErrorView {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: screen.model.childState === "error"
                    text: screen.model.childErrorText
                    onRetry: screen.model.retryChildren()
                }
                Repeater {
                    model: screen.model.childState === "items" ? screen.model.children : []
                    delegate: ItemDelegate {
                        required property int index
                        required property var modelData
                        objectName: modelData.key
                        width: parent ? parent.width : 0
                        onClicked: screen.model.openChild(index)
                        contentItem: RowLayout {
                            spacing: 12
                            Column {
                                Layout.fillWidth: true
                                Label {
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    color: Theme.palette.textPrimary
                                    font: Theme.text.titleMedium.font
                                }
                                Label {
                                    visible: text.length > 0
                                    text: modelData.subtitle
                                    textFormat: Text.PlainText
                                    color: Theme.palette.textSecondary
                                }
                            }
                            Glyph {
                                visible: modelData.watched
                                width: 18; height: 18
                                name: "check-circle"
                                color: Theme.palette.textSecondary
                            }
                        }
                    }
                }
            }
        }
    }
}
