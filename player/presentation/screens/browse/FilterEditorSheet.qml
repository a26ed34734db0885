import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavro.Browse
import Tavro.Controls
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"

// Opens the filter editor in a bottom sheet: a new saved filter, or the
// saved filter of an id. The sheet closes once Save has stored it.
//
//   FilterEditorSheet { id: filterEditor }
//   onNewFilter: filterEditor.openNew(opener)
//   onEditFilter: (id) => filterEditor.openEdit(opener, id)
QtObject {
    id: launcher

    property var sheet: null
    property string pendingEditingId: ""
    property string pendingStart: ""

    function openNew(opener) { return open(opener, "", "") }
    function openEdit(opener, id) { return open(opener, id, "") }
    // A new filter that starts as a copy of another (its JSON form).
    function openCopy(opener, filterJson) { return open(opener, "", filterJson) }
    function open(opener, id, start) {
        launcher.pendingStart = start === undefined ? "" : start
        launcher.pendingEditingId = id
        launcher.sheet = GlassSheets.show(opener, content, { origin: opener, isScrollControlled: true })
        return launcher.sheet
    }

    property Component content: Component {
        Flickable {
            id: body
            objectName: "filter-editor-surface"
            width: parent ? parent.width : 0
            implicitHeight: Math.min(form.implicitHeight + 48, 640)
            contentHeight: form.implicitHeight + 48
            clip: true

            // The sort sheet while it is open; its answer is applied here.
            property var sortSheet: null
            function applySort(selection) {
                body.sortSheet = null
                if (!selection) return
                if (selection.toggle) body.model.toggleSortDirection()
                else body.model.chooseSortField(selection.field)
            }

            property FilterEditorModel model: FilterEditorModel {
                editingId: launcher.pendingEditingId
                startFilter: launcher.pendingStart
                onSaved: if (launcher.sheet) launcher.sheet.close(true)
            }

            ColumnLayout {
                id: form
                x: 24; y: 24
                width: body.width - 48
                spacing: 16

                Label {
                    objectName: "filter-editor-title"
                    text: body.model.title
                    textFormat: Text.PlainText
                    font: Theme.text.titleLarge.font
                    color: Theme.palette.textPrimary
                }

                TextField {
                    id: nameField
                    objectName: "filter-editor-name"
                    Layout.fillWidth: true
                    placeholderText: l10n.messages.filterEditorName
                    text: body.model.name
                    onTextEdited: body.model.name = text
                    onAccepted: body.model.save()
                }
                Label {
                    objectName: "filter-editor-name-error"
                    visible: body.model.nameError.length > 0
                    text: body.model.nameError
                    textFormat: Text.PlainText
                    color: Theme.error
                    Layout.topMargin: -10
                }

                AppSegmented {
                    objectName: "filter-editor-kind"
                    Layout.fillWidth: true
                    value: body.model.kind
                    segments: [{ value: "movies", label: l10n.messages.navMovies },
                               { value: "shows", label: l10n.messages.navShows }]
                    onChangedTo: (value) => body.model.setKind(value)
                }

                Label { text: l10n.messages.filterEditorCategory; color: Theme.palette.textSecondary }
                AppSelect {
                    objectName: "filter-editor-category"
                    Layout.fillWidth: true
                    items: body.model.categories
                    value: body.model.category
                    onChangedTo: (value) => body.model.setCategory(value)
                }

                AppSegmented {
                    objectName: "filter-editor-watch"
                    Layout.fillWidth: true
                    value: body.model.watch
                    segments: [{ value: "all", label: l10n.messages.commonAll },
                               { value: "unwatched", label: l10n.messages.navUnwatched },
                               { value: "favorites", label: l10n.messages.navFavorites }]
                    onChangedTo: (value) => body.model.setWatch(value)
                }

                ItemDelegate {
                    id: sortRow
                    objectName: "filter-editor-sort"
                    Layout.fillWidth: true
                    onClicked: {
                        body.sortSheet = GlassSheets.show(sortRow, sortSheet, { origin: sortRow })
                        if (body.sortSheet) body.sortSheet.finished.connect(body.applySort)
                    }
                    contentItem: RowLayout {
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label { text: l10n.messages.filterEditorSort; color: Theme.palette.textPrimary }
                            Label {
                                objectName: "filter-editor-sort-label"
                                text: body.model.sortLabel + (body.model.sortField === "random" ? ""
                                                              : body.model.descending ? "  \u2193" : "  \u2191")
                                textFormat: Text.PlainText
                                color: Theme.palette.textSecondary
                            }
                        }
                        Glyph { width: 18; height: 18; name: "chevron-right"; color: Theme.palette.textSecondary }
                    }
                    Component {
                        id: sortSheet
                        LibrarySortSheet {
                            field: body.model.sortField
                            descending: body.model.descending
                            fields: body.model.sortFields
                            onChosen: (selection) => { if (body.sortSheet) body.sortSheet.close(selection) }
                        }
                    }
                }

                Button {
                    objectName: "filter-editor-save"
                    Layout.alignment: Qt.AlignRight
                    highlighted: true
                    enabled: !body.model.saving
                    text: l10n.messages.commonSave
                    onClicked: body.model.save()
                }
            }
        }
    }
}
