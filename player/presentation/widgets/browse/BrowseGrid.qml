import QtQuick
import Tavro.Browse
import Tavro.Core

// The responsive poster grid of the browse screens: 2 to 8 columns by width,
// the page's side padding and card spacing (4 more between rows), cards in
// the poster's 2:3 shape with their captions below. `nearEnd` fires when
// fewer than 800 pixels are left below the view.
//
// Home and End (with or without Ctrl) move the focus to the first and the
// last poster, Page Up and Page Down by the rows the view shows, in the same
// column. While the listing has pages to come (`complete` false), End asks
// for all of them at once (`endRequested`) and moves on to the last poster
// once they came; the view does not visit the pages in between.
GridView {
    id: grid

    // All-servers posters are keyed by their source as well.
    property bool allServers: false
    // No more pages to come.
    property bool complete: true
    // End was pressed while pages were still to come, and the poster it
    // focused last.
    property bool seekingEnd: false
    property Item seekCard: null
    signal nearEnd()
    // End was pressed while pages were still to come: every page left is
    // wanted.
    signal endRequested()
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
    // Each cell holds its card and the spacing after it; the last column's
    // spacing lies inside the right padding, so the cards end at the margin.
    // The view counts its columns as the cells that fit between the margins:
    // a hundredth of a pixel keeps rounding from dropping the last one.
    rightMargin: margin - spacing - 0.01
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

    // The poster at `index` takes the focus, brought into view first.
    function focusPoster(index) {
        if (count === 0) return
        const target = Math.max(0, Math.min(count - 1, index))
        positionViewAtIndex(target, GridView.Contain)
        const cell = itemAtIndex(target)
        if (!cell) return
        FocusMemory.requestFocus(cell.card)
        seekCard = cell.card
    }
    // The focus is still where End put it (no key or click moved it since).
    function stillSeeking() {
        if (seekingEnd && seekCard && seekCard.activeFocus) return true
        seekingEnd = false
        return false
    }

    // Home, End, Page Up and Page Down from the poster at `from`.
    function jump(from, event) {
        const rows = Math.max(1, Math.floor((height - topMargin) / cellHeight))
        let target = -1
        switch (event.key) {
        case Qt.Key_Home: target = 0; break
        case Qt.Key_End: target = count - 1; break
        case Qt.Key_PageUp: target = Math.max(0, from - rows * columns); break
        case Qt.Key_PageDown: target = Math.min(count - 1, from + rows * columns); break
        default: return
        }
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        if (modifiers !== Qt.NoModifier && !(modifiers === Qt.ControlModifier
                && (event.key === Qt.Key_Home || event.key === Qt.Key_End))) return
        event.accepted = true
        seekingEnd = event.key === Qt.Key_End && !complete
        focusPoster(target)
        if (seekingEnd) grid.endRequested()
    }
    // Each change of the count or of `complete` while End is sought: asks
    // again while pages are still to come (a page that was loading when End
    // came in made the first ask return), and once the view has laid out
    // the whole listing, the focus goes to its last poster.
    function followEnd() {
        if (!stillSeeking()) return
        if (!complete) {
            grid.endRequested()
            return
        }
        const laidOut = model === null || model === undefined || model.count === undefined || model.count === count
        if (!laidOut) return
        seekingEnd = false
        focusPoster(count - 1)
    }
    onCountChanged: if (seekingEnd) Qt.callLater(followEnd)
    onCompleteChanged: if (complete && seekingEnd) Qt.callLater(followEnd)
    onContentYChanged: checkEnd()
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (verticalOvershoot < -72) grid.pulled()
    onContentHeightChanged: checkEnd()
    onHeightChanged: checkEnd()

    delegate: Item {
        id: cell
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
        readonly property alias card: poster
        width: grid.cellWidth
        height: grid.cellHeight
        Keys.onPressed: (event) => grid.jump(cell.index, event)
        PosterCard {
            id: poster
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
