import QtQuick

// Stand-in until the window-chrome band is published.
Item {}
