import QtQuick
import QtQuick.Controls
import Tavro.Status

Flow {
    spacing: 24
    GalleryCell { label: "progress"; ProgressBar { width: 200; value: 0.4 } }
    GalleryCell { label: "busy"; BusyIndicator { running: true } }
    GalleryCell { label: "text field"; TextField { width: 220; placeholderText: "Server address" } }
    GalleryCell { label: "check box"; CheckBox { text: "Remember"; checked: true } }
    GalleryCell { label: "radio"; RadioButton { text: "Stable"; checked: true } }
    GalleryCell { label: "card"; Frame { width: 200; height: 80; Label { text: "A card" } } }

    // How a source is reached, in each tone, and the live dot of the route.
    Repeater {
        model: [
            { label: "dot server", color: "#12c68b", tooltip: "Connected to server", pulsing: false },
            { label: "dot relay", color: "#e8722c", tooltip: "Connected through a relay", pulsing: false },
            { label: "dot connecting", color: "#5b9bff", tooltip: "Connecting", pulsing: false },
            { label: "dot reconnecting", color: "#5b9bff", tooltip: "Reconnecting", pulsing: true }
        ]
        GalleryCell {
            required property var modelData
            label: modelData.label
            ConnectionStatusDot { status: modelData }
        }
    }
    GalleryCell { label: "dot live"; ConnectionStatusDot { location: "/" } }

    GalleryCell {
        label: "offline banner"
        OfflineBanner {
            width: 560
            model: ({ message: "Can't reach the server. Showing cached content where available.", busy: false,
                      retry: function() {} })
        }
    }
    GalleryCell {
        label: "offline banner retrying"
        OfflineBanner {
            width: 560
            model: ({ message: "Can't reach this library. Showing saved index.", busy: true, retry: function() {} })
        }
    }
    GalleryCell { label: "banner button"; BannerButton { text: "Retry"; color: "#e8722c" } }
    GalleryCell { label: "banner button disabled"; BannerButton { text: "Retry"; color: "#e8722c"; enabled: false } }
    GalleryCell { label: "shimmer card"; ShimmerCard { width: 80; height: 45 } }
    GalleryCell {
        label: "rail inset"
        SliverRailInset {
            width: 220
            height: 40
            Rectangle { width: 200; height: 40; radius: 8; color: "#40ffffff" }
        }
    }
}
