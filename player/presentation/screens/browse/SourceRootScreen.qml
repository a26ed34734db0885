import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Theme

// The page a source opens on: the library screen of its first library
// (movies before shows), made anew when that library changes (a folder
// added to a file source, say).
Item {
    id: screen

    property string sourceId
    property string scope
    property NavRoute route
    property SourceRootViewModel model: SourceRootViewModel { sourceId: screen.sourceId }

    objectName: "source-root-screen"

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    Repeater {
        model: screen.model.state === "library" ? [screen.model.libraryId] : []
        delegate: SourceLibraryScreen {
            required property string modelData
            width: screen.width
            height: screen.height
            sourceId: screen.sourceId
            libraryId: modelData
            route: screen.route
        }
    }

    BrowseTopBar {
        visible: screen.model.state !== "library"
        anchors { left: parent.left; right: parent.right; top: parent.top }
    }

    BusyIndicator {
        objectName: "source-root-loading"
        anchors.centerIn: parent
        running: screen.model.state === "loading"
        visible: running
    }

    BrowseEmptyState {
        anchors.centerIn: parent
        visible: screen.model.state === "empty"
        message: l10n.messages.sourcesLibraryEmptyMovies
        icon: "play"
    }

    SourceErrorView {
        anchors.centerIn: parent
        visible: screen.model.state === "error"
        text: screen.model.errorText
        onRetry: screen.model.retry()
    }
}
