import QtQuick
import Tavro.Status
import Tavro.Theme

// The home page while its rows load: a shimmering hero of the real one's
// shape, then a landscape rail like continue watching and two poster rails.
Flickable {
    id: skeleton

    property real topPadding: 0
    readonly property bool desktop: width >= 900
    readonly property real margin: width >= 1200 ? 32 : width >= 900 ? 24 : 20
    readonly property real gap: width >= 1200 ? 24 : width >= 900 ? 20 : 16

    objectName: "home-skeleton"
    interactive: false
    contentHeight: column.height

    Column {
        id: column
        y: skeleton.topPadding
        width: skeleton.width
        spacing: 32

        Item {
            objectName: "home-skeleton-hero"
            width: parent.width
            height: (skeleton.desktop ? 360 : posterBlock.height + 20 + text.height) + 24 + 32

            ShimmerCard {
                id: posterBlock
                objectName: "home-skeleton-hero-poster"
                x: skeleton.desktop ? skeleton.margin : (parent.width - width) / 2
                y: 24
                width: skeleton.desktop ? 248 : Math.min(skeleton.width * 0.6, 320)
                height: width * 360 / 248
                radius: 22
            }
            Column {
                id: text
                x: skeleton.desktop ? posterBlock.x + posterBlock.width + 36 : skeleton.margin
                y: skeleton.desktop ? posterBlock.y + (posterBlock.height - height) / 2 : posterBlock.y + posterBlock.height + 20
                width: skeleton.desktop ? Math.min(560, skeleton.width - x - skeleton.margin) : skeleton.width - 2 * skeleton.margin
                spacing: 0
                ShimmerCard { width: 80; height: 24; radius: 8; anchors.horizontalCenter: skeleton.desktop ? undefined : parent.horizontalCenter }
                Item { width: 1; height: 14 }
                ShimmerCard { width: skeleton.desktop ? 300 : 200; height: skeleton.desktop ? 48 : 30; radius: 8; anchors.horizontalCenter: skeleton.desktop ? undefined : parent.horizontalCenter }
                Item { width: 1; height: 12 }
                ShimmerCard { width: skeleton.desktop ? 420 : 280; height: 2 * Theme.text.bodyLarge.font.pixelSize * 1.4; radius: 6; anchors.horizontalCenter: skeleton.desktop ? undefined : parent.horizontalCenter }
                Item { width: 1; height: 20 }
                ShimmerCard { visible: skeleton.desktop; width: 220; height: 52; radius: 16 }
                ShimmerCard { visible: !skeleton.desktop; width: parent.width; height: 52; radius: 16 }
                Item { visible: !skeleton.desktop; width: 1; height: 10 }
                ShimmerCard { visible: !skeleton.desktop; width: parent.width; height: 52; radius: 16 }
            }
        }

        Repeater {
            model: 3
            delegate: Column {
                required property int index
                readonly property bool landscape: index === 0
                readonly property real cardWidth: landscape ? 320 : 140
                objectName: "home-skeleton-slot-" + index
                width: column.width
                spacing: 12
                ShimmerCard { x: skeleton.margin; width: 150; height: 24; radius: 6 }
                Row {
                    objectName: "home-skeleton-rail"
                    x: skeleton.margin
                    spacing: skeleton.gap
                    Repeater {
                        // None before the skeleton has its width: the cards
                        // made at width 0 and let go of as it settled stayed
                        // behind out of the window, sweeping for ever.
                        model: skeleton.width > 0 ? Math.ceil(skeleton.width / (cardWidth + skeleton.gap)) + 1 : 0
                        delegate: Column {
                            spacing: 0
                            ShimmerCard { width: cardWidth; height: landscape ? 180 : 250; radius: 8 }
                            Item { visible: landscape; width: 1; height: 10 }
                            ShimmerCard { visible: landscape; width: 180; height: 12; radius: 4 }
                            Item { visible: landscape; width: 1; height: 6 }
                            ShimmerCard { visible: landscape; width: 120; height: 10; radius: 4 }
                        }
                    }
                }
            }
        }
    }
}
