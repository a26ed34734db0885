import QtQuick
import Tavro.Connections

// One account's page over the connections hub, titled with its name; its
// removal goes back to the hub (the pane's settings navigation).
SettingsPane {
    id: page
    objectName: "settings-account-page"
    property string accountId
    title: detail.model.title

    AccountDetailBody {
        id: detail
        anchors.fill: parent
        accountId: page.accountId
        horizontalPadding: page.bodyLeft
        topPadding: page.bodyTop
        bottomPadding: page.bodyBottom
    }
}
