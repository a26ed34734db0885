import QtQuick
import QtQuick.Controls
import Tavro.Browse
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Vitreon

// A saved filter as a page: its source's library under the filter's query,
// with "Save this view as a filter" in the bar's menu; the not-found page
// when the filter (or its source) is gone.
Item {
    id: screen

    property string sourceId
    property string filterId
    property NavRoute route
    property FilterScreenViewModel model: FilterScreenViewModel {
        sourceId: screen.sourceId
        filterId: screen.filterId
    }

    objectName: "filter-screen"

    BusyIndicator {
        objectName: "filter-loading"
        anchors.centerIn: parent
        running: screen.model.state === "loading"
        visible: running
    }

    Label {
        objectName: "filter-error"
        anchors.centerIn: parent
        visible: screen.model.state === "error"
        text: screen.model.errorText
        textFormat: Text.PlainText
        color: Theme.palette.textPrimary
    }

    Column {
        objectName: "filter-not-found"
        anchors.centerIn: parent
        visible: screen.model.state === "notFound"
        spacing: 16
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: l10n.messages.filterNotFound
            color: Theme.palette.textPrimary
            font: Theme.text.titleMedium.font
        }
        Button {
            objectName: "filter-go-home"
            anchors.horizontalCenter: parent.horizontalCenter
            highlighted: true
            text: l10n.messages.filterGoHome
            onClicked: {
                const router = InheritedScope.inherited.router
                if (router) router.go("/")
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.model.state === "library" && screen.model.library !== null
        sourceComponent: SourceLibraryScreen {
            objectName: "filter-" + screen.filterId
            sourceId: screen.sourceId
            route: screen.route
            model: screen.model.library
            titleIcon: "filter"
            extraAction: Component {
                GlassIconButton {
                    id: more
                    objectName: "filter-more"
                    glyph: "\u22ee"
                    tooltip: l10n.messages.commonMenu
                    size: 40
                    onPressed: menu.popup(more, 0, more.height)
                    Menu {
                        id: menu
                        MenuItem {
                            objectName: "save_filter"
                            text: l10n.messages.sourcesLibrarySaveFilter
                            onTriggered: editor.openCopy(more, screen.model.filterJson)
                        }
                    }
                }
            }
        }
    }

    FilterEditorSheet { id: editor }
}
