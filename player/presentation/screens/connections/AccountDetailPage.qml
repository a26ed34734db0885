import QtQuick
import Tavro.Connections

// "/sources/manage/account/<accountId>": one account's page, titled with its
// name (empty while the account is not found).
ConnectionsRouteScaffold {
    id: page
    objectName: "account-detail-page"
    property string accountId
    title: detail.model.title

    AccountDetailBody {
        id: detail
        anchors.fill: parent
        accountId: page.accountId
        horizontalPadding: 16
        topPadding: 16
        bottomPadding: 16
    }
}
