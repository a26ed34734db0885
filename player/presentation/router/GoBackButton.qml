import QtQuick
import QtQuick.Controls
import Tavro.Foundation

// "Go Back" on the router's own pages: closes the page, or shows home when
// nothing lies under it. It holds the page's focus, so Escape, the Back key
// and Alt+Left do the same.
Button {
    id: button

    function goBack() {
        const router = button.InheritedScope.inherited.router
        if (!router)
            return
        if (router.canPop())
            router.pop()
        else
            router.go("/")
    }

    objectName: "router-go-back"
    text: l10n.messages.routerGoBack
    focus: true
    // The only control of its page: it takes the focus once the page is up,
    // whatever held it on the page below.
    Component.onCompleted: Qt.callLater(() => button.forceActiveFocus())
    onClicked: goBack()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back
                || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            goBack()
            event.accepted = true
        }
    }
}
