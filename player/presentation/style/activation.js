.pragma library
// Enter, Return and Select activate a focused button as Space does, so a
// keyboard or remote reaches every button the same way.

function activates(event) {
    return !event.isAutoRepeat
        && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select)
}

function activate(control) {
    if (control.checkable) control.toggle()
    control.clicked()
}
