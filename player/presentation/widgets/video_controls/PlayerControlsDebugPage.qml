import QtQuick

// "/debug/player-controls?state=<name>" (only with TAVRO_DEBUG_ROUTES=1):
// one part of the player controls in one state, for captures. The chrome,
// skip button and up-next states show the controls gallery in that
// scenario; "stats" the statistics panel (full or compact by the window's
// height); "play-buttons" the play buttons and watch marks.
Item {
    id: page
    objectName: "player-controls-debug"

    states: [
        State { name: "chrome-shown" }, State { name: "chrome-hidden" }, State { name: "chrome-paused" },
        State { name: "chrome-buffering" }, State { name: "chrome-no-title" }, State { name: "chrome-compact" },
        State { name: "skip" }, State { name: "up-next-pill" }, State { name: "up-next-card" },
        State { name: "stats" }, State { name: "play-buttons" }
    ]

    Loader {
        id: loader
        anchors.fill: parent
        source: page.state === "stats" ? "qrc:/tavro/playback_stats/StatsGallery.qml"
              : page.state === "play-buttons" ? "qrc:/tavro/play_buttons/PlayButtonsGallery.qml"
              : "qrc:/tavro/video_controls/PlayerControlsGallery.qml"
        onLoaded: {
            if (item.scenario !== undefined)
                item.scenario = Qt.binding(() => page.state.length > 0 ? page.state : "chrome-shown")
        }
    }
}
