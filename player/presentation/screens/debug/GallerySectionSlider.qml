import QtQuick
import Vitreon

Flow {
    spacing: 24
    GalleryCell { label: "slider at 0"; GlassSlider { width: 260; value: 0 } }
    GalleryCell { label: "slider at 0.4"; GlassSlider { width: 260; value: 0.4 } }
    GalleryCell { label: "slider at 1"; GlassSlider { width: 260; value: 1 } }
    GalleryCell { label: "range 10..50 at 30"; GlassSlider { width: 260; min: 10; max: 50; value: 30 } }
    GalleryCell { label: "disabled"; GlassSlider { width: 260; value: 0.6; interactive: false } }
    GalleryCell { label: "reduced transparency"; reduceTransparency: true; GlassSlider { width: 260; value: 0.6 } }
}
