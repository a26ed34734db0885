#pragma once

// Values that an item hands down to every item below it, and that an item
// reads from its nearest ancestor that provides them: the navigator a page
// lives in, the window-chrome insets, the theme, the toast layer, ...
//
//   Item {
//       InheritedScope.values: ({ windowChromeInsets: insets })   // provides
//       ...
//           Text { topPadding: InheritedScope.inherited.windowChromeInsets.height }   // reads
//   }
//
// `inherited` merges the values of every ancestor, the nearest one winning
// for each name, and changes (so bindings re-evaluate) whenever an ancestor's
// values or the item's place in the tree change. The contents of a Popup
// inherit from the Popup's parent item, not from the window overlay that Qt
// Quick puts them in, so a dialog sees the navigator it was opened on.
//
// From C++: InheritedScope::lookup(item, "navigator").
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqml.h>

class QQuickItem;

namespace tavro {

class InheritedScopeAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(QVariantMap inherited READ inherited NOTIFY inheritedChanged)

public:
    explicit InheritedScopeAttached(QObject* owner);

    // What this item provides to its subtree (and to itself).
    const QVariantMap& values() const { return values_; }
    void setValues(const QVariantMap& values);
    // Sets one value, keeping the others.
    Q_INVOKABLE void provide(const QString& name, const QVariant& value);

    const QVariantMap& inherited() const { return inherited_; }
    Q_INVOKABLE QVariant lookup(const QString& name) const { return inherited_.value(name); }

Q_SIGNALS:
    void valuesChanged();
    void inheritedChanged();

private Q_SLOTS:
    void relink();
    void recompute();

private:

    QPointer<QObject> owner_;
    QVariantMap values_;
    QVariantMap inherited_;
    QPointer<InheritedScopeAttached> parentScope_;
    QMetaObject::Connection parentInheritedConnection_;
};

class InheritedScope : public QObject {
    Q_OBJECT
    QML_ATTACHED(InheritedScopeAttached)

public:
    static InheritedScopeAttached* qmlAttachedProperties(QObject* object);

    // The inherited value of `name` at `item`; null when no ancestor provides it.
    static QVariant lookup(QObject* item, const QString& name);
    // The scope object of an item (made on first use).
    static InheritedScopeAttached* of(QObject* item);

    // Registers "InheritedScope" in the QML module "Tavro.Foundation" 1.0.
    static void registerType();

    // The item (or Popup) whose scope `object` inherits from.
    static QObject* scopeParentOf(QObject* object);
};

}  // namespace tavro
