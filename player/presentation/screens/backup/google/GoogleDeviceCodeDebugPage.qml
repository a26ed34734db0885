import QtQuick
import QtQuick.Controls
import Tavro.GoogleSignIn
import Tavro.Theme

// Test-only page ("/debug/google-device-code?google=<origin>&until=code|expired"):
// the device-code sheet over a device-code sign-in against the Google
// service at that origin (a local fake), with a client of its own. The page
// holds the application unsettled until the sheet shows a code (or, with
// "expired", the expiry).
Rectangle {
    id: page
    objectName: "google-device-code-debug-page"
    color: Theme.palette.background
    property string google: ""
    property string until: "code"
    property var model: null
    readonly property bool reached: model !== null
                                    && (until === "expired" ? model.expired : model.userCode !== "")

    GoogleDeviceCodeShowcase { id: showcase }
    GoogleDeviceCodeSheet { id: sheet }

    onReachedChanged: if (reached) appStatus.hold(page, false)
    Component.onCompleted: {
        appStatus.hold(page, true)
        page.model = showcase.sheetAt(page.google)
        sheet.show(page.model)
    }
}
