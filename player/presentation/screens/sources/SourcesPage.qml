import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme
import Vitreon

// The frame of an add-source screen: a title bar with a back button and a
// centred column at most `maxWidth` wide, which scrolls.
Page {
    id: page
    property string heading
    property int maxWidth: 520
    // The platform asks for reduced motion: scrolls jump instead of easing.
    property bool reducedMotion: Motion.reduced
    readonly property int scrollDuration: reducedMotion ? 0 : 250
    default property alias content: column.data
    // False where the back arrow would lead nowhere: it is not shown.
    property bool canGoBack: true
    signal back()

    // Escape and the Back key leave the page as its back arrow does, also
    // where nothing lies under it for the navigator's own Escape to pop.
    focus: true
    Keys.onPressed: (event) => {
        if (page.canGoBack && (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)) {
            event.accepted = true
            page.back()
        }
    }

    // Scrolls `item` (inside the column) to the top of the view, as far as
    // the content allows, easing out over the scroll duration.
    function scrollIntoView(item) {
        if (!item) return
        const top = item.mapToItem(column, 0, 0).y + column.y - 8
        const target = Math.max(0, Math.min(top, scroll.contentHeight - scroll.height))
        scrollAnimation.stop()
        if (page.scrollDuration === 0) {
            scroll.contentY = target
            return
        }
        scrollAnimation.to = target
        scrollAnimation.start()
    }

    background: Rectangle { color: Theme.palette.background }

    header: ToolBar {
        RowLayout {
            // Without the back arrow the title keeps the page's margin.
            anchors { fill: parent; leftMargin: page.canGoBack ? 4 : 16; rightMargin: 16 }
            ToolButton {
                objectName: "sources-back"
                visible: page.canGoBack
                text: "\u2039"
                font.pixelSize: 22
                onClicked: page.back()
            }
            Label {
                objectName: "sources-title"
                text: page.heading
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "sources-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        NumberAnimation {
            id: scrollAnimation
            target: scroll
            property: "contentY"
            duration: page.scrollDuration
            easing.type: Easing.OutCubic
        }
        ColumnLayout {
            id: column
            width: Math.min(page.maxWidth, scroll.width - 32)
            x: Math.max(16, (scroll.width - width) / 2)
            y: 16
            spacing: 12
        }
    }
}
