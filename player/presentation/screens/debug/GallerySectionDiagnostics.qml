import QtQuick

// The diagnostics body over scripted figures: no crash reporter, no log
// uploader, the consent still loading, everything known.
Flow {
    spacing: 16

    GalleryCell { label: "inert reporter"; GalleryDiagnosticsBody { figures: GalleryDiagnosticsFigures { sharingShown: false } } }
    GalleryCell { label: "no uploader"; GalleryDiagnosticsBody { figures: GalleryDiagnosticsFigures { hasUploader: false } } }
    GalleryCell { label: "loading"; GalleryDiagnosticsBody { figures: GalleryDiagnosticsFigures { consentLoaded: false; legacyLoaded: false; videoOutputTitle: "" } } }
    GalleryCell {
        label: "full"
        GalleryDiagnosticsBody {
            figures: GalleryDiagnosticsFigures {
                logs: true
                connectionLabel: "Connected through a relay"
                connectionDetail: "Traffic goes through the relay"
                connectionColor: "#e8722c"
                relayUrl: "https://relay.tavro.example"
                connectedPeers: 3
                nodeAddress: "{\"node_id\":\"4f2a…\",\"relay_url\":\"https://relay.tavro.example\"}"
                fullscreenRows: [{ label: "Route", value: "osWindow" }, { label: "Ready", value: "yes" }]
            }
        }
    }
}
