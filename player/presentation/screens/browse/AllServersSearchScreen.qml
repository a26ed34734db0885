import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"

// Searching every server of All servers as the user types: the field under
// the title (focused on open), then the banner of servers that did not
// answer and a row of results per kind.
Item {
    id: screen

    property string scope
    property NavRoute route
    property AllServersSearchViewModel model: AllServersSearchViewModel {}

    objectName: "all-search-screen"

    // The field takes the keyboard whenever the screen is given it (a
    // new page gets the focus once it is shown, after the field was made).
    // The field itself, once the top bar has made it from its component.
    property Item field: null
    onActiveFocusChanged: if (activeFocus && Window.activeFocusItem === screen && field) field.forceActiveFocus()

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = InheritedScope.inherited.router
            if (router) router.push(location)
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    BrowseTopBar {
        id: topBar
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: l10n.messages.navSearch
        icon: "search"
        below: searchField
    }

    Component {
        id: searchField
        Item {
            TextField {
                id: field
                objectName: "all-search-field"
                anchors.centerIn: parent
                width: Math.min(parent.width, 640)
                focus: true
                font.pixelSize: 18
                leftPadding: 40
                placeholderText: screen.model.hint
                placeholderTextColor: Qt.rgba(Theme.palette.textSecondary.r, Theme.palette.textSecondary.g,
                                              Theme.palette.textSecondary.b, 0.6)
                color: Theme.palette.textPrimary
                background: Item {}
                inputMethodHints: Qt.ImhNoPredictiveText
                onTextChanged: screen.model.query(text)
                Component.onCompleted: {
                    screen.field = field
                    forceActiveFocus()
                }
                Glyph {
                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                    width: 20; height: 20
                    name: "search"
                    color: Theme.palette.textSecondary
                }
            }
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }

        BusyIndicator {
            objectName: "all-search-loading"
            anchors.centerIn: parent
            running: screen.model.state === "loading"
            visible: running
        }
        SourceErrorView {
            anchors.centerIn: parent
            visible: screen.model.state === "error"
            text: screen.model.errorText
            onRetry: screen.model.retry()
        }

        Flickable {
            objectName: "all-search-results"
            anchors.fill: parent
            visible: screen.model.state === "results" || screen.model.state === "nothing"
            contentHeight: column.y + column.height + dockGap.height
            DockGap { id: dockGap }
            clip: true
            Column {
                id: column
                y: 16
                width: parent.width
                spacing: 24
                AllServersBanner {
                    x: 20
                    width: parent.width - 40
                    unavailableText: screen.model.bannerText
                    signInText: screen.model.signInText
                    onRetry: screen.model.retry()
                    onDismiss: screen.model.dismissBanner()
                    onManageServers: screen.model.manageServers()
                }
                Label {
                    objectName: "all-search-nothing"
                    visible: screen.model.state === "nothing"
                    width: parent.width
                    topPadding: 48
                    horizontalAlignment: Text.AlignHCenter
                    text: l10n.messages.sourcesSearchNothingFound
                    color: Theme.palette.textSecondary
                    font: Theme.text.titleMedium.font
                }
                Repeater {
                    model: screen.model.sections
                    delegate: HomePosterRow {
                        required property var modelData
                        width: column.width
                        rowKey: modelData.key
                        titleKey: modelData.key + "-title"
                        title: modelData.title
                        posters: modelData.posters
                        allServers: true
                        playLabel: l10n.messages.commonPlay
                        onOpened: (index) => screen.model.open(modelData.name, index)
                        onPlayRequested: (index) => screen.model.open(modelData.name, index)
                    }
                }
            }
        }
    }
}
