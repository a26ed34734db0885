// About: the product line with the running version, the update card, the
// "Updates" section with the track picker and the check row (one line
// instead where this build follows no update feed), and the licences of
// what the application is built with, each opening its text in a sheet.
import QtQuick
import QtQuick.Layouts
import Tavro.Settings
import Tavro.Settings.Sections
import Tavro.Settings.Update
import Tavro.Theme
import Vitreon

ColumnLayout {
    id: section
    property UpdateRowsModel model: UpdateRowsModel {}

    objectName: "about-settings-section"
    Layout.fillWidth: true
    spacing: 18

    Text {
        objectName: "about-app-name"
        Layout.fillWidth: true
        text: section.model.appName
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.text.titleMedium.font
        color: Theme.palette.textPrimary
    }
    UpdateCard { Layout.fillWidth: true }
    SettingsSection {
        objectName: "updates-section"
        visible: updateRows.hasRows
        title: l10n.messages.settingsUpdatesSection
        UpdateRows { id: updateRows; model: section.model }
    }
    Text {
        objectName: "about-no-update-feed"
        visible: !updateRows.hasRows
        Layout.fillWidth: true
        text: l10n.messages.settingsUpdatesNoFeed
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.text.bodyMedium.font
        color: Theme.palette.textSecondary
    }
    SettingsSection {
        objectName: "licences-section"
        visible: licences.entries.length > 0
        title: l10n.messages.settingsLicencesSection
        Repeater {
            model: licences.entries
            SettingsRow {
                required property var modelData
                required property int index
                objectName: "about-licence-" + index
                kind: "navigation"
                title: modelData.title
                tapAction: () => GlassSheets.show(this, licenceText, { isScrollControlled: true, origin: this })
                property Component licenceText: Component {
                    // A paragraph a row: some packages' texts run to megabytes,
                    // and only the rows in sight are laid out.
                    ListView {
                        id: body
                        objectName: "about-licence-text"
                        // At most most of the window: the page stays in sight above it.
                        implicitHeight: Math.min(contentHeight, (Window.height > 0 ? Window.height : 800) * 0.8)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        topMargin: 24
                        bottomMargin: 24
                        spacing: 12
                        model: paragraphs(modelData.text)
                        // The text's paragraphs, a long one in runs of 40 lines.
                        function paragraphs(text) {
                            const rows = []
                            for (const paragraph of text.split(/\n[ \t]*\n/)) {
                                if (paragraph.length <= 4000) {
                                    rows.push(paragraph)
                                    continue
                                }
                                const lines = paragraph.split("\n")
                                for (let i = 0; i < lines.length; i += 40) rows.push(lines.slice(i, i + 40).join("\n"))
                            }
                            return rows
                        }
                        delegate: Text {
                            required property string modelData
                            x: 24
                            width: body.width - 48
                            text: modelData
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.text.bodySmall.font
                            color: Theme.palette.textPrimary
                        }
                    }
                }
            }
        }
    }
    LicencesModel { id: licences }
}
