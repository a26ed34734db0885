import QtQuick
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Tavro.Controls
import Tavro.Toast
import Vitreon

// The application once start-up is ready: a loading page while the
// configured sources load, then the routed pages under their overlay layers.
Item {
    id: root

    readonly property string title: model.title
    // The window's ground: the palette's background tinted by the artwork.
    readonly property color ground: routed.item ? routed.item.ground : Theme.palette.background

    AppRootModel { id: model }

    // Installs the application theme that every view reads through `Theme`.
    AppThemeController {
        id: appTheme
    }

    Loader {
        anchors.fill: parent
        active: model.sourcesLoading
        sourceComponent: LoadingPage {}
    }

    Loader {
        id: routed
        anchors.fill: parent
        // A loader is a focus scope: without focus no routed page would ever
        // have the keyboard.
        focus: true
        active: !model.sourcesLoading
        sourceComponent: TvCanvas {
            readonly property color ground: ambient.ground
            GlassAccessibilityHost {
                anchors.fill: parent
                OsdGlassHost {
                    anchors.fill: parent
                    videoSurfaceOutput: model.videoSurfaceOutput
                    DesktopWindowChrome {
                        anchors.fill: parent
                        onTitleBandPressed: (content, at) => model.titleBandPressed(content, at.x, at.y)
                        WindowChromeInset {
                            anchors.fill: parent
                            ShellAmbientTint {
                                id: ambient
                                anchors.fill: parent
                                reducedMotion: Motion.reduced
                                AmbientBackdrop {
                                    anchors.fill: parent
                                    ground: ambient.ground
                                    accent: ambient.surface
                                    scrimColor: Theme.palette.background
                                    reducedMotion: Motion.reduced
                                }
                                ToastLayer {
                                    anchors.fill: parent
                                    Connections {
                                        target: model
                                        function onNotice(text) { pages.Toaster.show(text) }
                                    }
                                    CastBarLayer {
                                        id: pages
                                        anchors.fill: parent
                                        navigator: model.router.rootNavigator
                                        shellNavigator: model.router.shellNavigator
                                        InheritedScope.values: ({ router: model.router })
                                        // What the glass surfaces of every page blur.
                                        Component.onCompleted: pages.Backdrop.setWindowContent(pages.pages)
                                        NavigatorView {
                                            objectName: "root-navigator"
                                            anchors.fill: parent
                                            navigator: model.router.rootNavigator
                                            transitionDuration: 300
                                        }
                                        StoredDataNoticeDialog {}
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
