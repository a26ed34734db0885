import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Browse
import Tavro.Core
import Tavro.Status
import Tavro.Theme
import Vitreon
import "qrc:/tavro/play_buttons"
import "qrc:/tavro/video_controls"

// The first block of the home page: a featured item's poster, chips, title,
// overview and two actions over its wide backdrop, which fades into the
// page at the bottom and, on wide windows, darkens behind the text.
FocusScope {
    id: hero

    // From the view model: key, title, chips, overview, moreLabel, backdrop, poster, hasPoster.
    property var item: ({})
    property real topInset: 0
    // What the shell's side rail covers: the backdrop reaches under it on
    // wide windows.
    property real leadingInset: railInset.value
    readonly property bool desktop: width >= 900
    readonly property real margin: width >= 1200 ? 32 : width >= 900 ? 24 : 20
    readonly property real narrowPosterWidth: Math.min(width * 0.6, 320)
    readonly property bool hasBackdrop: item.backdrop !== undefined && item.backdrop.valid
    signal playRequested()
    signal moreRequested()

    objectName: "home-hero"

    ShellRailInset { id: railInset }
    implicitHeight: content.y + content.height + 32

    HomeHeroGeometry {
        id: geometry
        leadingInset: hero.desktop ? hero.leadingInset : 0
        horizontalPadding: hero.margin
        totalWidth: hero.width + (hero.desktop ? hero.leadingInset : 0)
    }

    Item {
        id: backdrop
        objectName: "source-home-hero-backdrop"
        visible: hero.hasBackdrop
        x: -geometry.leadingInset
        y: -hero.topInset
        width: hero.width + geometry.leadingInset
        height: hero.desktop ? hero.height + hero.topInset
                             : hero.topInset + 24 + hero.narrowPosterWidth * 360 / 248 + 20
        clip: true

        Loader {
            anchors.fill: parent
            active: hero.hasBackdrop
            sourceComponent: ArtworkImage {
                source: hero.item.backdrop
                cache: ArtworkImage.Backdrop
                maxDecodeWidth: 1280
                fillMode: ArtworkImage.Cover
                opacity: status === ArtworkImage.Ready ? 1 : 0
                Behavior on opacity { enabled: !Motion.reduced; NumberAnimation { duration: 500 } }
            }
        }
        // Dark behind the text, clearing to the right where there is room.
        Rectangle {
            visible: hero.desktop
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: geometry.gradientStops[0]; color: Qt.rgba(0, 0, 0, geometry.gradientOpacities[0]) }
                GradientStop { position: geometry.gradientStops[1]; color: Qt.rgba(0, 0, 0, geometry.gradientOpacities[1]) }
                GradientStop { position: geometry.gradientStops[2]; color: Qt.rgba(0, 0, 0, geometry.gradientOpacities[2]) }
                GradientStop { position: geometry.gradientStops[3]; color: Qt.rgba(0, 0, 0, geometry.gradientOpacities[3]) }
            }
        }
        // The title bar stays legible.
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.4) }
                GradientStop { position: 0.25; color: "transparent" }
            }
        }
        // The fade into the page: the page colour where the curve hides the image.
        Rectangle {
            id: fade
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: geometry.maskStops[0]; color: fade.maskColour(0) }
                GradientStop { position: geometry.maskStops[1]; color: fade.maskColour(1) }
                GradientStop { position: geometry.maskStops[2]; color: fade.maskColour(2) }
                GradientStop { position: geometry.maskStops[3]; color: fade.maskColour(3) }
                GradientStop { position: geometry.maskStops[4]; color: fade.maskColour(4) }
                GradientStop { position: geometry.maskStops[5]; color: fade.maskColour(5) }
                GradientStop { position: geometry.maskStops[6]; color: fade.maskColour(6) }
                GradientStop { position: geometry.maskStops[7]; color: fade.maskColour(7) }
                GradientStop { position: geometry.maskStops[8]; color: fade.maskColour(8) }
                GradientStop { position: geometry.maskStops[9]; color: fade.maskColour(9) }
                GradientStop { position: geometry.maskStops[10]; color: fade.maskColour(10) }
                GradientStop { position: geometry.maskStops[11]; color: fade.maskColour(11) }
            }
            function maskColour(i) {
                const c = Theme.palette.background
                return Qt.rgba(c.r, c.g, c.b, 1 - geometry.maskOpacities[i])
            }
        }
    }

    Item {
        id: content
        x: hero.margin
        y: 24
        width: hero.width - 2 * hero.margin
        height: hero.desktop ? 360 : poster.height + 20 + textColumn.height

        Rectangle {
            id: poster
            objectName: "source-home-hero-poster"
            x: hero.desktop ? 0 : (content.width - width) / 2
            width: hero.desktop ? 248 : hero.narrowPosterWidth
            height: width * 360 / 248
            radius: 22
            clip: true
            color: Theme.palette.surfaceHigh
            Glyph {
                visible: posterImage.status !== ArtworkImage.Ready
                anchors.centerIn: parent
                width: 64; height: 64
                name: "play"
                color: Theme.palette.textSecondary
            }
            Loader {
                id: posterImage
                readonly property int status: item ? item.status : ArtworkImage.Null
                anchors.fill: parent
                active: hero.item.poster !== undefined && hero.item.poster.valid
                sourceComponent: ArtworkImage {
                    source: hero.item.poster
                    cache: ArtworkImage.Poster
                    maxDecodeWidth: 500
                    fillMode: ArtworkImage.Cover
                }
            }
        }

        Column {
            id: textColumn
            x: hero.desktop ? poster.width + 36 : 0
            y: hero.desktop ? (poster.height - height) / 2 : poster.height + 20
            width: hero.desktop ? Math.min(560, content.width - poster.width - 36) : content.width
            spacing: 0

            Flow {
                width: parent.width
                spacing: 8
                visible: chipRepeater.count > 0
                Repeater {
                    id: chipRepeater
                    model: hero.item.chips !== undefined ? hero.item.chips : []
                    delegate: Rectangle {
                        required property string modelData
                        width: chipLabel.implicitWidth + 20
                        height: chipLabel.implicitHeight + 8
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.12)
                        Label {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: parent.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                }
            }
            Item { width: 1; height: chipRepeater.count > 0 ? 14 : 0 }
            Label {
                objectName: "source-home-hero-title"
                width: parent.width
                text: hero.item.title !== undefined ? hero.item.title : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: hero.desktop ? Text.AlignLeft : Text.AlignHCenter
                font.pixelSize: hero.desktop ? 48 : 30
                font.weight: Font.Bold
                font.letterSpacing: -1.2
                lineHeight: 1.0
                color: "white"
            }
            Item { width: 1; height: overview.visible ? 12 : 0 }
            Label {
                id: overview
                visible: text.length > 0
                width: parent.width
                text: hero.item.overview !== undefined ? hero.item.overview : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: hero.desktop ? Text.AlignLeft : Text.AlignHCenter
                font: Theme.text.bodyLarge.font
                color: Qt.rgba(Theme.palette.textPrimary.r, Theme.palette.textPrimary.g, Theme.palette.textPrimary.b, 0.78)
            }
            Item { width: 1; height: 20 }
            FocusMemoryRegion {
                objectName: "source-home-hero-actions"
                focus: true
                initialKey: "play"
                width: hero.desktop ? actions.implicitWidth : parent.width
                height: actions.height
            Grid {
                id: actions
                columns: hero.desktop ? 2 : 1
                spacing: hero.desktop ? 12 : 10
                width: hero.desktop ? implicitWidth : parent.width
                PrimaryPlayButton {
                    id: play
                    objectName: "source-home-hero-play"
                    FocusMemoryItem.key: "play"
                    FocusMemoryItem.index: 0
                    focus: true
                    label: l10n.messages.commonPlay
                    primary: Theme.palette.primary
                    width: hero.desktop ? implicitWidth : actions.width
                    onPressed: hero.playRequested()
                    Keys.onReturnPressed: hero.playRequested()
                    Keys.onEnterPressed: hero.playRequested()
                    KeyNavigation.right: more
                    KeyNavigation.down: more
                }
                GlassButton {
                    id: more
                    objectName: "source-home-hero-more"
                    FocusMemoryItem.key: "more"
                    FocusMemoryItem.index: 1
                    buttonKey: "source-home-hero-more"
                    label: hero.item.moreLabel !== undefined ? hero.item.moreLabel : ""
                    buttonHeight: 50
                    width: hero.desktop ? implicitWidth : actions.width
                    onPressed: hero.moreRequested()
                    Keys.onReturnPressed: hero.moreRequested()
                    Keys.onEnterPressed: hero.moreRequested()
                    KeyNavigation.left: play
                    KeyNavigation.up: play
                }
            }
            }
        }
    }
}
