import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Theme
import Tavro.Sources

// Adds a folder on this computer as a file source.
SourcesPage {
    id: screen
    objectName: "add-folder-screen"
    heading: l10n.messages.filesAddFolderTitle
    property AddFolderViewModel model: AddFolderViewModel {}
    onBack: model.back()

    ExperimentalNotice { objectName: "add-folder-experimental"; kind: "folder" }

    Button {
        id: choose
        objectName: "add-folder-choose"
        text: l10n.messages.filesChooseFolder
        flat: false
        enabled: !screen.model.busy
        focus: true
        Component.onCompleted: forceActiveFocus()
        onClicked: screen.model.choose()
    }

    // A path typed or pasted, for when no dialog can show or typing is
    // quicker: one that checks out is ready to add, Enter adds it.
    Label { text: l10n.messages.filesFolderPathLabel }
    TextField {
        id: pathField
        objectName: "add-folder-path-field"
        Layout.fillWidth: true
        placeholderText: "~/Videos"
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        enabled: !screen.model.busy
        // The model's path shows however it came (dialog, typing, a gallery);
        // only a person's edits go back to it.
        text: screen.model.pathText
        onTextChanged: if (text !== screen.model.pathText) screen.model.typePath(text)
        onAccepted: screen.model.usePath(text)
    }
    Connections {
        target: screen.model
        function onChanged() { if (pathField.text !== screen.model.pathText) pathField.text = screen.model.pathText }
    }

    Label {
        objectName: "add-folder-path-problem"
        visible: screen.model.pathProblem.length > 0
        text: screen.model.pathProblem
        textFormat: Text.PlainText
        color: Theme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Label {
        objectName: "add-folder-path"
        text: screen.model.hasFolder ? screen.model.chosenPath : l10n.messages.filesNoFolderChosen
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        Layout.fillWidth: true
        opacity: screen.model.hasFolder ? 1 : 0.7
    }

    FilesLibraryKindPicker {
        objectName: "add-folder-kind"
        keyPrefix: "add-folder-kind-select"
        Layout.fillWidth: true
        kind: screen.model.kind
        enabledPicker: !screen.model.busy
        onChosen: (kind) => screen.model.kind = kind
    }

    Label {
        objectName: "add-folder-failed"
        visible: screen.model.addFailed
        text: l10n.messages.filesAddFolderFailed
        color: Theme.error
    }

    Button {
        objectName: "add-folder-save"
        highlighted: true
        enabled: screen.model.canAdd
        text: screen.model.busy ? "" : l10n.messages.filesAddFolderSave
        onClicked: screen.model.add()
        BusyIndicator {
            anchors.centerIn: parent
            running: screen.model.busy
            visible: running
            height: parent.height * 0.7
            width: height
        }
    }
}
