import QtQuick

// An update state as the update card and the track picker read it.
QtObject {
    property var trackOptions: []
    property string downgradeNotice: ""
    property string trackNotice: ""
    property string trackUrl: ""
    property bool updateAvailable: false
    property bool restartNeeded: false
    property bool applying: false
    property real progress: 0
    property string progressText: progress > 0 ? "Downloading " + Math.floor(progress * 100) + "%" : "Downloading"
    property string heading: restartNeeded ? "Restart to finish updating"
                                           : updateAvailable ? "A new version of Tavro Player is available" : "Updates"
    property string version: ""
    property string versionText: updateAvailable && !restartNeeded && version !== "" ? "Version " + version : ""
    property string errorText: ""
    property string lineText: errorText
    signal confirmRequested()
    function selectTrack(track) {}
    function restart() {}
    function openLink(link) { return false }
    function openReleaseNotes() {}
    function startUpdate() {}
    function requestUpdate() {}
}
