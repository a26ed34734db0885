import QtQuick

// The play buttons and watch marks in their states, for captures.
Rectangle {
    id: gallery
    objectName: "play-buttons-gallery"
    color: "#0f1216"
    property var smartModel: null
    property var singleModel: null

    component Poster: Rectangle {
        width: 120; height: 180; radius: 8; clip: true
        gradient: Gradient { GradientStop { position: 0; color: "#395a73" } GradientStop { position: 1; color: "#6b3f5c" } }
    }

    Column {
        x: 32; y: 32; spacing: 28
        Row {
            spacing: 24
            PlayButton { objectName: "gallery-play-button" }
            PrimaryPlayButton { objectName: "gallery-primary-enabled"; label: l10n.messages.commonPlay }
            PrimaryPlayButton { objectName: "gallery-primary-disabled"; label: l10n.messages.commonPlay; hasAction: false }
            PrimaryPlayButton { objectName: "gallery-primary-icon"; label: l10n.messages.commonPlay; iconOnly: true }
        }
        Row {
            spacing: 24
            SmartPlayButton { objectName: "gallery-smart"; model: gallery.smartModel; label: l10n.messages.commonPlay }
            HeroPlayControl { objectName: "gallery-hero-resume"; model: gallery.singleModel; showResume: true }
            HeroPlayControl { objectName: "gallery-hero-play"; model: gallery.singleModel; showResume: false }
        }
        Row {
            spacing: 24
            Poster {
                WatchIndicator { objectName: "mark-untouched"; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 8 }
            }
            Poster {
                WatchIndicator { objectName: "mark-unwatched"; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 8; watched: false; progress: 30; unwatchedCount: 3 }
            }
            Poster {
                WatchIndicator { objectName: "mark-watched"; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 8; watched: true }
                WatchProgressOverlay { objectName: "overlay-watched"; watched: true; progress: 100 }
            }
            Poster {
                WatchIndicator { objectName: "mark-progress"; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 8; watched: false; progress: 40 }
                WatchProgressOverlay { objectName: "overlay-progress"; watched: false; progress: 40 }
            }
            Poster { ProgressOverlay { objectName: "overlay-nan"; progress: NaN } }
        }
    }
}
