import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Foundation
import Tavro.Theme
import Vitreon
import "qrc:/tavro/video_controls"
import "qrc:/tavro/play_buttons"

// The top of a detail page: the backdrop under a gradient into the page's
// colour, the poster (from 700 px of window width), the title, the year, a
// badge, the play control, and the back button in the title row.
Item {
    id: hero

    property var model          // a DetailPageModel
    property real pageWidth: width
    // The page's colours: the gradient ends in `ground`; `accent` shows
    // where there is no artwork.
    property color ground: Theme.palette.background
    property color accent: Theme.palette.surfaceHigh

    objectName: "detail-hero"
    height: 380

    Rectangle { anchors.fill: parent; color: hero.accent }
    ArtworkImage {
        objectName: "detail-hero-backdrop"
        anchors.fill: parent
        source: hero.model.backdrop
        cache: ArtworkImage.Backdrop
        fillMode: ArtworkImage.Cover
        opacity: status === ArtworkImage.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 500 } }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(hero.ground.r, hero.ground.g, hero.ground.b, 0.5) }
            GradientStop { position: 0.8; color: Qt.rgba(hero.ground.r, hero.ground.g, hero.ground.b, 0.95) }
            GradientStop { position: 1.0; color: hero.ground }
        }
    }
    // Top scrim under the title row.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 96
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#99000000" }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    GlassIconButton {
        objectName: "detail-back"
        anchors { left: parent.left; top: parent.top; margins: 12 }
        size: 44
        glyph: "\u2190"
        color: "white"
        tooltip: l10n.messages.commonBack
        onPressed: {
            const router = hero.InheritedScope.inherited.router
            if (!router) return
            if (router.canPop()) router.pop()
            else router.go("/")
        }
    }

    Row {
        id: titleRow
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 20; rightMargin: 20; bottomMargin: 20 }
        spacing: 24

        PosterFrame {
            id: posterFrame
            objectName: "detail-hero-poster"
            visible: hero.pageWidth >= 700 && hero.model.poster.valid
            width: 160; height: 240
            artwork: hero.model.poster
            fallbackText: hero.model.title
        }
        Column {
            anchors.bottom: parent.bottom
            width: titleRow.width - (posterFrame.visible ? posterFrame.width + titleRow.spacing : 0)
                   - (play.visible ? play.implicitWidth + 16 : 0)
            spacing: 4
            Label {
                objectName: "detail-title"
                width: parent.width
                text: hero.model.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 40; font.weight: Font.Bold; font.letterSpacing: -1
                maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                style: Text.Raised; styleColor: "#cc000000"
            }
            Label {
                objectName: "detail-subtitle"
                visible: text.length > 0
                text: hero.model.subtitle
                textFormat: Text.PlainText
                color: Theme.palette.textSecondary
                font: Theme.text.bodyLarge.font
            }
            Item { width: 1; height: badge.visible ? 4 : 0 }
            GlassBadge {
                id: badge
                objectName: "detail-badge"
                visible: hero.model.badge.length > 0
                label: hero.model.badge
            }
        }
        HeroPlayControl {
            id: play
            objectName: "detail-play"
            visible: hero.model.canPlay
            anchors.bottom: parent.bottom
            model: hero.model.play
            showResume: hero.model.resume
        }
    }
}
