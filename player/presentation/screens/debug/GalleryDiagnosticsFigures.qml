import QtQuick

// Diagnostics figures as the diagnostics body reads them.
QtObject {
    property bool sharingShown: true
    property bool hasUploader: true
    property bool consentLoaded: true
    property bool crashes: true
    property bool logs: false
    property string connectionLabel: "Connected to server"
    property string connectionDetail: "Direct connection, no relay involved"
    property color connectionColor: "#12c68b"
    property bool relayConnected: true
    property string relayUrl: ""
    property int connectedPeers: 0
    property string nodeAddress: ""
    property bool legacyLoaded: true
    property bool legacyOutput: false
    property string videoOutputTitle: "Video output: texture"
    property var fullscreenRows: []
    property string version: "3.1.4"
    signal saveFailed(string message)
    signal copied(string message)
    function setCrashes(on) {}
    function setLogs(on) {}
    function setLegacyOutput(on) {}
    function copyReport() {}
}
