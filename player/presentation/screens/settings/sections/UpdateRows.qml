// The release track picker, then (where a manual check exists) the check
// row: a spinner and no taps while a check or an install runs; a check that
// also installs asks first.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Settings.Sections
import Tavro.Settings.Update

SettingsRowGroup {
    id: rows
    property UpdateRowsModel model: UpdateRowsModel {}

    objectName: "update-rows"
    // Whether any row shows: a track to pick or a check to run.
    readonly property bool hasRows: track.model.trackOptions.length > 0 || rows.model.checkShown

    UpdateTrackSection {
        id: track
        objectName: "update-track-row"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: visible ? 12 : 0
        Layout.bottomMargin: visible ? 12 : 0
    }
    SettingsRow {
        objectName: "check-for-updates-row"
        visible: rows.model.checkShown
        kind: "action"
        title: rows.model.checkTitle
        subtitle: rows.model.checkSubtitle
        trailing: rows.model.busy ? spinner : null
        tapAction: rows.model.busy ? null : () => {
            if (rows.model.confirmFirst) confirm.open()
            else rows.model.check()
        }
    }
    Component {
        id: spinner
        BusyIndicator { implicitWidth: 20; implicitHeight: 20; running: true }
    }
    CheckForUpdatesDialog {
        id: confirm
        onAnswered: (yes) => { if (yes) rows.model.check() }
    }
}
