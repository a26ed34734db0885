import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The one horizontally scrolling strip of cards of the browse rows. Fades
// show at the edges beyond which more cards lie (more than 10 pixels of
// them); while the pointer is over the rail, round arrows page it by 80 % of
// its width. Mostly vertical scrolling over it moves the page (RailGrabCursor).
//
//   HorizontalRail { model: posters; itemHeight: 260; delegate: PosterCard { ... } }
Item {
    id: rail

    property alias model: list.model
    property alias delegate: list.delegate
    property alias count: list.count
    property real itemHeight: 0
    property string leftFadeKey: ""
    property string rightFadeKey: ""
    property bool reducedMotion: false
    readonly property alias list: list

    // Page padding and card spacing of the window's width.
    readonly property real padding: Window.width >= 1200 ? 32 : Window.width >= 900 ? 24 : 20
    readonly property real spacing: Window.width >= 1200 ? 24 : Window.width >= 900 ? 20 : 16

    readonly property real minimumX: list.originX - list.leftMargin
    readonly property real maximumX: Math.max(minimumX, list.originX + list.contentWidth + list.rightMargin - list.width)
    readonly property bool canScrollBack: list.count > 0 && list.contentX - minimumX > 10
    readonly property bool canScrollForward: list.count > 0 && list.contentX < maximumX - 10
    readonly property bool hovered: hover.hovered

    // Pages by 80 % of the width (back when negative), clamped to the ends.
    function page(forward) {
        const step = list.width * 0.8 * (forward ? 1 : -1)
        const target = Math.max(minimumX, Math.min(maximumX, list.contentX + step))
        slide.stop()
        if (rail.reducedMotion) { list.contentX = target; return }
        slide.to = target
        slide.start()
    }

    implicitHeight: list.count > 0 ? itemHeight : 0
    visible: list.count > 0
    clip: true

    HoverHandler { id: hover }

    RailGrabCursor {
        anchors.fill: parent
        ListView {
            id: list
            objectName: "horizontal-rail-list"
            anchors.fill: parent
            orientation: ListView.Horizontal
            leftMargin: rail.padding
            rightMargin: rail.padding
            spacing: rail.spacing
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            activeFocusOnTab: true
            // A card taking focus scrolls into view.
            onCurrentIndexChanged: if (activeFocus) positionViewAtIndex(currentIndex, ListView.Contain)
        }
    }

    NumberAnimation { id: slide; target: list; property: "contentX"; duration: 350; easing.type: Easing.OutCubic }

    Rectangle {
        objectName: rail.leftFadeKey
        visible: rail.canScrollBack
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 40
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.palette.background }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        objectName: rail.rightFadeKey
        visible: rail.canScrollForward
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: 40
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Theme.palette.background }
        }
    }

    component Arrow: RoundButton {
        property bool forward: true
        width: 40; height: 40
        padding: 0
        anchors.verticalCenter: parent.verticalCenter
        ToolTip.visible: hovered
        ToolTip.text: forward ? l10n.messages.railScrollForward : l10n.messages.railScrollBack
        Accessible.name: ToolTip.text
        background: Rectangle {
            radius: 20
            color: Theme.palette.surfaceHigh
            border.color: Theme.palette.divider
            border.width: 1
        }
        contentItem: Item {
            Glyph {
                anchors.centerIn: parent
                width: 20; height: 20
                name: forward ? "chevron-right" : "chevron-left"
                color: Theme.palette.textPrimary
            }
        }
        onClicked: rail.page(forward)
    }

    Arrow {
        objectName: "horizontal-rail-previous"
        forward: false
        visible: rail.hovered && rail.canScrollBack
        anchors.left: parent.left
        anchors.leftMargin: 4
    }
    Arrow {
        objectName: "horizontal-rail-next"
        visible: rail.hovered && rail.canScrollForward
        anchors.right: parent.right
        anchors.rightMargin: 4
    }
}
