import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Shell
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"

// Around the shell's content: opens the sign-in-again sheet when an account
// that was not offered yet in this run must sign in again, and nothing covers
// the shell. Draws nothing itself.
Item {
    id: prompt
    property bool covered: false
    property bool popupOpen: false
    property var sheet: null

    SignInAgainPromptModel {
        id: promptModel
        covered: prompt.covered
        popupOpen: prompt.popupOpen
        onOpenSheet: {
            prompt.sheet = GlassSheets.show(prompt, sheetContent, { isScrollControlled: true })
            prompt.sheet.finished.connect(result => {
                prompt.sheet = null
                promptModel.sheetClosed(typeof result === "string" ? result : "")
            })
        }
        onCloseSheet: if (prompt.sheet) prompt.sheet.close(undefined)
    }

    property Component sheetContent: Component {
        Flickable {
            id: body
            objectName: "sign-in-again-sheet"
            width: parent ? parent.width : 0
            implicitHeight: Math.min(column.implicitHeight + 48, 640)
            contentHeight: column.implicitHeight + 48
            clip: true
            // Keyboard and remote users confirm at once: the first button has
            // the focus, with its ring.
            Component.onCompleted: Qt.callLater(() => {
                if (rows.count > 0) rows.itemAt(0).goButton.forceActiveFocus(Qt.TabFocusReason)
            })

            ColumnLayout {
                id: column
                x: 24; y: 24
                width: body.width - 48
                spacing: 8

                Label {
                    text: l10n.messages.signInAgainTitle
                    font: Theme.text.titleLarge.font
                    color: Theme.palette.textPrimary
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: l10n.messages.signInAgainBody
                    color: Theme.palette.textSecondary
                }
                Repeater {
                    id: rows
                    model: promptModel.rows
                    delegate: RowLayout {
                        required property var modelData
                        property alias goButton: go
                        objectName: "sign-in-again-" + modelData.accountId
                        Layout.fillWidth: true
                        Glyph {
                            implicitWidth: 20; implicitHeight: 20
                            width: 20; height: 20
                            name: "lock"
                            color: Theme.palette.textSecondary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.palette.textPrimary
                        }
                        Button {
                            id: go
                            objectName: "sign-in-again-go-" + modelData.accountId
                            text: l10n.messages.signInAgainSignIn
                            highlighted: true
                            onClicked: if (prompt.sheet) prompt.sheet.close(modelData.accountId)
                        }
                    }
                }
                Button {
                    objectName: "sign-in-again-later"
                    Layout.alignment: Qt.AlignRight
                    flat: true
                    text: l10n.messages.signInAgainLater
                    onClicked: if (prompt.sheet) prompt.sheet.close(undefined)
                }
            }
        }
    }
}
