import QtQuick
import QtQuick.Window
import Tavro.Theme
import Tavro.Controls
import Tavro.Toast
import Tavro.Screens.Debug
import Vitreon

Window {
    id: root
    objectName: "app-root"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    title: "Tavro Player"
    color: ambient.ground

    // Installs the application theme that every view reads through `Theme`.
    AppThemeController {
        id: appTheme
    }

    // The display options of the system, the on-screen glass mode, the tint
    // of the artwork behind the screen, and the toasts above every page.
    GlassAccessibilityHost {
        anchors.fill: parent

        OsdGlassHost {
            anchors.fill: parent

            ShellAmbientTint {
                id: ambient
                anchors.fill: parent

                ToastLayer {
                    id: toasts
                    anchors.fill: parent

                    Item {
                        id: pages
                        anchors.fill: parent
                        Component.onCompleted: pages.Backdrop.setWindowContent(pages)

                        // Shown until start-up has produced the application's screens.
                        Item {
                            objectName: "loading-page"
                            anchors.fill: parent
                            visible: !gallery.active

                            Text {
                                objectName: "loading-text"
                                anchors.centerIn: parent
                                text: l10n.messages.appLoading
                                color: Theme.palette.textPrimary
                                font.pixelSize: 28
                            }
                        }

                        // The test-only gallery ("/debug/gallery" with TAVRO_DEBUG_ROUTES=1).
                        Loader {
                            id: gallery
                            anchors.fill: parent
                            active: DebugRoutes.gallery
                            sourceComponent: GalleryScreen {
                                section: DebugRoutes.section
                                look: DebugRoutes.look
                            }
                        }
                    }
                }
            }
        }
    }
}
