import QtQuick
import Tavro.Controls

Flow {
    spacing: 24
    GalleryCell { label: "select"
        AppSelect { items: [{ value: 1, label: "Keep 30 days" }, { value: 2, label: "Keep forever" }]; value: 1; semanticLabel: "Cleanup" }
    }
    GalleryCell { label: "select, empty"
        AppSelect { items: [{ value: 1, label: "Movies" }, { value: 2, label: "Shows" }]; value: 0; semanticLabel: "Kind" }
    }
    GalleryCell { label: "select, disabled"
        AppSelect { items: [{ value: 1, label: "Keep 30 days" }]; value: 1; enabled: false }
    }
    GalleryCell { label: "segmented"
        AppSegmented { segments: [{ value: "s", label: "Small" }, { value: "m", label: "Medium" }, { value: "l", label: "Large" }]; value: "m" }
    }
    GalleryCell { label: "segmented, focused"
        AppSegmented { segments: [{ value: "a", label: "All" }, { value: "u", label: "Unwatched" }]; value: "a"; Component.onCompleted: forceActiveFocus() }
    }
    GalleryCell { label: "switch on"; AppSwitch { checked: true } }
    GalleryCell { label: "switch off"; AppSwitch { checked: false } }
    GalleryCell { label: "switch, disabled"; AppSwitch { checked: true; interactive: false } }
    GalleryCell { label: "switch row"; AppSwitchTile { width: 300; title: "All servers"; subtitle: "Merge every source"; checked: true } }
}
