import QtQuick

// The responsive poster grid of the browse screens: columns fill the width
// at the page margins of the window's width, cards keep the poster's 2:3
// shape. `nearEnd` fires when fewer than 800 pixels are left below the view.
GridView {
    id: grid

    signal nearEnd()
    signal opened(int index)
    signal playRequested(int index)
    // The context menu of a card, to open below `anchor`.
    signal menuRequested(int index, Item anchor)

    readonly property real margin: width >= 1200 ? 32 : width >= 900 ? 24 : 20
    readonly property real spacing: width >= 1200 ? 24 : width >= 900 ? 20 : 16
    readonly property int columns: Math.max(2, Math.floor((width - 2 * margin + spacing) / (150 + spacing)))
    readonly property real cardWidth: (width - 2 * margin - (columns - 1) * spacing) / columns

    clip: true
    leftMargin: margin
    rightMargin: margin
    topMargin: 16
    bottomMargin: 32
    cellWidth: cardWidth + spacing
    cellHeight: cardWidth * 1.5 + 52 + spacing
    keyNavigationEnabled: true
    activeFocusOnTab: true
    cacheBuffer: 400

    function checkEnd() {
        if (count > 0 && contentHeight - (contentY + height) < 800) grid.nearEnd()
    }
    onContentYChanged: checkEnd()
    onContentHeightChanged: checkEnd()
    onHeightChanged: checkEnd()

    delegate: Item {
        required property int index
        required property string itemId
        required property string title
        required property string caption
        required property var artwork
        required property bool playable
        required property bool watched
        required property real progress
        width: grid.cellWidth
        height: grid.cellHeight
        PosterCard {
            width: grid.cardWidth
            height: width * 1.5 + 52
            itemKey: "source-poster-" + parent.itemId
            artwork: parent.artwork
            title: parent.title
            caption: parent.caption
            playable: parent.playable
            watched: parent.watched
            progress: parent.progress
            playLabel: l10n.messages.commonPlay
            onOpened: grid.opened(parent.index)
            onPlayRequested: grid.playRequested(parent.index)
            onMenuRequested: grid.menuRequested(parent.index, this)
        }
    }
}
