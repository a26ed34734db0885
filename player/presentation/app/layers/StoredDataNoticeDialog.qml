import QtQuick
import QtQuick.Templates as T
import Tavro.Core
import Tavro.Theme
import Vitreon

// Saved data that could not be read: what it held, that it is being rebuilt
// when the app fills it again by itself, and where the damaged file was
// kept. Opens once for what is found, over whatever page shows; closing it
// (the button, Escape) dismisses the news.
T.Popup {
    id: dialog
    objectName: "stored-data-notice"

    StoredDataNotice { id: notice }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(560, (parent ? parent.width : 560) - 48)
    implicitHeight: implicitContentHeight
    visible: notice.shown
    onClosed: notice.dismiss()

    contentItem: GlassDialog {
        title: notice.title
        Column {
            width: parent.width
            spacing: 12
            Repeater {
                model: notice.lines
                delegate: TextEdit {
                    required property string modelData
                    required property int index
                    objectName: "stored-data-notice-line-" + index
                    width: parent.width
                    text: modelData
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnTab: false
                    color: Theme.palette.textPrimary
                    font: Theme.text.bodyMedium.font
                }
            }
        }
        actions: [
            GlassDialogAction {
                objectName: "stored-data-notice-dismiss"
                text: l10n.messages.commonDismiss
                onClicked: dialog.close()
            }
        ]
    }
}
