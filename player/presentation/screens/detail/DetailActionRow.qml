import QtQuick
import Tavro.Theme

// The actions of a detail page: watched, favourite, download, trailer, media info,
// fix match,
// each only where the source and the item allow it. Wide, every button is
// 64 px; narrow, they share the row's width.
Row {
    id: row

    property var model          // a DetailPageModel
    property bool wide: true

    objectName: "detail-actions"
    readonly property int count: (model.showWatched ? 1 : 0) + (model.showFavorite ? 1 : 0)
                                 + (model.download.offered ? 1 : 0)
                                 + (model.hasTrailer ? 1 : 0) + (model.hasInfo ? 1 : 0) + (model.canFixMatch ? 1 : 0)
    readonly property real buttonWidth: wide || count === 0 ? 64 : width / count

    DetailActionButton {
        objectName: "detail-action-watched"
        visible: row.model.showWatched
        width: row.buttonWidth
        glyph: row.model.watched ? "\u2714" : "\u2713"
        label: l10n.messages.commonWatched
        active: row.model.watched
        accent: "#12C68B"
        onPressed: row.model.toggleWatched()
    }
    DetailActionButton {
        objectName: "detail-action-favorite"
        visible: row.model.showFavorite
        width: row.buttonWidth
        glyph: row.model.favorite ? "\u2665" : "\u2661"
        label: l10n.messages.commonFavorite
        active: row.model.favorite
        accent: "#F04D4D"
        onPressed: row.model.toggleFavorite()
    }
    // A downloaded item keeps its button: pressing it says it is downloaded.
    DetailActionButton {
        objectName: "detail-action-download"
        visible: row.model.download.offered
        width: row.buttonWidth
        glyph: row.model.download.downloaded ? "\u2714" : "\u2193"
        label: l10n.messages.commonDownload
        active: row.model.download.downloaded
        accent: "#12C68B"
        onPressed: row.model.download.start()
    }
    DetailActionButton {
        objectName: "detail-action-trailer"
        visible: row.model.hasTrailer
        width: row.buttonWidth
        glyph: "\u25B6"
        label: l10n.messages.detailTrailer
        onPressed: row.model.openTrailer()
    }
    DetailActionButton {
        objectName: "detail-action-info"
        visible: row.model.hasInfo
        width: row.buttonWidth
        glyph: "i"
        label: l10n.messages.detailInfo
        onPressed: row.model.openInfo()
    }
    DetailActionButton {
        objectName: "detail-action-fix-match"
        visible: row.model.canFixMatch
        width: row.buttonWidth
        glyph: "\u270E"
        label: l10n.messages.filesFixMatch
        onPressed: row.model.fixMatch()
    }
}
