import QtQuick
import Tavro.Core
import Tavro.Detail

// The page of one film.
Item {
    id: screen

    property string sourceId
    property string itemId
    property NavRoute route
    property MovieDetailModel model: MovieDetailModel {
        sourceId: screen.sourceId
        itemId: screen.itemId
    }

    objectName: "movie-detail-screen"

    DetailPage { anchors.fill: parent; model: screen.model }
}
