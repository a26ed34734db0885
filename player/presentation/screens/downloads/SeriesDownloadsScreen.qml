import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Artwork
import Tavro.Core
import Tavro.Downloads
import Tavro.Foundation
import Tavro.Theme
import "qrc:/tavro/video_controls"

// One series' downloads on one source: the hero with its badges, the
// qualities present, the episodes still downloading, and the finished ones
// by season on rails. Pushed by the downloads page.
Item {
    id: screen

    property NavRoute route
    property string sourceId
    property string seriesId
    property string title
    property string posterUrl
    property string backdropUrl
    property SeriesDownloadsViewModel model: SeriesDownloadsViewModel {
        sourceId: screen.sourceId
        seriesId: screen.seriesId
        title: screen.title
        posterUrl: screen.posterUrl
        backdropUrl: screen.backdropUrl
    }
    readonly property color danger: "#F04D4D"
    readonly property color success: "#12C68B"

    objectName: "series-downloads-screen"

    function ask(kind, what) {
        confirm.kind = kind
        confirm.what = what
        confirm.ask(model.confirmation(kind, what))
    }
    function back() {
        const navigator = screen.InheritedScope.inherited.navigator
        if (navigator && navigator.canPop()) { navigator.pop(); return }
        const router = screen.InheritedScope.inherited.router
        if (router) router.go("/")
    }

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = screen.InheritedScope.inherited.router
            if (router) router.push(location)
        }
        function onPopRequested() { screen.back() }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: content.height
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            width: scroll.width
            spacing: 16

            // -- hero ------------------------------------------------------------
            Item {
                id: hero
                width: parent.width
                height: 300
                DownloadArtwork {
                    anchors.fill: parent
                    artwork: screen.model.backdrop
                    cache: ArtworkImage.Backdrop
                    placeholderGlyph: ""
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.3; color: "transparent" }
                        GradientStop { position: 1; color: Theme.palette.background }
                    }
                }
                RowLayout {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
                    spacing: 16
                    DownloadArtwork {
                        Layout.preferredWidth: 110
                        Layout.preferredHeight: 165
                        radius: 10
                        artwork: screen.model.poster
                        placeholderGlyph: "play"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBottom
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            text: screen.title
                            textFormat: Text.PlainText
                            maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                            color: Theme.palette.textPrimary
                            font: Theme.text.headlineSmall.font
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: [screen.model.episodesBadge, screen.model.seasonsBadge, screen.model.sizeBadge]
                                        .filter((text) => text !== "")
                                Rectangle {
                                    required property string modelData
                                    objectName: "series-downloads-badge"
                                    width: badgeLabel.implicitWidth + 16; height: 26; radius: 13
                                    color: Theme.palette.surfaceHigh
                                    Label {
                                        id: badgeLabel
                                        anchors.centerIn: parent
                                        text: modelData
                                        textFormat: Text.PlainText
                                        color: Theme.palette.textPrimary
                                        font: Theme.text.bodySmall.font
                                    }
                                }
                            }
                        }
                    }
                }
                ToolButton {
                    objectName: "series-downloads-back"
                    anchors { left: parent.left; top: parent.top; margins: 12 }
                    text: "\u2190"
                    font.pixelSize: 20
                    Accessible.name: l10n.messages.commonBack
                    onClicked: screen.back()
                }
                ToolButton {
                    objectName: "series-downloads-delete-all"
                    visible: screen.model.episodeCount > 0
                    anchors { right: parent.right; top: parent.top; margins: 12 }
                    text: "\u{1F5D1}"
                    palette.buttonText: screen.danger
                    Accessible.name: l10n.messages.downloadsDeleteAllEpisodesTitle
                    onClicked: screen.ask("deleteAll", "")
                }
            }

            // -- qualities -------------------------------------------------------------
            Flow {
                x: 20
                width: parent.width - 40
                spacing: 8
                Repeater {
                    model: screen.model.qualities
                    Rectangle {
                        required property string modelData
                        objectName: "series-downloads-quality-" + modelData
                        width: q.implicitWidth + 12; height: 22; radius: 6
                        color: Theme.palette.surfaceHighest
                        Label { id: q; anchors.centerIn: parent; text: modelData; textFormat: Text.PlainText; color: Theme.palette.textPrimary; font: Theme.text.bodySmall.font }
                    }
                }
            }

            // -- still downloading ---------------------------------------------------
            Column {
                objectName: "series-downloads-queue"
                visible: screen.model.queue.length > 0
                x: 20
                width: parent.width - 40
                spacing: 8
                Label { text: l10n.messages.downloadsQueueTitle; color: Theme.palette.primary; font: Theme.text.titleMedium.font }
                Repeater {
                    model: screen.model.queue
                    Column {
                        required property var modelData
                        width: parent.width
                        spacing: 8
                        Label {
                            visible: modelData.label !== ""
                            text: modelData.label + "  " + modelData.count
                            textFormat: Text.PlainText
                            color: Theme.palette.textSecondary
                            font: Theme.text.titleSmall.font
                        }
                        Repeater {
                            model: modelData.rows
                            Column {
                                required property var modelData
                                objectName: "download-queue-row-" + modelData.taskId
                                width: parent.width
                                spacing: 4
                                RowLayout {
                                    width: parent.width
                                    Rectangle {
                                        width: code.implicitWidth + 12; height: 22; radius: 6
                                        color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.2)
                                        Label { id: code; anchors.centerIn: parent; text: modelData.code; textFormat: Text.PlainText; color: Theme.palette.primary; font: Theme.text.bodySmall.font }
                                    }
                                    Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textPrimary }
                                    ToolButton {
                                        objectName: "download-queue-row-cancel"
                                        text: "\u2715"
                                        ToolTip.visible: hovered
                                        ToolTip.text: l10n.messages.downloadsCancelDownloadTooltip
                                        onClicked: screen.ask("cancelOne", modelData.taskId)
                                    }
                                }
                                RowLayout {
                                    visible: modelData.stateLabel !== ""
                                    width: parent.width
                                    Label { Layout.fillWidth: true; text: modelData.stateLabel; textFormat: Text.PlainText; color: "#E8722C"; elide: Text.ElideRight }
                                    Button {
                                        objectName: "downloads-card-resume"
                                        flat: true
                                        text: l10n.messages.commonResume
                                        onClicked: screen.model.resume(modelData.taskId)
                                    }
                                }
                                ProgressBar {
                                    objectName: "download-queue-row-bar"
                                    width: parent.width
                                    value: modelData.progress
                                }
                                Label {
                                    objectName: "download-queue-row-metrics"
                                    text: screen.model.metrics[modelData.taskId] || ""
                                    textFormat: Text.PlainText
                                    color: Theme.palette.textSecondary
                                    font: Theme.text.bodySmall.font
                                }
                            }
                        }
                    }
                }
            }

            // -- downloaded ---------------------------------------------------------------
            Column {
                objectName: "series-downloads-finished"
                visible: screen.model.seasons.length > 0
                width: parent.width
                spacing: 8
                Label { x: 20; text: l10n.messages.commonDownloaded; color: screen.success; font: Theme.text.titleMedium.font }
                Repeater {
                    model: screen.model.seasons
                    Column {
                        id: seasonBlock
                        required property var modelData
                        width: parent.width
                        spacing: 8
                        RowLayout {
                            x: 20
                            width: parent.width - 40
                            Label {
                                objectName: "downloaded-season-label-" + seasonBlock.modelData.season
                                text: seasonBlock.modelData.label + "  " + seasonBlock.modelData.count
                                textFormat: Text.PlainText
                                color: Theme.palette.textPrimary
                                font: Theme.text.titleSmall.font
                            }
                            Item { Layout.fillWidth: true }
                            ToolButton {
                                objectName: "downloaded-season-delete-" + seasonBlock.modelData.season
                                text: "\u{1F5D1}"
                                palette.buttonText: screen.danger
                                ToolTip.visible: hovered
                                ToolTip.text: seasonBlock.modelData.deleteTooltip
                                onClicked: screen.ask("deleteSeason", seasonBlock.modelData.season)
                            }
                        }
                        Rectangle { x: 20; width: parent.width - 40; height: 1; color: Theme.palette.divider }
                        ListView {
                            objectName: "downloaded-season-" + seasonBlock.modelData.season
                            x: 20
                            width: parent.width - 20
                            height: cardHeight + 84
                            readonly property real cardWidth: screen.width >= 1200 ? 300 : screen.width >= 900 ? 240 : 200
                            readonly property real cardHeight: screen.width >= 1200 ? 169 : screen.width >= 900 ? 135 : 113
                            orientation: ListView.Horizontal
                            spacing: 12
                            clip: true
                            model: seasonBlock.modelData.episodes
                            delegate: Column {
                                id: card
                                required property var modelData
                                objectName: "downloaded-episode-" + modelData.itemId
                                width: ListView.view.cardWidth
                                spacing: 4
                                Item {
                                    width: parent.width
                                    height: card.ListView.view.cardHeight
                                    DownloadArtwork {
                                        anchors.fill: parent
                                        radius: 8
                                        artwork: card.modelData.artwork
                                        cache: ArtworkImage.EpisodeThumbnail
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: screen.model.play(card.modelData.itemId)
                                    }
                                    Rectangle {
                                        visible: card.modelData.resolution !== ""
                                        anchors { right: parent.right; bottom: parent.bottom; margins: 6 }
                                        width: res.implicitWidth + 10; height: 20; radius: 5
                                        color: "#CC000000"
                                        Label { id: res; anchors.centerIn: parent; text: card.modelData.resolution; textFormat: Text.PlainText; color: "white"; font: Theme.text.bodySmall.font }
                                    }
                                    Rectangle {
                                        objectName: "downloaded-episode-resume-bar"
                                        visible: card.modelData.resume >= 0
                                        anchors { left: parent.left; bottom: parent.bottom }
                                        width: parent.width * Math.max(0, card.modelData.resume)
                                        height: 3
                                        color: Theme.palette.primary
                                    }
                                    ToolButton {
                                        objectName: "downloaded-episode-menu"
                                        anchors { right: parent.right; top: parent.top }
                                        text: "\u22EE"
                                        ToolTip.visible: hovered
                                        ToolTip.text: l10n.messages.episodeActionsTooltip
                                        onClicked: menu.popup()
                                        Menu {
                                            id: menu
                                            MenuItem { text: l10n.messages.commonPlay; onTriggered: screen.model.play(card.modelData.itemId) }
                                            MenuItem {
                                                text: l10n.messages.commonDelete
                                                palette.text: screen.danger
                                                onTriggered: screen.ask("deleteEpisode", card.modelData.itemId)
                                            }
                                        }
                                    }
                                }
                                Label { text: card.modelData.code; textFormat: Text.PlainText; color: Theme.palette.primary; font: Theme.text.bodySmall.font }
                                Label { width: parent.width; text: card.modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textPrimary }
                                Label { text: card.modelData.size; textFormat: Text.PlainText; color: Theme.palette.textSecondary; font: Theme.text.bodySmall.font }
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "series-downloads-none"
                visible: screen.model.episodeCount === 0
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 32
                text: l10n.messages.downloadsEpisodesNotFound
                color: Theme.palette.textSecondary
            }

            DockGap {}
        }
    }

    DownloadConfirmDialog {
        id: confirm
        property string kind
        property var what
        onAnswered: (yes) => { if (yes) screen.model.confirmed(kind, what) }
    }
}
