import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Artwork
import Tavro.Core
import Tavro.Downloads
import Tavro.Foundation
import Tavro.Theme
import Tavro.Toast
import Vitreon
import "qrc:/tavro/video_controls"

// The downloads page: storage used against the limit, the failed downloads,
// and every movie and series download as a tile, newest first. Everything
// comes from the view model; a tap opens, a long press offers the actions.
Item {
    id: screen

    property NavRoute route
    property DownloadsViewModel model: DownloadsViewModel {}
    readonly property color danger: "#F04D4D"
    readonly property color success: "#12C68B"
    readonly property color warning: "#E8722C"
    readonly property real titleBandHeight: 56
    // Where the content starts, below the title band.
    readonly property real topSpacerHeight: titleBandHeight + 44

    objectName: "downloads-screen"

    function accentColor() {
        const accent = model.storage.accent
        return accent === "danger" ? danger : accent === "warning" ? warning : Theme.palette.primary
    }
    function ask(kind, index) {
        confirm.kind = kind
        confirm.index = index
        confirm.ask(model.confirmation(kind, index))
    }
    function openSheet(index, opener) {
        sheetLauncher.index = index
        sheetLauncher.title = model.groups[index].title
        sheetLauncher.rows = model.sheetRows(index)
        sheetLauncher.sheet = GlassSheets.show(opener, sheetContent, { origin: opener })
    }
    function sheetAction(action) {
        if (sheetLauncher.sheet) sheetLauncher.sheet.close()
        const index = sheetLauncher.index
        if (action.indexOf("confirm:") === 0) ask(action.substring(8), index)
        else model.act(action, index)
    }

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = screen.InheritedScope.inherited.router
            if (router) router.push(location)
        }
        function onSeriesRequested(series) { screen.model.pushSeriesPage(screen, series) }
        function onConfirmationRequested(kind, index) { screen.ask(kind, index) }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    Flickable {
        id: scroll
        objectName: "downloads-scroll"
        anchors.fill: parent
        contentHeight: content.height
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            width: scroll.width
            spacing: 16

            Item { width: 1; height: screen.topSpacerHeight - 16 }

            // -- storage header ------------------------------------------------
            Rectangle {
                id: storageHeader
                objectName: "downloads-storage-header"
                visible: screen.model.storage.figure !== undefined
                x: 16
                width: parent.width - 32
                height: storageColumn.implicitHeight + 32
                radius: 16
                color: Theme.palette.surface
                border.width: screen.model.storage.warning ? 1 : 0
                border.color: Qt.rgba(screen.accentColor().r, screen.accentColor().g, screen.accentColor().b, 0.5)

                ColumnLayout {
                    id: storageColumn
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        Rectangle {
                            width: 40; height: 40; radius: 20
                            color: Qt.rgba(screen.accentColor().r, screen.accentColor().g, screen.accentColor().b, 0.15)
                            Glyph {
                                anchors.centerIn: parent
                                width: 22; height: 22
                                name: screen.model.storage.warning && !screen.model.storage.full ? "info" : "arrow-down"
                                color: screen.accentColor()
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: l10n.messages.downloadsStorageUsed
                                color: Theme.palette.textSecondary
                                font: Theme.text.bodySmall.font
                            }
                            Label {
                                objectName: "downloads-storage-figure"
                                text: screen.model.storage.figure || ""
                                textFormat: Text.PlainText
                                color: Theme.palette.textPrimary
                                font: Theme.text.titleMedium.font
                            }
                        }
                        ToolButton {
                            id: settingsButton
                            objectName: "downloads-storage-settings"
                            text: "\u2699"
                            font.pixelSize: 20
                            Accessible.name: l10n.messages.downloadsSettingsTitle
                            onClicked: storageSheet.open(settingsButton, screen.model.storageSheetInput())
                        }
                    }
                    // The bar: used, downloading, queued, free.
                    Row {
                        id: bar
                        objectName: "downloads-storage-bar"
                        Layout.fillWidth: true
                        height: 8
                        visible: (screen.model.storage.segments || []).length > 0
                        readonly property real total: {
                            let sum = 0
                            for (const s of (screen.model.storage.segments || [])) sum += s.weight
                            return Math.max(1, sum)
                        }
                        Repeater {
                            model: screen.model.storage.segments || []
                            Rectangle {
                                required property var modelData
                                objectName: "downloads-storage-segment-" + modelData.kind
                                width: bar.width * modelData.weight / bar.total
                                height: 8
                                radius: 4
                                readonly property color accent: screen.accentColor()
                                color: modelData.kind === "used" ? accent
                                     : modelData.kind === "inProgress" ? Qt.rgba(accent.r, accent.g, accent.b, 0.45)
                                     : modelData.kind === "queued" ? Qt.rgba(accent.r, accent.g, accent.b, 0.2)
                                     : Theme.palette.surfaceHighest
                            }
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 16
                        visible: (screen.model.storage.legend || []).length > 0
                        Repeater {
                            model: screen.model.storage.legend || []
                            Row {
                                required property var modelData
                                spacing: 6
                                readonly property color accent: screen.accentColor()
                                Rectangle {
                                    width: 8; height: 8; radius: 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: Qt.rgba(parent.accent.r, parent.accent.g, parent.accent.b,
                                                   modelData.kind === "inProgress" ? 0.45 : 0.2)
                                }
                                Label {
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    color: Theme.palette.textSecondary
                                    font: Theme.text.bodySmall.font
                                }
                            }
                        }
                    }
                }
            }

            // -- failed downloads ---------------------------------------------
            Column {
                objectName: "downloads-failed-section"
                visible: screen.model.failed.length > 0
                width: parent.width
                spacing: 8
                RowLayout {
                    x: 16
                    width: parent.width - 32
                    Label {
                        Layout.fillWidth: true
                        text: "\u26A0  " + screen.model.failedTitle
                        textFormat: Text.PlainText
                        color: screen.danger
                        font: Theme.text.titleSmall.font
                    }
                    Button {
                        objectName: "downloads-retry-all"
                        flat: true
                        text: l10n.messages.downloadsRetryAll
                        onClicked: screen.model.actOnFailed("retryAll", "")
                    }
                    Button {
                        objectName: "downloads-dismiss-all"
                        flat: true
                        text: l10n.messages.downloadsDismissAll
                        onClicked: screen.model.actOnFailed("dismissAll", "")
                    }
                }
                ListView {
                    objectName: "downloads-failed-rail"
                    x: 16
                    width: parent.width - 16
                    height: 160
                    orientation: ListView.Horizontal
                    spacing: 12
                    clip: true
                    model: screen.model.failed
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "failed-download-" + modelData.id
                        width: 300; height: 160
                        radius: 12
                        color: Theme.palette.surface
                        border.width: 1
                        border.color: Qt.rgba(0.94, 0.3, 0.3, 0.3)
                        DownloadArtwork {
                            id: failedArt
                            x: 0; y: 0
                            width: 90; height: 160
                            radius: 12
                            artwork: modelData.artwork
                        }
                        ColumnLayout {
                            anchors { left: failedArt.right; right: parent.right; top: parent.top; bottom: parent.bottom; margins: 10 }
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                text: modelData.title
                                textFormat: Text.PlainText
                                maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                                color: Theme.palette.textPrimary
                                font: Theme.text.titleSmall.font
                            }
                            Label {
                                objectName: "failed-download-error-" + modelData.id
                                Layout.fillWidth: true
                                text: modelData.error
                                textFormat: Text.PlainText
                                maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                                color: screen.danger
                                font: Theme.text.bodySmall.font
                            }
                            Item { Layout.fillHeight: true }
                            RowLayout {
                                Layout.alignment: Qt.AlignRight
                                Button {
                                    objectName: "failed-download-dismiss-" + modelData.id
                                    flat: true
                                    text: l10n.messages.commonDismiss
                                    onClicked: screen.model.actOnFailed("dismiss", modelData.id)
                                }
                                Button {
                                    objectName: "failed-download-retry-" + modelData.id
                                    highlighted: true
                                    text: l10n.messages.commonRetry
                                    onClicked: screen.model.actOnFailed("retry", modelData.id)
                                }
                            }
                        }
                    }
                }
            }

            // -- the grid ----------------------------------------------------------
            Grid {
                id: grid
                objectName: "downloads-grid"
                visible: screen.model.state !== "empty"
                x: 16
                readonly property int cells: screen.model.columnsFor(scroll.width)
                readonly property real cellWidth: (scroll.width - 32 - (cells - 1) * 12) / cells
                columns: cells
                columnSpacing: 12
                rowSpacing: 16
                Repeater {
                    model: screen.model.groups
                    delegate: Item {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: "download-group-" + modelData.key
                        width: grid.cellWidth
                        height: artBox.height + lines.implicitHeight + 8

                        Item {
                            id: artBox
                            width: parent.width
                            height: width * 1.5
                            DownloadArtwork {
                                anchors.fill: parent
                                radius: 12
                                artwork: tile.modelData.artwork
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 12
                                visible: tile.modelData.active
                                color: Qt.rgba(0, 0, 0, 0.55)
                            }
                            // The ring with the percentage.
                            Item {
                                visible: tile.modelData.active
                                anchors.centerIn: parent
                                width: 48; height: 48
                                Canvas {
                                    anchors.fill: parent
                                    property real progress: tile.modelData.progress || 0
                                    onProgressChanged: requestPaint()
                                    onPaint: {
                                        const ctx = getContext("2d")
                                        ctx.reset()
                                        ctx.lineWidth = 4
                                        ctx.strokeStyle = "rgba(255,255,255,0.25)"
                                        ctx.beginPath(); ctx.arc(24, 24, 21, 0, Math.PI * 2); ctx.stroke()
                                        ctx.strokeStyle = Theme.palette.primary
                                        ctx.beginPath(); ctx.arc(24, 24, 21, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * progress); ctx.stroke()
                                    }
                                }
                                Label {
                                    objectName: "download-group-percent-" + tile.modelData.key
                                    anchors.centerIn: parent
                                    text: tile.modelData.percent || ""
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 12
                                    font.bold: true
                                }
                            }
                            // The running episode's code.
                            Rectangle {
                                visible: tile.modelData.active && tile.modelData.series
                                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                                height: 28
                                radius: 12
                                gradient: Gradient {
                                    GradientStop { position: 0; color: "transparent" }
                                    GradientStop { position: 1; color: "#CC000000" }
                                }
                                Label {
                                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                                    text: tile.modelData.episodeCode || ""
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font: Theme.text.bodySmall.font
                                }
                            }
                            // A series' member count.
                            Rectangle {
                                objectName: "download-group-badge-" + tile.modelData.key
                                visible: tile.modelData.series
                                anchors { top: parent.top; right: parent.right; margins: 6 }
                                width: badgeText.implicitWidth + 14; height: 22; radius: 11
                                color: "#CC000000"
                                Label {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: "\u25A4 " + tile.modelData.count
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font: Theme.text.bodySmall.font
                                }
                            }
                        }
                        Column {
                            id: lines
                            anchors { top: artBox.bottom; topMargin: 8; left: parent.left; right: parent.right }
                            spacing: 2
                            Label {
                                width: parent.width
                                text: tile.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.palette.textPrimary
                                font: Theme.text.titleSmall.font
                            }
                            Label {
                                objectName: "download-group-source-" + tile.modelData.sourceId
                                visible: tile.modelData.server !== ""
                                width: parent.width
                                text: tile.modelData.server
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.palette.textTertiary
                                font: Theme.text.bodySmall.font
                            }
                            Label {
                                visible: !!tile.modelData.taskTitle
                                width: parent.width
                                text: tile.modelData.taskTitle || ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.palette.textSecondary
                                font: Theme.text.bodySmall.font
                            }
                            // An interrupted or stalled download offers to resume.
                            RowLayout {
                                visible: tile.modelData.active && !!tile.modelData.stateLabel
                                width: parent.width
                                Label {
                                    Layout.fillWidth: true
                                    text: tile.modelData.stateLabel || ""
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: screen.warning
                                    font: Theme.text.bodySmall.font
                                }
                                Button {
                                    objectName: "downloads-card-resume"
                                    flat: true
                                    text: l10n.messages.commonResume
                                    onClicked: screen.model.actOnFailed("resume", tile.modelData.taskId)
                                }
                            }
                            Label {
                                objectName: "download-group-line-" + tile.modelData.key
                                visible: !(tile.modelData.active && !!tile.modelData.stateLabel)
                                width: parent.width
                                text: tile.modelData.active ? (screen.model.progressLines[tile.modelData.taskId] || "")
                                                            : tile.modelData.line
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.palette.textSecondary
                                font: Theme.text.bodySmall.font
                            }
                        }
                        MouseArea {
                            anchors.fill: artBox
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            cursorShape: Qt.PointingHandCursor
                            onClicked: (mouse) => {
                                if (mouse.button === Qt.RightButton) screen.openSheet(tile.index, tile)
                                else screen.model.open(tile.index)
                            }
                            onPressAndHold: screen.openSheet(tile.index, tile)
                        }
                    }
                }
            }

            // -- nothing downloaded ----------------------------------------------
            Column {
                objectName: "downloads-empty"
                visible: screen.model.state === "empty"
                width: parent.width
                topPadding: 48
                spacing: 12
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96; height: 96; radius: 48
                    color: Qt.rgba(Theme.palette.primary.r, Theme.palette.primary.g, Theme.palette.primary.b, 0.15)
                    Glyph { anchors.centerIn: parent; width: 44; height: 44; name: "arrow-down"; color: Theme.palette.primary }
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: l10n.messages.downloadsEmptyTitle
                    color: Theme.palette.textPrimary
                    font: Theme.text.titleLarge.font
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: l10n.messages.downloadsEmptySubtitle
                    color: Theme.palette.textSecondary
                    font: Theme.text.bodyMedium.font
                }
            }

            DockGap {}
        }
    }

    // -- the title band ---------------------------------------------------------
    Item {
        id: titleBand
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: screen.titleBandHeight
        Rectangle { anchors.fill: parent; color: Theme.palette.background; opacity: 0.94 }
        RowLayout {
            anchors { fill: parent; leftMargin: 20; rightMargin: 12 }
            spacing: 10
            Glyph { width: 22; height: 22; name: "arrow-down"; color: Theme.palette.textPrimary }
            Label {
                Layout.fillWidth: true
                text: l10n.messages.navDownloads
                color: Theme.palette.textPrimary
                font: Theme.text.headlineSmall.font
            }
            ToolButton {
                objectName: "downloads-cancel-all"
                visible: screen.model.queuedCount > 0
                text: "\u2715"
                ToolTip.visible: hovered
                ToolTip.text: l10n.messages.downloadsCancelAllQueuedTooltip
                Accessible.name: l10n.messages.downloadsCancelAllQueuedTooltip
                onClicked: screen.ask("cancelAll", -1)
            }
        }
    }

    DownloadConfirmDialog {
        id: confirm
        property string kind
        property int index: -1
        onAnswered: (yes) => { if (yes) screen.model.confirmed(kind, index) }
    }

    StorageSettingsSheet { id: storageSheet }

    QtObject {
        id: sheetLauncher
        property var sheet: null
        property int index: -1
        property string title
        property var rows: []
    }
    Component {
        id: sheetContent
        Column {
            objectName: "downloads-option-sheet"
            width: parent ? parent.width : 320
            padding: 16
            spacing: 4
            Label {
                text: sheetLauncher.title
                textFormat: Text.PlainText
                color: Theme.palette.textPrimary
                font: Theme.text.titleMedium.font
                bottomPadding: 8
            }
            Repeater {
                model: sheetLauncher.rows
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: modelData.key
                    width: parent ? parent.width - 32 : 300
                    contentItem: Column {
                        Label {
                            text: modelData.text
                            textFormat: Text.PlainText
                            color: modelData.danger ? screen.danger : Theme.palette.textPrimary
                            font: Theme.text.bodyLarge.font
                        }
                        Label {
                            visible: modelData.subtitle !== ""
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            color: Theme.palette.textSecondary
                            font: Theme.text.bodySmall.font
                        }
                    }
                    onClicked: screen.sheetAction(modelData.action)
                }
            }
        }
    }
}
