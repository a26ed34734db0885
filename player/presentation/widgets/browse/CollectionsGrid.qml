import QtQuick
import Tavro.Browse
import Tavro.Core

// A grid of collection cards: 2 to 6 columns by width, the page's side
// padding and card spacing, cards 0.85 as wide as high. `collections` holds
// {key, name, subtitle, smart, itemCount, posters} entries.
GridView {
    id: grid

    property var collections: []
    signal opened(int index)
    // A pull down past the top edge.
    signal pulled()

    readonly property real margin: Breakpoints.horizontalPadding(width)
    readonly property real spacing: Breakpoints.cardSpacing(width)
    readonly property int columns: BrowseGridMath.collectionColumns(width)
    readonly property real cardWidth: Math.max(1, (width - 2 * margin - (columns - 1) * spacing) / columns)

    clip: true
    leftMargin: margin
    // The last column's spacing lies inside the right padding (as in
    // BrowseGrid), so the view lays out every column the cards are sized for.
    rightMargin: margin - spacing - 0.01
    topMargin: 16
    footer: DockGap {}
    cellWidth: cardWidth + spacing
    cellHeight: cardWidth / 0.85 + spacing
    keyNavigationEnabled: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (verticalOvershoot < -72) grid.pulled()
    model: collections

    delegate: Item {
        required property int index
        required property var modelData
        width: grid.cellWidth
        height: grid.cellHeight
        CollectionCard {
            objectName: "collection-" + parent.modelData.key
            width: grid.cardWidth
            height: grid.cardWidth / 0.85
            name: parent.modelData.name
            subtitle: parent.modelData.subtitle
            smart: parent.modelData.smart
            itemCount: parent.modelData.itemCount
            posters: parent.modelData.posters
            onTapped: grid.opened(parent.index)
        }
    }
}
