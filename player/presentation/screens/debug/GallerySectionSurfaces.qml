import QtQuick
import Tavro.Controls
import Vitreon

Flow {
    spacing: 18
    GalleryCell { label: "control"; GlassControlSurface { width: 140; height: 52; radius: 26 } }
    GalleryCell { label: "control, prominent"; GlassControlSurface { width: 140; height: 52; radius: 26; prominentColor: "white" } }
    GalleryCell { label: "modal"; GlassModalSurface { width: 180; height: 110; radius: 34 } }
    GalleryCell { label: "app modal"; TavroModalSurface { width: 180; height: 110 } }
    GalleryCell { label: "scroll edge"; GlassSurface { width: 180; height: 60; tint: "surface"; liquidOpacity: 0; scrollEdge: true; radius: 12 } }
    GalleryCell { label: "frosted card"; GlassSurface { width: 180; height: 110; tint: "surface"; fillOpacity: 0.6; borderOpacity: 0.3; radius: 14 } }
    GalleryCell { label: "reduced transparency"; reduceTransparency: true; GlassControlSurface { width: 140; height: 52; radius: 26 } }
    GalleryCell { label: "more contrast"; increaseContrast: true; GlassControlSurface { width: 140; height: 52; radius: 26 } }
    GalleryCell { label: "osd panel, off"; osdMode: OsdGlass.Off; OsdSurface { width: 180; height: 90 } }
    GalleryCell { label: "osd panel, sampled"; osdMode: OsdGlass.Sampled; OsdSurface { width: 180; height: 90 } }
    GalleryCell { label: "osd panel, dry"; osdMode: OsdGlass.Dry; OsdSurface { width: 180; height: 90 } }
    GalleryCell { label: "osd pill, dry"; osdMode: OsdGlass.Dry; OsdPillSurface { width: 140; height: 36 } }
    GalleryCell { label: "osd pill, dry, contrast"; osdMode: OsdGlass.Dry; increaseContrast: true; OsdPillSurface { width: 140; height: 36 } }
}
