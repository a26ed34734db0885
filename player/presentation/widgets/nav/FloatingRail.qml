import QtQuick
import QtQuick.Controls
import Tavro.Shell
import Tavro.Toast
import Vitreon

// The app's own side navigation in the wide layout: a panel floating over the
// page at the leading edge, 72 wide with icons, 272 wide with labels while the
// pointer rests on it, while focus is inside, after its toggle, or pinned. An
// expanded, unpinned rail dims the page behind a scrim that collapses it.
Item {
    id: railRoot

    property string location: "/"
    property real topOffset: 0
    property bool reducedMotion: Motion.reduced
    readonly property bool highContrast: colors.highContrast
    // What the panel's glass blurs: the page beside it.
    property Item backdrop: null

    signal navigate(string location)
    signal sourceNavigate(string location)
    // Escape or Back collapsed the rail: focus goes to the page.
    signal dismissed()

    // The rail as a focus region for the arrow keys, and the row of the
    // current location, where focus lands when it comes from the page.
    readonly property Item region: panelScope
    readonly property Item selectedRow: content.selectedRow

    // Focuses the rail's first row (no row is selected); true when it did.
    function focusFirstRow() { return content.focusFirstRow() }

    NavPalette { id: colors }
    FloatingRailModel { id: rail }

    readonly property int duration: reducedMotion ? 0 : 200
    anchors.fill: parent

    Rectangle {
        id: scrim
        objectName: "rail-scrim"
        anchors.fill: parent
        color: colors.scrim
        opacity: rail.expanded && !rail.pinned ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: railRoot.duration; easing.type: Easing.OutCubic } }
        // A press on the dimmed page collapses the rail and goes on to the
        // page: the first click there is never lost to the scrim. Focus
        // leaves the rail with it, so no row keeps a ring in a collapsed rail.
        MouseArea {
            objectName: "rail-scrim-press"
            anchors.fill: parent
            enabled: rail.expanded && !rail.pinned
            onPressed: mouse => {
                const focused = panelScope.activeFocus
                rail.collapse()
                if (focused) railRoot.dismissed()
                mouse.accepted = false
            }
        }
    }

    FocusScope {
        id: panelScope
        objectName: "floating-rail"
        x: 16
        y: railRoot.topOffset + 16
        width: rail.expanded ? 272 : 72
        height: railRoot.height - y - 16
        activeFocusOnTab: false
        Behavior on width { NumberAnimation { duration: railRoot.duration; easing.type: Easing.OutCubic } }
        onActiveFocusChanged: rail.setFocused(activeFocus)

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
                rail.collapse()
                railRoot.dismissed()
                event.accepted = true
            }
        }

        HoverHandler {
            onHoveredChanged: hovered ? rail.pointerEntered() : rail.pointerLeft()
        }

        GlassSurface {
            objectName: "floating-rail-glass"
            // Expanded, the rail lies over the page as a panel of labels: modal
            // glass (its tint, its wide blur and its lens), so the page's
            // titles do not read through.
            readonly property real tintOpacity: railRoot.highContrast ? 0.96 : (rail.expanded ? 0.94 : 0.8)
            anchors.fill: parent
            Backdrop.source: railRoot.backdrop
            blurSigma: rail.expanded ? 20 : 10
            lensTerm18: rail.expanded ? 0.4 : -1
            lensTerm19: rail.expanded ? 0.7 : -1
            profile: rail.expanded ? "modal" : "control"
            radius: 22
            tint: "surface"
            fillOpacity: tintOpacity
            liquidOpacity: tintOpacity
            borderWidth: 1
            borderColor: Qt.rgba(1, 1, 1, 0.08)
            shadows: [{ color: Qt.rgba(0, 0, 0, 0.1), x: 0, y: 4, blur: 16 }]
        }
        // Toasts keep clear of the rail.
        ToastObstruction { edge: 0; anchors.fill: parent }

        // Laid out at the full width and clipped, so expanding reveals the
        // labels without laying the rows out again.
        Item {
            anchors.fill: parent
            clip: true
            SidebarContent {
                id: content
                width: 272
                height: parent.height
                location: railRoot.location
                rail: true
                railExpanded: rail.expanded
                footer: railFooter
                onNavigate: loc => { railRoot.navigate(loc); rail.navigated() }
                onSourceNavigate: loc => { railRoot.sourceNavigate(loc); rail.navigated() }
            }
        }
    }

    // A button of the rail's footer: a drawn icon, named for assistive
    // technology by what it does.
    component FooterButton: ToolButton {
        id: footerButton
        property string iconName
        property string tip
        property bool lit: false
        width: 48; height: 48
        contentItem: NavIcon { name: footerButton.iconName; color: footerButton.lit ? colors.primary : colors.textSecondary; size: 20 }
        Accessible.name: tip
        // Beside the rail, level with the button: above the footer lies the
        // "Add a server" row and below it the settings rows, which a tip in
        // the usual place would hide.
        ToolTip {
            objectName: footerButton.objectName + "-tip"
            parent: footerButton
            text: footerButton.tip
            visible: footerButton.hovered && text !== ""
            y: (footerButton.height - height) / 2
            onAboutToShow: x = panelScope.width - footerButton.mapToItem(panelScope, 0, 0).x + 8
        }
    }

    Component {
        id: railFooter
        Row {
            height: 48
            spacing: 0
            Connections { target: rail; function onFocusEditButton() { editButton.forceActiveFocus() } }
            FooterButton {
                objectName: "rail-toggle"
                iconName: rail.expanded ? "chevron_left" : "chevron_right"
                tip: rail.expanded ? l10n.messages.navCollapseSidebar : l10n.messages.navExpandSidebar
                focusPolicy: rail.expanded ? Qt.StrongFocus : Qt.NoFocus
                onClicked: rail.toggle()
            }
            Row {
                opacity: rail.expanded ? 1 : 0
                enabled: rail.expanded
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: railRoot.reducedMotion ? 0 : (rail.expanded ? 120 : 100) } }
                FooterButton {
                    objectName: "rail-pin"
                    iconName: "pin"
                    lit: rail.pinned
                    tip: rail.pinned ? l10n.messages.navUnpinSidebar : l10n.messages.navPinSidebar
                    onClicked: rail.togglePinned()
                }
                FooterButton {
                    id: editButton
                    objectName: "rail-edit"
                    iconName: "edit"
                    lit: rail.editing
                    tip: l10n.messages.navEditSidebar
                    onClicked: rail.toggleEditing()
                }
            }
        }
    }
}
