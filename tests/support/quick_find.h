#pragma once

// Finds an object of a Qt Quick scene by its objectName: items through the
// visual tree (what Repeaters and popups make is reached there, whatever its
// object parent), and the non-item objects each item owns (popups).
#include <QQuickItem>
#include <QString>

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

}  // namespace tavro::test
