.pragma library
// Enter, Return and Select activate a focused button as Space does, so a
// keyboard or remote reaches every button the same way. A checkable one
// toggles, then clicks.

function handleKey(control, event) {
    if (event.isAutoRepeat) return
    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Select) return
    event.accepted = true
    if (control.checkable) control.toggle()
    control.clicked()
}
