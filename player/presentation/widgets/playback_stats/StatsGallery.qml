import QtQuick

// The statistics panel over a stand-in picture, full or compact by the
// window's height.
Rectangle {
    id: gallery
    objectName: "stats-gallery"
    color: "#22394a"
    property var rows: [
        {id: "playing", label: "Playing", value: "1080p", tone: "normal", pill: "TRANSCODE"},
        {id: "why", label: "Why", value: "Switched to transcoding earlier", tone: "warn", pill: ""},
        {id: "source", label: "Source", value: "h264 · 3840×2160", tone: "normal", pill: ""},
        {id: "video", label: "Video", value: "1920×1080 · 23.976 fps", tone: "normal", pill: ""},
        {id: "decoder", label: "Decoder", value: "h264 (H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10) software", tone: "normal", pill: ""},
        {id: "frames", label: "Frames", value: "0 / 12 dropped", tone: "good", pill: ""},
        {id: "buffer", label: "Buffer", value: "28.4 s", tone: "normal", pill: ""},
        {id: "throughput", label: "Throughput", value: "6.2 Mb/s", tone: "normal", pill: ""},
        {id: "position", label: "Position", value: "12:34 / 45:12", tone: "normal", pill: ""},
        {id: "link", label: "Taxa de transferência", value: "Conectado ao servidor", tone: "good", pill: ""}
    ]
    property var throughput: {
        const out = []
        for (let i = 0; i < 60; ++i) out.push(i > 20 && i < 26 ? null : 4000 + 1500 * Math.sin(i / 6))
        return out
    }
    property var buffer: {
        const out = []
        for (let i = 0; i < 60; ++i) out.push(20000 + i * 150)
        return out
    }
    PlayerStatsPanel {
        rows: gallery.rows
        throughput: gallery.throughput
        buffer: gallery.buffer
    }
}
