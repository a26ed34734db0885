import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Detail
import Tavro.Theme
import "qrc:/tavro/video_controls"

// Corrects what a file-source title was matched to: search by title and an
// optional year, pick the right result, or remove the match. Opened by the
// film, show and item pages:
//
//   const sheet = fixMatch.createObject(page, { sourceId, kind, itemId, title })
//   sheet.finished.connect(changed => ...)   // true once the match changed
//   sheet.open()
Popup {
    id: sheet

    property alias sourceId: match.sourceId
    property alias kind: match.kind
    property alias itemId: match.itemId
    property alias title: match.title
    property FixMatchModel model: FixMatchModel {
        id: match
        onFinished: changed => { sheet.changed = changed; sheet.close() }
    }
    property bool changed: false
    readonly property real windowWidth: parent ? (parent.Window.window ? parent.Window.window.width : parent.width) : 0
    readonly property real windowHeight: parent ? (parent.Window.window ? parent.Window.window.height : parent.height) : 0
    readonly property color errorColor: "#F04D4D"

    // Emitted once, when the sheet closes: whether the match changed.
    signal finished(bool changed)

    objectName: "fix-match-sheet"
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 16
    width: Math.min(windowWidth, 640)
    height: Math.min(windowHeight, column.implicitHeight + 2 * padding)
    x: (windowWidth - width) / 2
    y: windowHeight - height
    onOpened: titleField.forceActiveFocus()
    onClosed: { sheet.finished(sheet.changed); sheet.destroy() }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
    background: Rectangle { color: Theme.palette.surface; radius: 16 }

    contentItem: Column {
        id: column
        spacing: 12

        Label {
            text: l10n.messages.filesFixMatch
            color: Theme.palette.textPrimary
            font: Theme.text.titleLarge.font
        }

        Row {
            width: parent.width
            spacing: 12
            TextField {
                id: titleField
                objectName: "fix-match-title"
                width: parent.width - yearField.width - searchButton.width - 2 * parent.spacing
                placeholderText: l10n.messages.filesFixMatchTitleLabel
                text: match.title
                onTextEdited: match.title = text
                onAccepted: match.search()
            }
            TextField {
                id: yearField
                objectName: "fix-match-year"
                width: 88
                placeholderText: l10n.messages.filesFixMatchYearLabel
                inputMethodHints: Qt.ImhDigitsOnly
                text: match.year
                onTextEdited: match.year = text
                onAccepted: match.search()
            }
            RoundButton {
                id: searchButton
                objectName: "fix-match-search"
                enabled: !match.busy
                anchors.verticalCenter: titleField.verticalCenter
                contentItem: Glyph { name: "search"; color: Theme.palette.textPrimary; width: 20; height: 20 }
                Accessible.name: l10n.messages.filesFixMatch
                onClicked: match.search()
            }
        }

        ProgressBar {
            objectName: "fix-match-busy"
            visible: match.busy
            width: parent.width
            indeterminate: true
        }

        Label {
            objectName: "fix-match-failure"
            visible: match.failure.length > 0
            width: parent.width
            text: match.failure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: sheet.errorColor
        }

        Label {
            objectName: "fix-match-none"
            visible: match.noResults
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: l10n.messages.filesFixMatchNoResults
            color: Theme.palette.textSecondary
        }

        ListView {
            id: list
            objectName: "fix-match-results"
            visible: count > 0
            width: parent.width
            height: Math.min(contentHeight, Math.max(120, sheet.windowHeight - 260))
            clip: true
            model: match.results
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "fix-match-result-" + modelData.id
                width: list.width
                height: 72
                enabled: !match.busy
                onClicked: match.pick(index)
                contentItem: Row {
                    spacing: 12
                    Rectangle {
                        width: 40; height: 60; radius: 4
                        color: "#22808080"
                        clip: true
                        Glyph { anchors.centerIn: parent; name: "play"; color: Theme.palette.textTertiary; width: 16; height: 16 }
                        ArtworkImage { anchors.fill: parent; source: modelData.poster; cache: ArtworkImage.Poster }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Label { text: modelData.title; textFormat: Text.PlainText; color: Theme.palette.textPrimary; font.weight: Font.DemiBold }
                        Label { visible: modelData.year.length > 0; text: modelData.year; textFormat: Text.PlainText; color: Theme.palette.textSecondary }
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: unmatch.implicitHeight
            Button {
                id: unmatch
                objectName: "fix-match-unmatch"
                anchors.right: parent.right
                flat: true
                enabled: !match.busy
                text: l10n.messages.filesFixMatchUnmatch
                onClicked: match.unmatch()
            }
        }
    }
}
