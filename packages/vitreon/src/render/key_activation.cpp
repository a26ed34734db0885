/*
 * Moves one event filter along with the target: both a new target and a window change of the
 * current one end in `watchWindow`, which takes the filter off the old window before putting it on
 * the next. The filter sees the whole window's keys, so a press also has to pass the focus test.
 * The activation keys share a single flag.
 */
#include "packages/vitreon/src/render/key_activation.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace vitreon {

bool KeyActivation::isActivationKey(int key) {
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

void KeyActivation::setTarget(QQuickItem* target) {
    if (target_ == target) return;
    if (target_) disconnect(target_, nullptr, this, nullptr);
    target_ = target;
    if (target_) connect(target_, &QQuickItem::windowChanged, this, &KeyActivation::watchWindow);
    watchWindow();
    Q_EMIT targetChanged();
}

void KeyActivation::watchWindow() {
    QQuickWindow* next = target_ ? target_->window() : nullptr;
    if (window_ == next) return;
    if (window_) window_->removeEventFilter(this);
    window_ = next;
    if (window_) window_->installEventFilter(this);
}

bool KeyActivation::focusWithin() const {
    if (!target_ || !window_) return false;
    for (QQuickItem* item = window_->activeFocusItem(); item; item = item->parentItem()) {
        if (item == target_) return true;
    }
    return false;
}

bool KeyActivation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isActivationKey(key->key()) && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress && focusWithin() && !keyDown_) {
                keyDown_ = true;
                Q_EMIT keyDownChanged();
            } else if (event->type() == QEvent::KeyRelease && keyDown_) {
                // Focus is not tested on release: it may have moved during the hold, and the flag
                // would then stay true.
                keyDown_ = false;
                Q_EMIT keyDownChanged();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vitreon
