import QtQuick
import QtQuick.Layouts
import Tavro.Sources
import Tavro.Theme

// The product's mark and name for a home or sidebar header: the logo, the
// name (which gives way first when space runs short) and the build channel
// right after it; a wider row stays empty past the badge.
RowLayout {
    objectName: "home-tavro-lockup"
    spacing: 0
    TavroLogo {
        Layout.preferredWidth: 32
        Layout.minimumWidth: 32
        Layout.preferredHeight: 32
        foreground: Theme.palette.textPrimary
        background: Theme.palette.background
    }
    Item { Layout.preferredWidth: 10; Layout.minimumWidth: 10 }
    HomeServerTitle {
        Layout.minimumWidth: 0
        text: "Tavro Player"
    }
    Item { Layout.preferredWidth: 8; Layout.minimumWidth: 8 }
    ChannelBadge { Layout.minimumWidth: implicitWidth }
    Item { Layout.fillWidth: true }
}
