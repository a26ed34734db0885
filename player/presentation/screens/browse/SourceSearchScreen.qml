import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import "qrc:/tavro/video_controls"
import Vitreon

// Searches one source: the field under the title, kind chips, and the
// results as posters.
Item {
    id: screen

    property string sourceId
    property var q
    property NavRoute route
    property SourceSearchViewModel model: SourceSearchViewModel {
        sourceId: screen.sourceId
        initialText: screen.q ? screen.q : ""
    }

    objectName: "source-search-screen"

    // The field takes the keyboard whenever the screen is given it (a
    // new page gets the focus once it is shown, after the field was made).
    property Item _field: null
    onActiveFocusChanged: if (activeFocus && _field && Window.activeFocusItem === screen) _field.forceActiveFocus()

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
        below: screen.model.state === "unsupported" ? null : fieldRow
    }

    Component {
        id: fieldRow
        TextField {
            objectName: "source-search-field"
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            width: parent ? parent.width : 400
            placeholderText: l10n.messages.sourcesSearchHint
            text: screen.q ? screen.q : ""
            inputMethodHints: Qt.ImhNoPredictiveText
            focus: true
            Component.onCompleted: {
                screen._field = this
                forceActiveFocus()
            }
            onTextEdited: screen.model.setText(text)
            leftPadding: 40
            Glyph { x: 12; anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; name: "search"; color: Theme.palette.textSecondary }
        }
    }

    Label {
        objectName: "source-search-unsupported"
        anchors.centerIn: parent
        visible: screen.model.state === "unsupported"
        text: l10n.messages.sourcesSearchUnsupported
        color: Theme.palette.textSecondary
        font: Theme.text.bodyLarge.font
    }

    FocusMemoryRegion {
        id: kinds
        objectName: "source-search-kind-row"
        visible: screen.model.state !== "unsupported"
        anchors { left: parent.left; top: topBar.bottom; leftMargin: 20; topMargin: 12 }
        width: kindRow.implicitWidth
        height: kindRow.implicitHeight
    Row {
        id: kindRow
        spacing: 8
        Repeater {
            model: [
                { name: "all", label: l10n.messages.sourcesSearchKindAll },
                { name: "movies", label: l10n.messages.navMovies },
                { name: "shows", label: l10n.messages.navShowsShort },
                { name: "episodes", label: l10n.messages.sourcesSearchKindEpisodes }
            ]
            delegate: GlassChip {
                required property var modelData
                required property int index
                FocusMemoryItem.key: modelData.name
                FocusMemoryItem.index: index
                objectName: "source-search-kind-" + modelData.name
                label: modelData.label
                selected: screen.model.kind === index
                onSelectedToggled: screen.model.kind = index
            }
        }
    }
    }

    Item {
        visible: screen.model.state !== "unsupported"
        anchors { left: parent.left; right: parent.right; top: kinds.bottom; bottom: parent.bottom; topMargin: 8 }

        BusyIndicator {
            anchors.centerIn: parent
            running: screen.model.state === "loading"
            visible: running
        }
        Label {
            objectName: "source-search-nothing"
            anchors.centerIn: parent
            visible: screen.model.state === "nothing"
            text: l10n.messages.sourcesSearchNothingFound
            color: Theme.palette.textSecondary
            font: Theme.text.bodyLarge.font
        }
        SourceErrorView {
            anchors.centerIn: parent
            visible: screen.model.state === "error"
            text: screen.model.errorText
            unauthorized: false
            onRetry: screen.model.retry()
        }
        BrowseGrid {
            objectName: "source-search-results"
            anchors.fill: parent
            topMargin: 8
            visible: screen.model.state === "results"
            model: screen.model.posters
            onOpened: (index) => screen.model.open(index)
            onPlayRequested: (index) => screen.model.play(index)
        }
    }
}
