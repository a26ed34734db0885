#pragma once

// Values handed down the item tree: an item sets a value for itself and every
// item below it; any item reads the value of its nearest ancestor that set
// one, else the process-wide default. A popup's content counts as lying under
// the popup's parent item, not under the window overlay that hosts it.
//
//   class GlassScope : public ScopedAttached<GlassScope, GlassValues> { ... };
//   Item { Glass.liquid: true }         // sets the value for a subtree
//   Text { color: Glass.theme.textPrimary }
//
// A value change reaches dependants at once: the setter re-resolves the
// attached objects of its subtree, and readers of the default follow
// `defaultChanged`.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <functional>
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
    explicit ScopedAttached(QObject* owner) : QObject(owner), item_(qobject_cast<QQuickItem*>(owner)) {
        if (item_) {
            QObject::connect(item_, &QQuickItem::parentChanged, this, [this] { resolveTree(); });
        }
        QObject::connect(&defaultSignal(), &ScopeDefaultSignal::changed, this, [this] {
            if (!fromAncestor_) resolve();
        });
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
        resolveTree();
    }
    // Called after the resolved value changed.
    virtual void valueChanged() = 0;

private:
    static Value& defaultStorage() {
        static Value value{};
        return value;
    }
    static ScopeDefaultSignal& defaultSignal() {
        static auto* signal = new ScopeDefaultSignal;
        return *signal;
    }

    bool resolve(bool notify = true) {
        Value next;
        fromAncestor_ = false;
        if (explicit_) {
            next = *explicit_;
            fromAncestor_ = true;
        } else {
            next = defaultStorage();
            for (QQuickItem* p = item_ ? scopeParentOf(item_) : nullptr; p; p = scopeParentOf(p)) {
                auto* attached = qobject_cast<Derived*>(qmlAttachedPropertiesObject<Derived>(p, false));
                if (attached && attached->explicit_) {
                    next = *attached->explicit_;
                    fromAncestor_ = true;
                    break;
                }
            }
        }
        if (next == resolved_ && initialised_) return false;
        initialised_ = true;
        resolved_ = std::move(next);
        if (notify) valueChanged();
        return true;
    }

    // Re-resolves this item and every attached item below it that does not
    // set its own value.
    void resolveTree() {
        resolve();
        if (!item_) return;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* parent) {
            for (QQuickItem* child : parent->childItems()) {
                auto* attached = qobject_cast<Derived*>(qmlAttachedPropertiesObject<Derived>(child, false));
                if (attached) {
                    if (attached->explicit_) continue;
                    attached->resolve();
                }
                walk(child);
            }
        };
        walk(item_);
    }

    QPointer<QQuickItem> item_;
    std::optional<Value> explicit_;
    Value resolved_{};
    bool fromAncestor_ = false;
    bool initialised_ = false;
};

}  // namespace vitreon
