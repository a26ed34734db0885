#pragma once

// How QML sees providers: through a C++ view model (a QObject with
// Q_PROPERTYs and NOTIFY signals). The view model keeps one ObservedValue per
// provider it shows; the ObservedValue holds the latest value and emits the
// view model's NOTIFY signal each time the provider publishes a different one.
//
//   class CounterViewModel : public QObject, public QQmlParserStatus {
//       Q_OBJECT
//       QML_ELEMENT
//       Q_INTERFACES(QQmlParserStatus)
//       Q_PROPERTY(int count READ count NOTIFY countChanged)
//   public:
//       int count() const { return count_.valueOr(0); }
//       Q_INVOKABLE void increment() { container_->notifier(counterProvider)->increment(); }
//       void classBegin() override {
//           container_ = &ProviderScope::require(this);     // the engine's container
//           count_.observe(*container_, counterProvider, this, &CounterViewModel::countChanged);
//       }
//       void componentComplete() override {}
//   Q_SIGNALS:
//       void countChanged();
//   private:
//       ProviderContainer* container_ = nullptr;
//       ObservedValue<int> count_;
//   };
//
// A view model made in C++ can take the container in its constructor and call
// observe() there. The subscription ends with the ObservedValue (so with the
// view model), which lets auto-dispose providers go.
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <optional>

class QQmlEngine;

namespace tavro {

template <typename V>
class ObservedValue {
public:
    ObservedValue() = default;
    ObservedValue(const ObservedValue&) = delete;
    ObservedValue& operator=(const ObservedValue&) = delete;

    // Starts following `source` (a provider or a selection), replacing what
    // was followed before; emits `changed` once now and on every new value.
    // Rethrows the provider's build error.
    template <typename Source, typename Owner>
    void observe(ProviderContainer& container, const Source& source, Owner* owner, void (Owner::*changed)()) {
        subscription_ = container.listen(source, [this, owner, changed](const std::optional<V>&, const V& next) {
            value_ = next;
            (owner->*changed)();
        });
        value_ = subscription_.read();
        (owner->*changed)();
    }

    // Stops following; the value stays as it was.
    void reset() { subscription_.close(); }

    bool hasValue() const { return value_.has_value(); }
    // The latest value; throws std::bad_optional_access before observe().
    const V& value() const { return value_.value(); }
    V valueOr(V fallback) const { return value_ ? *value_ : std::move(fallback); }

private:
    std::optional<V> value_;
    ProviderSubscription<V> subscription_;
};

// The provider container of a QML engine, so that view models created from
// QML find it (in QQmlParserStatus::classBegin, when the engine is known).
class ProviderScope {
public:
    // Makes `container` the container of `engine`'s view models. The
    // container must outlive the engine's objects.
    static void attach(QQmlEngine& engine, ProviderContainer& container);
    // The container of the engine that created `object`, or nullptr.
    static ProviderContainer* of(const QObject* object);
    // Like of(), but throws std::logic_error when there is none.
    static ProviderContainer& require(const QObject* object);
};

}  // namespace tavro
