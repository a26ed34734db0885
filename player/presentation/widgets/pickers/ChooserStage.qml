import QtQuick

// A plain stage for showing the choosers in tests and captures.
Rectangle {
    objectName: "chooser-stage"
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: "#2f6f8f" }
        GradientStop { position: 1; color: "#5b2f7a" }
    }
}
