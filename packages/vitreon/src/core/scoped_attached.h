#pragma once

// A typed value handed down the item tree, over InheritedScope: an item sets
// a value for itself and every item below it; any item reads the value of
// its nearest ancestor that set one, else the process-wide default. A
// popup's content counts as lying under the popup's parent item, not under
// the window overlay that hosts it (InheritedScope's rule).
//
//   class GlassScope : public ScopedAttached<GlassScope, GlassValues> { ... };
//   Item { Glass.liquid: true }         // sets the value for a subtree
//   Text { color: Glass.theme.textPrimary }
//
// A value change reaches dependants at once (InheritedScope recomputes the
// subtree synchronously), and readers of the default follow
// `defaultChanged`. Each scope type keeps its value under its own name in
// the item's InheritedScope values.
#include "player/foundation/inherited_scope/inherited_scope.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <optional>

namespace vitreon {

// The item whose scope `item` inherits.
QQuickItem* scopeParentOf(QQuickItem* item);

class ScopeDefaultSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

template <typename Derived, typename Value>
class ScopedAttached : public QObject {
public:
    explicit ScopedAttached(QObject* owner) : QObject(owner), scope_(tavro::InheritedScope::of(owner)) {
        if (scope_) {
            QObject::connect(scope_, &tavro::InheritedScopeAttached::inheritedChanged, this, [this] { resolve(); });
        }
        QObject::connect(&defaultSignal(), &ScopeDefaultSignal::changed, this, [this] { resolve(); });
        // No notification from here: the derived object does not exist yet.
        resolve(false);
    }

    const Value& value() const { return resolved_; }
    bool hasExplicit() const { return explicit_.has_value(); }

    // The value every item without a setting ancestor reads.
    static const Value& defaultValue() { return defaultStorage(); }
    static void setDefaultValue(Value value) {
        if (defaultStorage() == value) return;
        defaultStorage() = std::move(value);
        Q_EMIT defaultSignal().changed();
    }

protected:
    void setExplicit(std::optional<Value> value) {
        if (explicit_ == value) return;
        explicit_ = std::move(value);
        if (!scope_) {
            resolve();
            return;
        }
        QVariantMap values = scope_->values();
        if (explicit_) {
            values.insert(key(), QVariant::fromValue(*explicit_));
        } else {
            values.remove(key());
        }
        // Recomputes this item and its subtree; each reader re-resolves.
        scope_->setValues(values);
        resolve();
    }
    // Called after the resolved value changed.
    virtual void valueChanged() = 0;

private:
    static QString key() {
        static const QString name = QStringLiteral("vitreon.") + QLatin1String(Derived::staticMetaObject.className());
        return name;
    }
    static Value& defaultStorage() {
        static Value value{};
        return value;
    }
    static ScopeDefaultSignal& defaultSignal() {
        static auto* signal = new ScopeDefaultSignal;
        return *signal;
    }

    void resolve(bool notify = true) {
        Value next = defaultStorage();
        if (explicit_) {
            next = *explicit_;
        } else if (scope_) {
            const QVariant inherited = scope_->lookup(key());
            if (inherited.isValid()) next = inherited.value<Value>();
        }
        if (initialised_ && next == resolved_) return;
        initialised_ = true;
        resolved_ = std::move(next);
        if (notify) valueChanged();
    }

    QPointer<tavro::InheritedScopeAttached> scope_;
    std::optional<Value> explicit_;
    Value resolved_{};
    bool initialised_ = false;
};

}  // namespace vitreon
