#pragma once

// Finds an object of a Qt Quick scene by its objectName: items through the
// visual tree (what Repeaters and popups make is reached there, whatever its
// object parent), and the non-item objects each item owns (popups).
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

namespace tavro::test {

inline QObject* findQuickObject(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QObject* child : item->children())
        if (!qobject_cast<QQuickItem*>(child) && child->objectName() == name) return child;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findQuickObject(child, name)) return found;
    return nullptr;
}

inline QQuickItem* findQuickItem(QQuickItem* root, const QString& name) {
    return qobject_cast<QQuickItem*>(findQuickObject(root, name));
}

// The first item shown on screen whose objectName starts with `prefix`.
inline QQuickItem* findShownQuickItemStartingWith(QQuickItem* root, const QString& prefix);

// The name of the item with the keyboard focus or of its nearest ancestor
// whose objectName starts with `prefix` (a poster card and its play button):
// "" when no such item has the focus.
inline QString focusedNameStartingWith(QQuickWindow* window, const QString& prefix) {
    for (QQuickItem* item = window ? window->activeFocusItem() : nullptr; item; item = item->parentItem())
        if (item->objectName().startsWith(prefix)) return item->objectName();
    return {};
}

// Visible with every ancestor, none of them fully transparent.
inline bool isShownOnScreen(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() == 0) return false;
    return true;
}

inline QQuickItem* findShownQuickItemStartingWith(QQuickItem* root, const QString& prefix) {
    if (!root) return nullptr;
    if (root->objectName().startsWith(prefix) && isShownOnScreen(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findShownQuickItemStartingWith(child, prefix)) return found;
    return nullptr;
}

// The first item shown on screen under `root` (itself included) that is a
// `className` (a QML type's C++ class, "QQuickFlickable").
inline QQuickItem* findShownQuickItemOfType(QQuickItem* root, const char* className) {
    if (!root || !isShownOnScreen(root)) return nullptr;
    if (root->inherits(className)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findShownQuickItemOfType(child, className)) return found;
    return nullptr;
}

// The non-empty "text" of every item shown under `root`, once each, in tree
// order (text inputs left out unless `withInputs`).
inline QStringList shownTexts(QQuickItem* root, bool withInputs = false) {
    QStringList texts;
    if (!root) return texts;
    const QVariant text = root->property("text");
    if (text.isValid() && !text.toString().isEmpty() && isShownOnScreen(root) &&
        (withInputs || !root->inherits("QQuickTextInput")))
        texts << text.toString();
    for (QQuickItem* child : root->childItems())
        for (const QString& t : shownTexts(child, withInputs))
            if (!texts.contains(t)) texts << t;
    return texts;
}

}  // namespace tavro::test
