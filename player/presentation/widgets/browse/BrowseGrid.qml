import QtQuick
import Tavro.Browse
import Tavro.Core

// The responsive poster grid of the browse screens: 2 to 8 columns by width,
// the page's side padding and card spacing (4 more between rows), cards in
// the poster's 2:3 shape with their captions below. `nearEnd` fires when
// fewer than 800 pixels are left below the view.
GridView {
    id: grid

    // All-servers posters are keyed by their source as well.
    property bool allServers: false
    signal nearEnd()
    // A pull down past the top edge.
    signal pulled()
    signal opened(int index)
    signal playRequested(int index)
    // The context menu of a card, to open below `anchor`.
    signal menuRequested(int index, Item anchor)

    readonly property real margin: Breakpoints.horizontalPadding(width)
    readonly property real spacing: Breakpoints.cardSpacing(width)
    readonly property int columns: BrowseGridMath.columns(width)
    readonly property real cardWidth: Math.max(1, (width - 2 * margin - (columns - 1) * spacing) / columns)

    clip: true
    leftMargin: margin
    rightMargin: margin
    topMargin: 16
    footer: DockGap {}
    cellWidth: cardWidth + spacing
    cellHeight: cardWidth * 1.5 + 52 + spacing + 4
    keyNavigationEnabled: true
    activeFocusOnTab: true
    cacheBuffer: 400

    function checkEnd() {
        if (count > 0 && contentHeight - (contentY + height) < 800) grid.nearEnd()
    }
    onContentYChanged: checkEnd()
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (verticalOvershoot < -72) grid.pulled()
    onContentHeightChanged: checkEnd()
    onHeightChanged: checkEnd()

    delegate: Item {
        required property int index
        required property string itemId
        required property string sourceId
        required property string title
        required property string caption
        required property var artwork
        required property bool playable
        required property bool watched
        required property real progress
        required property int unwatchedCount
        width: grid.cellWidth
        height: grid.cellHeight
        PosterCard {
            width: grid.cardWidth
            height: width * 1.5 + 52
            itemKey: grid.allServers ? "all-poster-" + parent.sourceId + "-" + parent.itemId
                                     : "source-poster-" + parent.itemId
            artwork: parent.artwork
            title: parent.title
            caption: parent.caption
            playable: parent.playable
            watched: parent.watched
            progress: parent.progress
            unwatchedCount: parent.unwatchedCount
            playLabel: l10n.messages.commonPlay
            onOpened: grid.opened(parent.index)
            onPlayRequested: grid.playRequested(parent.index)
            onMenuRequested: grid.menuRequested(parent.index, this)
        }
    }
}
