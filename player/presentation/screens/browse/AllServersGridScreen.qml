import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Vitreon

// The movies or shows of every server in All servers as one grid, under the
// sort chips (title, date added, release date), the note of servers that
// cannot sort that way and the banner of servers that did not answer.
Item {
    id: screen

    property string kind
    property string scope
    property NavRoute route
    property AllServersGridViewModel model: AllServersGridViewModel { kind: screen.kind }

    objectName: "all-grid-screen"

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
        title: screen.model.title
        icon: screen.kind === "shows" ? "fit" : "play"
        below: sortChips
    }

    Component {
        id: sortChips
        FocusMemoryRegion {
            objectName: "all-grid-sort-row"
            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: screen.model.sortChips
                    delegate: GlassChip {
                        required property var modelData
                        required property int index
                        FocusMemoryItem.key: modelData.key
                        FocusMemoryItem.index: index
                        objectName: modelData.key
                        label: modelData.label
                        selected: modelData.selected
                        onSelectedToggled: screen.model.chooseSort(modelData.id)
                    }
                }
            }
        }
    }

    Column {
        id: notes
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; leftMargin: 20; rightMargin: 20; topMargin: 8 }
        spacing: 8
        Label {
            objectName: "all-sort-skipped-note"
            visible: screen.model.skippedNote.length > 0
            width: parent.width
            text: screen.model.skippedNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.palette.textSecondary
            font: Theme.text.bodySmall.font
        }
        AllServersBanner {
            width: parent.width
            unavailableText: screen.model.bannerText
            signInText: screen.model.signInText
            onRetry: screen.model.retry()
            onDismiss: screen.model.dismissBanner()
            onManageServers: screen.model.manageServers()
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: notes.bottom; bottom: parent.bottom }

        BusyIndicator {
            objectName: "all-grid-loading"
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
        BrowseEmptyState {
            objectName: "all-grid-empty"
            anchors.centerIn: parent
            visible: screen.model.state === "empty"
            message: l10n.messages.allServersNothingHere
            hint: ""
            icon: screen.kind === "shows" ? "fit" : "play"
        }
        BrowseGrid {
            objectName: "all-grid"
            anchors.fill: parent
            allServers: true
            visible: screen.model.state === "items"
            model: screen.model.posters
            complete: !screen.model.hasMore
            onNearEnd: screen.model.loadMore()
            onEndRequested: screen.model.loadToEnd()
            onPulled: screen.model.retry()
            onOpened: (index) => screen.model.open(index)
            onPlayRequested: (index) => screen.model.open(index)
        }
    }
}
