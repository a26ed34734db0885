import QtQuick

// The diagnostics body over scripted figures: a recorded video output
// fallback, the relay off while the peer link reconnects.
Flow {
    spacing: 16

    GalleryCell { label: "fallback row"; GalleryDiagnosticsBody { figures: GalleryDiagnosticsFigures { sharingShown: false; videoOutputTitle: "Video output: texture (fallback recorded)" } } }
    GalleryCell {
        label: "relay off"
        GalleryDiagnosticsBody {
            figures: GalleryDiagnosticsFigures {
                sharingShown: false
                relayConnected: false
                fullscreenRows: [{ label: "Route", value: "osWindow" }, { label: "Ready", value: "no" }]
                connectionLabel: "Reconnecting"
                connectionDetail: "The peer link is trying to reach the server again"
                connectionColor: "#5b9bff"
            }
        }
    }
}
