// Qt Quick Test: a QML binding on a view model follows a provider.
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/observed_value.h"
#include "player/foundation/state/provider.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QtQuickTest>

namespace tavro {
namespace {

class CountNotifier : public Notifier<int> {
public:
    int build() override { return 0; }
    void set(int value) { setState(value); }
};
const NotifierProvider<CountNotifier> countProvider{"countProvider"};
// Derived from countProvider, so it tests a change that passes through a rebuild: setCount(3)
// makes this 6.
const Provider<int> doubledProvider{"doubledProvider", [](Ref ref) { return ref.watch(countProvider) * 2; }};

// The pattern of every screen's view model: find the engine's container in
// classBegin, observe providers, expose them as notifying properties.
class CounterViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int doubled READ doubled NOTIFY doubledChanged)

public:
    int count() const { return count_.valueOr(0); }
    int doubled() const { return doubled_.valueOr(0); }
    // Adds to the last observed value, and writes through the notifier rather than to count_; the
    // new value comes back through the subscription.
    Q_INVOKABLE void increment() { container_->notifier(countProvider)->set(count() + 1); }
    Q_INVOKABLE void setCount(int value) { container_->notifier(countProvider)->set(value); }

    void classBegin() override {
        // Throws unless Setup has attached a container to this engine, and has to come first
        // because both observe() calls use the pointer.
        container_ = &ProviderScope::require(this);
        count_.observe(*container_, countProvider, this, &CounterViewModel::countChanged);
        doubled_.observe(*container_, doubledProvider, this, &CounterViewModel::doubledChanged);
    }
    void componentComplete() override {}

Q_SIGNALS:
    void countChanged();
    void doubledChanged();

private:
    // Null until classBegin(), so the two invokables must not be called earlier.
    ProviderContainer* container_ = nullptr;
    ObservedValue<int> count_;
    ObservedValue<int> doubled_;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Qt Quick Test calls this slot by name once the engine exists and before it loads the test's
    // QML, which needs both the type and the container. Every engine passed in shares the one
    // container.
    void qmlEngineAvailable(QQmlEngine* engine) {
        qmlRegisterType<CounterViewModel>("Tavro.StateTest", 1, 0, "CounterViewModel");
        ProviderScope::attach(*engine, container_);
    }

private:
    ProviderContainer container_;
};

}  // namespace
}  // namespace tavro

QUICK_TEST_MAIN_WITH_SETUP(provider_binding, tavro::Setup)

#include "provider_binding_test.moc"
