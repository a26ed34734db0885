// The size of text subtitles on this device as four segments (S, M, L, XL);
// medium while the setting loads. The selected segment calls nothing.
import QtQuick
import Tavro.Controls
import Tavro.Settings
import Tavro.Settings.Sections

SettingsRow {
    id: row
    property SubtitleSizeRowModel model: SubtitleSizeRowModel {}

    objectName: "subtitle-size-row"
    kind: "action"
    title: l10n.messages.settingsSubtitleSizeTitle
    subtitle: l10n.messages.settingsSubtitleSizeSubtitle
    trailing: Component {
        AppSegmented {
            objectName: "subtitle-size-control"
            semanticLabel: l10n.messages.settingsSubtitleSizeTitle
            value: row.model.size
            segments: [
                { value: "small", label: l10n.messages.subtitleSizeShortSmall, semanticLabel: l10n.messages.subtitleSizeSmall },
                { value: "medium", label: l10n.messages.subtitleSizeShortMedium, semanticLabel: l10n.messages.subtitleSizeMedium },
                { value: "large", label: l10n.messages.subtitleSizeShortLarge, semanticLabel: l10n.messages.subtitleSizeLarge },
                { value: "extraLarge", label: l10n.messages.subtitleSizeShortExtraLarge, semanticLabel: l10n.messages.subtitleSizeExtraLarge }
            ]
            onChangedTo: (value) => row.model.choose(value)
        }
    }
}
