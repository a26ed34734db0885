import QtQuick

// The colours of the navigation surfaces until the theme's palette reaches
// them.
QtObject {
    readonly property color primary: "#5b9bff"
    readonly property color textPrimary: "#e6eaef"
    readonly property color textSecondary: "#a3adbb"
    readonly property color textTertiary: "#6b7583"
    readonly property color surface: "#1a1f26"
    readonly property color surfaceHighest: "#2a313b"
    readonly property color divider: "#ffffff"
    readonly property color panel: "#dd161b22"
}
