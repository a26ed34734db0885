import QtQuick
import Tavro.Foundation

// The width the shell's floating rail covers at the left of page content, as
// the shell publishes it to the pages below it (`shellRailInset`); 0 where
// there is none. Placed inside the item that needs it, it reads the value
// published above that item.
Item {
    readonly property real value: {
        const published = InheritedScope.inherited.shellRailInset
        return typeof published === "number" && isFinite(published) && published > 0 ? published : 0
    }
    visible: false
}
