import QtQuick
import Tavro.Foundation

// Publishes the band that the window's own title-bar buttons take at its top
// (InheritedScope "windowChromeInsets": height, leading, trailing). On Linux
// the desktop draws the title bar outside the window, so the band is empty
// and pages keep their whole height.
Item {
    InheritedScope.values: ({ windowChromeInsets: { height: 0, leading: 0, trailing: 0 } })
}
