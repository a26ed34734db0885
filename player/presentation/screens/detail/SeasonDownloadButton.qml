import QtQuick
import QtQuick.Controls
import Tavro.Theme
import "qrc:/tavro/video_controls"

// Downloads the chosen season; with two seasons or more it asks first
// whether to take that season or all of them.
ToolButton {
    id: button

    property var model              // a ShowDetailModel

    objectName: "source-season-download"
    visible: model.seasonDownloadShown
    implicitWidth: 40; implicitHeight: 40
    contentItem: Glyph {
        width: 22; height: 22
        name: "download"
        color: Theme.palette.textSecondary
    }
    ToolTip.visible: hovered
    ToolTip.text: l10n.messages.showDownloadSeasonTooltip
    onClicked: {
        if (model.seasonCount < 2) model.downloadSeasons(false)
        else menu.popup(button, 0, button.height)
    }

    Menu {
        id: menu
        MenuItem {
            objectName: "source-download-one-season"
            text: l10n.messages.showDownloadSeasonNumber(button.model.selectedSeason)
            onTriggered: button.model.downloadSeasons(false)
        }
        MenuItem {
            objectName: "source-download-all-seasons"
            text: l10n.messages.showDownloadAllSeasons
            onTriggered: button.model.downloadSeasons(true)
        }
    }
}
