import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme

// The folders of a connected store: "This folder", then its sub-folders, each
// with a tick box and, once ticked, what it holds. Tapping a sub-folder opens
// it; the up button climbs.
ColumnLayout {
    id: browser
    property var model
    property string keyPrefix
    property string problem
    property string location
    // A listing runs (the rows wait), the browser stands at the highest
    // folder it may reach, the last listing's problem (the host's wins).
    readonly property bool listing: browser.model.listing === true
    readonly property bool atRoot: browser.model.atRoot === true
    readonly property string shownProblem: browser.problem.length > 0 ? browser.problem
                                          : (browser.model.listingProblem || "")
    spacing: 6
    Layout.fillWidth: true

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: browser.keyPrefix + "-up"
            text: "\u2191 " + l10n.messages.filesPickUp
            enabled: !browser.model.busy && !browser.listing && !browser.atRoot
            onClicked: browser.model.up ? browser.model.up() : browser.model.back()
        }
        Label { objectName: browser.keyPrefix + "-dir"; text: browser.location; textFormat: Text.PlainText; elide: Text.ElideMiddle; Layout.fillWidth: true; opacity: 0.7 }
    }

    Label {
        objectName: browser.keyPrefix + "-error"
        visible: browser.shownProblem.length > 0
        text: browser.shownProblem
        textFormat: Text.PlainText
        color: Theme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Repeater {
        objectName: browser.keyPrefix + "-folder-list"
        model: browser.model.folders
        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: browser.keyPrefix + "-folder-" + modelData.path
            Layout.fillWidth: true
            enabled: index === 0 || !browser.listing
            onClicked: if (index > 0 && !browser.model.busy && !browser.listing) browser.model.open(modelData.folder || modelData.path)
            contentItem: RowLayout {
                CheckBox {
                    objectName: browser.keyPrefix + "-tick-" + row.modelData.path
                    checked: row.modelData.ticked
                    // "This folder" waits for its listing to arrive.
                    enabled: !browser.model.busy && !(row.index === 0 && (browser.listing || browser.model.loaded !== true))
                    onToggled: browser.model.toggle(row.modelData.path, checked)
                }
                Label {
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                FilesLibraryKindPicker {
                    keyPrefix: browser.keyPrefix + "-kind-" + row.modelData.path
                    showCaption: false
                    visible: row.modelData.ticked
                    enabledPicker: !browser.model.busy
                    kind: row.modelData.kind
                    onChosen: (kind) => browser.model.setFolderKind(row.modelData.path, kind)
                }
            }
        }
    }

    Label {
        objectName: browser.keyPrefix + "-empty"
        visible: browser.model.folders.length <= 1
        text: l10n.messages.filesPickNoFolders
        opacity: 0.7
    }
}
