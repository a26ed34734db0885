import QtQuick
import QtQuick.Controls
import Tavro.Foundation
import Tavro.Core

// Draws one navigator: its pages in a StackView, its popups over the view.
// Items below the view find the navigator (and their route) through
// InheritedScope.inherited.navigator / .route.
//
// The keyboard follows what is shown: a page that becomes current takes it
// (unless it is kept elsewhere, as by a page of another navigator covering
// this one), a popup takes it while open and gives it back when it closes
// (unless another popup took it meanwhile), and a back key that no page took (Escape, Alt+Left, Back) closes what is
// on top through the router.
StackView {
    id: view

    property Navigator navigator
    // Page transitions; the first page of the stack shows without one.
    property int transitionDuration: 450
    property var _retired: []
    // Where the keyboard was last on each page of the stack.
    property var _focusOf: new Map()

    Connections {
        target: view ? view.Window.window : null
        function onActiveFocusItemChanged() {
            const focused = view.Window.window ? view.Window.window.activeFocusItem : null
            const page = view.currentItem
            if (page && focused && focused !== page && view._within(focused, page))
                view._focusOf.set(page, focused)
        }
    }

    InheritedScope.values: ({ navigator: view.navigator })
    focus: true

    function _item(route) {
        return view.navigator.createItem(route, view)
    }

    // Items of pages that left go once the stack has finished with them.
    function _retire(item) {
        if (!item)
            return
        view._retired.push(item)
        Qt.callLater(view._flushRetired)
    }

    function _flushRetired() {
        if (view.busy)
            return
        const retired = view._retired
        view._retired = []
        retired.forEach(i => {
            view._focusOf.delete(i)
            view.navigator.destroyItem(i)
        })
    }

    function _showPages(kept, added) {
        const items = added.map(r => view._item(r)).filter(i => i !== null)
        if (items.length === 0) {
            if (kept === 0)
                view.clear(StackView.Immediate)
            else if (view.depth > kept)
                view.pop(view.get(kept - 1))
            return
        }
        if (kept === 0) {
            if (view.depth === 0)
                view.push(items, StackView.Immediate)
            else
                view.replace(null, items, StackView.Immediate)
        } else if (view.depth > kept) {
            view.replace(view.get(kept), items)
        } else {
            view.push(items)
        }
    }

    // Whether a page that becomes current here takes the keyboard: when it
    // is in this view, or when nothing more specific than an item around
    // this view holds it.
    function _takesFocus() {
        const window = view.Window.window
        const focused = window ? window.activeFocusItem : null
        if (!focused || view.activeFocus)
            return true
        for (let p = view.parent; p; p = p.parent) {
            if (p === focused)
                return true
        }
        return false
    }

    function _within(item, ancestor) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }

    onCurrentItemChanged: {
        const page = view.currentItem
        const window = view.Window.window
        const focused = window ? window.activeFocusItem : null
        // Pages that have left the stack are forgotten. A page popped with a
        // transition may still count as in the stack here and be destroyed
        // before the next change: its attached StackView is then gone.
        for (const kept of Array.from(view._focusOf.keys())) {
            const attached = kept ? kept.StackView : undefined
            if (!attached || attached.index < 0)
                view._focusOf.delete(kept)
        }
        if (!page || !view._takesFocus())
            return
        // A page that already put the keyboard on one of its controls keeps it there.
        if (focused && focused !== page && view._within(focused, page))
            return
        // A page shown again gets the keyboard back where it was.
        const before = view._focusOf.get(page)
        if (before && before.visible && view._within(before, page)) {
            before.forceActiveFocus()
            return
        }
        page.forceActiveFocus()
    }

    // Whether the keyboard is now in a popup that does not hold this view:
    // one opened as the last closed (a sheet's choice opening a dialog), which
    // keeps it.
    function _focusInAnotherPopup() {
        const window = view.Window.window
        const overlay = view.Overlay.overlay
        for (let p = window ? window.activeFocusItem : null; p; p = p.parent) {
            if (p === view)
                return false
            if (overlay && p.parent === overlay)
                return !view._within(view, p)
        }
        return false
    }

    function _openPopup(route) {
        // Where the keyboard was (before the popup, which may open itself as
        // it is made, takes it): it goes back there when the popup closes,
        // as long as that is still on the page shown.
        const window = view.Window.window
        const focusedBefore = window ? window.activeFocusItem : null
        let popup = view._item(route)
        if (!popup)
            return
        if (!view.navigator.isPopupObject(popup)) {
            const frame = popupFrame.createObject(view, { content: popup })
            route.item = frame
            popup = frame
        }
        // Heard once per route: a popup the navigator keeps opens again on
        // later routes.
        const onClosed = () => {
            // (A popup being destroyed has no signals left.)
            if (popup && popup.closed)
                popup.closed.disconnect(onClosed)
            // A popup still open as the window goes outlives its view.
            if (!view || !view.navigator)
                return
            view.navigator.popupClosed(route)
            view.navigator.destroyItem(popup)
            if (focusedBefore && view.currentItem && view._within(focusedBefore, view.currentItem)
                    && !view._focusInAnotherPopup())
                focusedBefore.forceActiveFocus()
        }
        popup.closed.connect(onClosed)
        popup.open()
    }

    function _closePopup(route) {
        const popup = route.item
        if (!popup)
            return
        if (popup.opened)
            popup.close()
        else
            view.navigator.destroyItem(popup)
    }

    Keys.onPressed: (event) => {
        const back = event.key === Qt.Key_Escape || event.key === Qt.Key_Back
                     || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))
        if (!back)
            return
        const router = view.InheritedScope.inherited.router
        if (router && router.canPop()) {
            event.accepted = true
            router.pop()
        }
    }

    onBusyChanged: {
        appStatus.hold(view, busy)
        view._flushRetired()
    }

    Connections {
        target: view.navigator
        function onPagesReplaced(kept, added) { view._showPages(kept, added) }
        function onPagePushed(route) {
            const item = view._item(route)
            if (item)
                view.push(item, view.depth === 0 ? StackView.Immediate : StackView.PushTransition)
        }
        function onPagePopped(route) {
            if (view.depth > 1 && view.currentItem === route.item)
                view.pop()
        }
        function onPopupOpened(route) { view._openPopup(route) }
        function onPopupRemoved(route) { view._closePopup(route) }
    }

    Connections {
        target: view.navigator
        function onPageFinished(item) { view._retire(item) }
    }

    Component {
        id: popupFrame
        PopupFrame {}
    }

    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.transitionDuration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "y"; from: 24; to: 0; duration: view.transitionDuration; easing.type: Easing.OutCubic }
        }
    }
    pushExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.transitionDuration }
    }
    popEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.transitionDuration }
    }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.transitionDuration; easing.type: Easing.InCubic }
            NumberAnimation { property: "y"; from: 0; to: 24; duration: view.transitionDuration; easing.type: Easing.InCubic }
        }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit

    Component.onCompleted: {
        view._showPages(0, view.navigator.pageList)
        view.navigator.attachView(view)
    }
    Component.onDestruction: view.navigator.detachView(view)
}
