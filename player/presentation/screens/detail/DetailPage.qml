import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Cast
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Tavro.Toast
import Vitreon

// The frame of the film and show pages: loading, the error with "Try
// again", or the content: the hero, the actions beside (from 700 px) or
// above the tag column, the cast, titles like this one, the overview, then
// what the page adds below (seasons and episodes).
Item {
    id: page

    property var model                  // a DetailPageModel
    default property alias sections: extra.data
    readonly property alias flickable: flick

    // The page's colours come from its backdrop; until they are known (or
    // without artwork) it keeps the colours around it.
    readonly property color ground: page.model.hasTint ? page.model.tintGround
                                    : page.GlassTint.present ? page.GlassTint.ground : Theme.palette.background
    readonly property color accent: page.model.hasTint ? page.model.tintSurface
                                    : page.GlassTint.present ? page.GlassTint.surface : Theme.palette.surfaceHigh

    Rectangle { anchors.fill: parent; color: page.ground }

    FreshnessHeader {
        id: freshness
        z: 1
        anchors { left: parent.left; right: parent.right; top: parent.top }
        freshness: page.model.freshness
    }

    Binding { target: page.model; property: "windowWidth"; value: page.width; when: page.width > 0 }

    Connections {
        target: page.model
        function onPushRequested(location) {
            const router = page.InheritedScope.inherited.router
            if (router) router.push(location)
        }
        function onToastRequested(text, kind) {
            if (page.Toaster.controller) page.Toaster.show(text, kind)
        }
        function onMediaInfoRequested(sourceId, kind, itemId) {
            const sheet = sheetComponent.createObject(page, { sourceId: sourceId, kind: kind, itemId: itemId })
            if (sheet) sheet.open()
        }
        function onFixMatchRequested(sourceId, kind, itemId, title) {
            const sheet = fixMatchComponent.createObject(page, { sourceId: sourceId, kind: kind, itemId: itemId, title: title })
            if (!sheet) return
            sheet.finished.connect(changed => { if (changed) page.model.recheckAfterFixMatch() })
            sheet.open()
        }
        function onLeaveRequested() {
            const router = page.InheritedScope.inherited.router
            if (router && router.canPop()) router.pop()
        }
    }
    Component { id: sheetComponent; MediaInfoSheet {} }
    Component { id: fixMatchComponent; FixMatchSheet {} }

    // Loading: the hero's place and shimmer blocks where the content goes.
    Column {
        objectName: "detail-loading"
        visible: page.model.state === "loading"
        anchors { left: parent.left; right: parent.right; top: freshness.bottom; bottom: parent.bottom }
        spacing: 0
        Rectangle {
            width: parent.width; height: 350
            color: Theme.palette.surface
            BusyIndicator { anchors.centerIn: parent; running: parent.visible }
        }
        Column {
            x: 20; width: parent.width - 40
            topPadding: 20
            spacing: 16
            Rectangle { width: parent.width; height: 48; radius: 12; color: Theme.palette.surfaceHigh }
            Rectangle { width: 200; height: 24; radius: 8; color: Theme.palette.surfaceHigh }
            Rectangle { width: parent.width; height: 100; radius: 8; color: Theme.palette.surfaceHigh }
        }
    }

    Column {
        objectName: "detail-error"
        visible: page.model.state === "error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 8
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 88; height: 88; radius: 44
            color: Qt.rgba(0.94, 0.30, 0.30, 0.1)
            Label { anchors.centerIn: parent; text: "!"; color: "#F04D4D"; font.pixelSize: 44; font.weight: Font.Bold }
        }
        Item { width: 1; height: 16 }
        Label {
            objectName: "detail-error-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.model.errorTitle
            textFormat: Text.PlainText
            color: Theme.palette.textPrimary
            font: Theme.text.headlineSmall.font
        }
        Label {
            objectName: "detail-error-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.model.errorText
            textFormat: Text.PlainText
            color: Theme.palette.textSecondary
        }
        Item { width: 1; height: 24 }
        Button {
            objectName: "detail-error-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            highlighted: true
            text: l10n.messages.commonTryAgain
            onClicked: page.model.retry()
        }
    }

    Flickable {
        id: flick
        objectName: "detail-content"
        visible: page.model.state === "content"
        anchors { left: parent.left; right: parent.right; top: freshness.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        NumberAnimation { id: reveal; target: flick; property: "contentY"; to: 0; duration: 400; easing.type: Easing.OutCubic }
        function revealTop() { if (flick.contentY > 0) reveal.restart() }

        Column {
            id: content
            width: flick.width
            spacing: 0

            DetailHero { width: parent.width; model: page.model; pageWidth: page.width; ground: page.ground; accent: page.accent }

            Item {
                id: body
                readonly property bool wide: width >= 700
                width: parent.width
                height: bodyLayout.height + 24
                Grid {
                    id: bodyLayout
                    x: 20; y: 24
                    width: parent.width - 40
                    columns: body.wide ? 2 : 1
                    columnSpacing: 40
                    rowSpacing: 20
                    DetailActionRow {
                        id: actions
                        model: page.model
                        wide: body.wide
                        width: body.wide ? implicitWidth : bodyLayout.width
                    }
                    DetailTagColumn {
                        model: page.model
                        width: body.wide ? bodyLayout.width - actions.width - 40 : bodyLayout.width
                    }
                }
            }

            // Cast.
            CastRail {
                width: parent.width
                cast: page.model.cast
            }

            // Titles like this one.
            Column {
                objectName: "detail-similar"
                visible: page.model.similar.count > 0
                width: parent.width
                topPadding: 24
                spacing: 10
                Label {
                    x: 20
                    text: l10n.messages.detailMoreLikeThis
                    color: Theme.palette.textPrimary
                    font: Theme.text.titleLarge.font
                }
                ListView {
                    x: 20; width: parent.width - 20; height: 292
                    orientation: ListView.Horizontal
                    spacing: 16
                    model: page.model.similar
                    delegate: PosterCard {
                        required property int index
                        required property var model
                        width: 160
                        itemKey: "source-poster-" + model.itemId
                        artwork: model.artwork
                        title: model.title
                        caption: model.caption
                        playable: model.playable
                        watched: model.watched
                        progress: model.progress
                        unwatchedCount: model.unwatchedCount
                        onOpened: page.model.openSimilar(index)
                        onPlayRequested: page.model.playSimilar(index)
                    }
                }
            }

            Column {
                objectName: "detail-overview"
                visible: page.model.overview.length > 0
                x: 20; width: parent.width - 40
                topPadding: 24
                spacing: 12
                Row {
                    spacing: 10
                    Rectangle { width: 4; height: 20; radius: 2; color: Theme.palette.primary }
                    Label { text: l10n.messages.detailOverview; color: Theme.palette.textPrimary; font: Theme.text.titleLarge.font }
                }
                Label {
                    objectName: "detail-overview-text"
                    width: parent.width
                    text: page.model.overview
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.4
                    color: Theme.palette.textSecondary
                    font: Theme.text.bodyMedium.font
                }
            }

            Column { id: extra; width: parent.width }

            DockGap {}
        }
    }
}
