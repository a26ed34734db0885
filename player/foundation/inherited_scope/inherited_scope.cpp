/*
 * Gives each object a scope that merges its ancestors' values with its own and pushes changes down
 * the tree. Creating a scope links it to the scope of its parent, which is created in turn, so the
 * chain up to the root exists after the first request. Changes to values or parent end in
 * recompute(), and its signal makes the child scopes recompute as well.
 */
#include "player/foundation/inherited_scope/inherited_scope.h"

#include <QQuickItem>

namespace tavro {

namespace {

// Matching by class name avoids the private Qt header of the popup class, which is also why the
// constructor connects to it by signature.
bool isPopup(const QObject* object) { return object && object->inherits("QQuickPopup"); }

}  // namespace

QObject* InheritedScope::scopeParentOf(QObject* object) {
    if (!object) return nullptr;
    if (isPopup(object)) return object->property("parent").value<QQuickItem*>();
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        // The root item of a Popup sits in the window's overlay; its scope
        // is the Popup's.
        if (isPopup(item->parent())) return item->parent();
        return item->parentItem();
    }
    return object->parent();
}

InheritedScopeAttached* InheritedScope::qmlAttachedProperties(QObject* object) {
    return new InheritedScopeAttached(object);
}

void InheritedScope::registerType() {
    static const bool registered = [] {
        qmlRegisterUncreatableType<InheritedScope>("Tavro.Foundation", 1, 0, "InheritedScope",
                                                   QStringLiteral("InheritedScope is an attached property"));
        return true;
    }();
    (void)registered;
}

InheritedScopeAttached* InheritedScope::of(QObject* item) {
    if (!item) return nullptr;
    // The attached object can be looked up only once the type is registered.
    registerType();
    return qobject_cast<InheritedScopeAttached*>(qmlAttachedPropertiesObject<InheritedScope>(item, true));
}

QVariant InheritedScope::lookup(QObject* item, const QString& name) {
    auto* scope = of(item);
    return scope ? scope->lookup(name) : QVariant();
}

InheritedScopeAttached::InheritedScopeAttached(QObject* owner) : QObject(owner), owner_(owner) {
    if (auto* item = qobject_cast<QQuickItem*>(owner)) {
        connect(item, &QQuickItem::parentChanged, this, &InheritedScopeAttached::relink);
    } else if (isPopup(owner)) {
        connect(owner, SIGNAL(parentChanged()), this, SLOT(relink()));
    }
    relink();
}

void InheritedScopeAttached::setValues(const QVariantMap& values) {
    if (values_ == values) return;
    values_ = values;
    Q_EMIT valuesChanged();
    recompute();
}

void InheritedScopeAttached::provide(const QString& name, const QVariant& value) {
    QVariantMap next = values_;
    next.insert(name, value);
    setValues(next);
}

void InheritedScopeAttached::relink() {
    QObject* parent = InheritedScope::scopeParentOf(owner_);
    InheritedScopeAttached* scope = parent ? InheritedScope::of(parent) : nullptr;
    if (scope != parentScope_) {
        // Without this a former parent would keep triggering recomputes.
        disconnect(parentInheritedConnection_);
        parentScope_ = scope;
        if (scope) {
            parentInheritedConnection_ =
                connect(scope, &InheritedScopeAttached::inheritedChanged, this, &InheritedScopeAttached::recompute);
        }
    }
    recompute();
}

void InheritedScopeAttached::recompute() {
    QVariantMap merged = parentScope_ ? parentScope_->inherited() : QVariantMap();
    // Own values go in last and win: {a:1, b:2} from the parent and {b:3} here give {a:1, b:3}.
    for (auto it = values_.begin(); it != values_.end(); ++it) merged.insert(it.key(), it.value());
    // Stopping on an equal map keeps the signal from running through an unaffected subtree.
    if (merged == inherited_) return;
    inherited_ = merged;
    Q_EMIT inheritedChanged();
}

}  // namespace tavro
