import QtQuick
import QtQuick.Controls
import Tavro.Theme

// One account's page over the connections hub, titled with its name; the
// account's own view where this build has one.
SettingsPane {
    id: page
    objectName: "settings-account-page"
    property string accountId
    title: page.dialogState ? page.dialogState.accountName(page.accountId) : ""

    Loader {
        anchors.fill: parent
        anchors.leftMargin: page.bodyLeft
        anchors.rightMargin: page.bodyRight
        anchors.bottomMargin: page.bodyBottom
        source: page.dialogState ? page.dialogState.viewUrl("account") : ""
        onLoaded: if (item.accountId !== undefined) item.accountId = page.accountId
    }
}
