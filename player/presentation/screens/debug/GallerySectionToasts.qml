import QtQuick
import Tavro.Toast

Column {
    spacing: 16
    Repeater {
        model: [
            { kind: "info", message: "Downloads continue in the background." },
            { kind: "success", message: "Added to your list." },
            { kind: "error", message: "Could not reach the server." },
            { kind: "progress", message: "Preparing subtitles…" },
        ]
        delegate: ToastPill {
            required property var modelData
            kind: modelData.kind
            message: modelData.message
            actionLabel: modelData.kind === "error" ? "Retry" : ""
        }
    }
    // After the frame: the layer above mounts itself once everything is made.
    // Held for a minute, so that a screenshot of a slow start still finds it.
    Component.onCompleted: Qt.callLater(() => Toaster.show("Toasts sit above every route.", "success", "", "",
                                                           undefined, 60000))
}
