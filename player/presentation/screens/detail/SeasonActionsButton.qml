import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// The chosen season's actions: mark the whole season watched or unwatched.
ToolButton {
    id: button

    property var model              // a ShowDetailModel

    objectName: "season-actions"
    visible: model.seasonActionsShown
    implicitWidth: 40; implicitHeight: 40
    contentItem: Glyph {
        width: 22; height: 22
        name: "more-vert"
        color: Theme.palette.textSecondary
    }
    ToolTip.visible: hovered
    ToolTip.text: l10n.messages.showSeasonActionsTooltip
    onClicked: menu.popup(button, button.width - menu.width, button.height)

    Menu {
        id: menu
        objectName: "season-actions-menu"
        MenuItem {
            objectName: "season_watched"
            text: l10n.messages.showSeasonMarkWatched
            onTriggered: button.model.seasonAction("season_watched")
        }
        MenuItem {
            objectName: "season_unwatched"
            text: l10n.messages.showSeasonMarkUnwatched
            onTriggered: button.model.seasonAction("season_unwatched")
        }
    }
}
