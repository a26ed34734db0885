#pragma once

// Watches the activation keys (Select, Enter, keypad Enter, Space) for an
// item: `keyDown` is true from a key-down while the item or one of its
// descendants holds focus until that key's release. It filters the window's
// events without consuming any, so the control still receives the key.
#include <QQuickItem>

namespace vitreon {

class KeyActivation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool keyDown READ keyDown NOTIFY keyDownChanged)
public:
    using QObject::QObject;
    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);
    bool keyDown() const { return keyDown_; }

    static bool isActivationKey(int key);

Q_SIGNALS:
    void targetChanged();
    void keyDownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    bool focusWithin() const;
    QPointer<QQuickItem> target_;
    QPointer<QQuickWindow> window_;
    bool keyDown_ = false;
};

}  // namespace vitreon
