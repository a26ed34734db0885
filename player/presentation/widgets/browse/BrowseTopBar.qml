import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Cast
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import "qrc:/tavro/video_controls"
import Vitreon

// The top bar of a browse page: the leading control (back on a pushed page,
// nothing beside the side rail, else the menu that opens the shell's
// navigation), the icon and title (or a title of the page's own making,
// `titleItem`), the actions, and an optional row below (`below`)
// (chips, a search field) in a band 56 high.
Item {
    id: bar

    property string title: ""
    property string icon: ""          // a glyph name
    // Drawn instead of the title text when set; it takes the title's width.
    property Component titleItem: null
    default property alias actions: actionRow.data
    property Component below: null
    // A page that always offers back (it may have been opened by a deep
    // link with nothing under it) handles `backPressed` itself.
    property bool alwaysBack: false
    property string backKey: "browse-back"
    signal backPressed()
    // The shell shows its side rail from a width of 600 (no host bar here).
    readonly property var shell: {
        for (let p = bar.parent; p; p = p.parent) if (p.objectName === "app-shell") return p
        return null
    }
    readonly property bool railShown: shell ? shell.width >= 600 : false

    // A pushed page goes back; the first page of its navigator cannot.
    property bool canPop: false
    Component.onCompleted: {
        const navigator = InheritedScope.inherited.navigator
        canPop = navigator ? navigator.canPop() : false
    }

    implicitHeight: 64 + (below ? 56 + 12 : 0)

    GlassSurface {
        anchors.fill: parent
        tint: "ground"
        radius: 0
    }

    RowLayout {
        id: titleRow
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16 }
        height: 64
        spacing: 10

        GlassIconButton {
            readonly property bool back: bar.canPop || bar.alwaysBack
            objectName: back ? bar.backKey : "source-open-drawer"
            visible: back || !bar.railShown
            glyph: back ? "\u2190" : "\u2630"
            tooltip: back ? l10n.messages.commonBack : l10n.messages.commonMenu
            size: 40
            onPressed: {
                if (bar.alwaysBack) {
                    bar.backPressed()
                    return
                }
                if (bar.canPop) {
                    const router = InheritedScope.inherited.router
                    if (router) router.pop()
                    return
                }
                if (bar.shell) bar.shell.openNavigation()
            }
        }
        Item { visible: bar.railShown && !bar.canPop && !bar.alwaysBack; implicitWidth: 8 }
        Glyph {
            visible: bar.icon.length > 0
            name: bar.icon
            color: Theme.palette.primary
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }
        Loader {
            active: bar.titleItem !== null
            visible: active
            sourceComponent: bar.titleItem
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
        }
        Label {
            objectName: "browse-title"
            visible: bar.titleItem === null
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.text.headlineSmall.font.family
            font.pixelSize: Theme.text.headlineSmall.font.pixelSize
            font.weight: Font.Bold
            font.letterSpacing: -0.3
            color: Theme.palette.textPrimary
            Layout.fillWidth: true
        }
        Row { id: actionRow; spacing: 4; Layout.alignment: Qt.AlignVCenter }
        // The window has no title row of its own on this desktop: the cast
        // button sits at the end of the page's bar.
        Item {
            objectName: "window-title-row-cast"
            visible: castButton.visible
            implicitWidth: castButton.implicitWidth
            implicitHeight: castButton.implicitHeight
            Layout.alignment: Qt.AlignVCenter
            CastButton { id: castButton; size: 40 }
        }
    }

    Loader {
        anchors { left: parent.left; right: parent.right; top: titleRow.bottom; leftMargin: 20; rightMargin: 20 }
        height: 56
        sourceComponent: bar.below
    }
}
