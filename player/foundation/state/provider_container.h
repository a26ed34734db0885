#pragma once

// The provider container: App's state lives in providers held by one
// ProviderContainer.
//
// A provider is a global, immutable description of how to build one value
// (provider.h, notifier.h). The container builds it on first read, keeps the
// value, rebuilds it when something it watches changes, and disposes it when
// an auto-dispose provider is no longer watched or listened to.
//
//   inline const Provider<int> doubledProvider{"doubledProvider", [](Ref ref) {
//       return ref.watch(counterProvider) * 2;    // rebuilt when counterProvider changes
//   }};
//
//   ProviderContainer container({clockProvider.overrideWithValue(&fakeClock)});
//   int d = container.read(doubledProvider);
//   auto sub = container.listen(doubledProvider, [](const std::optional<int>& prev, const int& next) { ... });
//
// Rules:
// - A value change is a change by operator==: publishing a value equal to the
//   current one notifies nobody and rebuilds nothing. Lists published by
//   providers therefore compare by value; object handles (shared_ptr, raw
//   pointers) compare by identity.
// - Everything runs on one thread (the UI thread). Rebuilds, listener calls and
//   disposals happen synchronously at the end of the outermost container call
//   that caused them (read, listen, invalidate, a notifier's setState, a
//   future's completion), dependencies before their dependents, each provider at
//   most once per change. A listener hears each distinct value once.
// - read() of an auto-dispose provider that nobody watches builds it, returns the
//   value and disposes it again. Keep it with listen(), future() or
//   Ref::keepAlive() when it must live on.
// - Builders, listeners and notifiers must not throw for control flow: an
//   exception thrown by a builder becomes the provider's error (rethrown by
//   read/watch for Provider and Notifier providers; AsyncValue::error for the
//   asynchronous kinds).
#include "player/foundation/async/shared_run.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/value_equality.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavro {

class ProviderContainer;
class Ref;

struct ProviderOptions {
    // Dispose the provider's state as soon as nothing watches or listens to it.
    bool autoDispose = false;
};

struct ListenOptions {
    // Call the listener at once with the current value (previous = none).
    bool fireImmediately = false;
};

// Thrown when a Ref is used after its build was superseded or its provider
// disposed (typically in a coroutine that resumed too late).
class ProviderDisposedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Thrown when providers watch each other in a circle.
class CircularDependencyError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace detail {

class ElementBase;
template <typename S>
class StateElement;

// The argument of a family member, type-erased for the container's map.
class ArgKey {
public:
    virtual ~ArgKey() = default;
    virtual std::size_t hash() const = 0;
    virtual bool equals(const ArgKey& other) const = 0;
    virtual QString text() const = 0;
};

template <typename A>
std::size_t hashArgument(const A& value) {
    if constexpr (requires { std::hash<A>{}(value); }) {
        return std::hash<A>{}(value);
    } else {
        return static_cast<std::size_t>(qHash(value));
    }
}

template <typename A>
class TypedArgKey final : public ArgKey {
public:
    explicit TypedArgKey(A v) : value(std::move(v)) {}
    std::size_t hash() const override { return hashArgument(value); }
    bool equals(const ArgKey& other) const override {
        auto* typed = dynamic_cast<const TypedArgKey*>(&other);
        return typed && typed->value == value;
    }
    QString text() const override {
        if constexpr (std::is_convertible_v<A, QString>) {
            return QString(value);
        } else if constexpr (std::is_arithmetic_v<A>) {
            return QString::number(value);
        } else if constexpr (requires { value.toString(); }) {
            return QString(value.toString());
        } else {
            return QStringLiteral("…");
        }
    }
    A value;
};

// Identity of a provider in a container: its origin (the provider, or the
// family it belongs to) and, for family members, the argument.
struct ProviderKey {
    std::shared_ptr<const void> origin;
    std::shared_ptr<const ArgKey> arg;

    bool operator==(const ProviderKey& other) const;
};

struct ProviderKeyHash {
    std::size_t operator()(const ProviderKey& key) const;
};

struct ElementInit {
    ProviderContainer* container;
    ProviderKey key;
    QString name;
    bool autoDispose;
};

using ElementFactory = std::function<std::unique_ptr<ElementBase>(const ElementInit&)>;

// What one build of a provider registered: disposal steps, its own listen
// subscriptions and keep-alive links. Replaced on every rebuild.
struct BuildContext {
    ProviderContainer* container = nullptr;
    ElementBase* element = nullptr;
    bool live = true;
    std::vector<std::function<void()>> onDispose;
    std::vector<std::function<void()>> closers;
    int keepAliveLinks = 0;
};

class ElementBase {
public:
    ElementBase(const ElementInit& init);
    virtual ~ElementBase();
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    const QString& name() const { return name_; }
    const ProviderKey& key() const { return key_; }
    ProviderContainer& container() const { return *container_; }

protected:
    // Runs the provider's builder for a new build and publishes the result.
    virtual void build(Ref ref) = 0;
    // The element leaves the container.
    virtual void unmount() {}

private:
    friend class tavro::ProviderContainer;

    struct Dependency {
        ElementBase* target;
        std::function<bool()> changed;  // empty: any change of the target counts
    };
    struct Listener {
        std::uint64_t id;
        std::function<void()> notify;
    };

    ProviderContainer* container_;
    ProviderKey key_;
    QString name_;
    bool autoDispose_;

    std::vector<Dependency> dependencies_;
    std::unordered_map<ElementBase*, int> dependents_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    std::shared_ptr<BuildContext> context_;
    bool dirty_ = false;
    bool building_ = false;
    int depth_ = 0;
};

// An element with a typed state S.
template <typename S>
class StateElement : public ElementBase {
public:
    using ElementBase::ElementBase;

    bool hasState() const { return state_.has_value(); }
    bool hasFailed() const { return error_ != nullptr; }
    // The state; rethrows a build error.
    const S& state() const {
        if (error_) std::rethrow_exception(error_);
        if (!state_) throw std::logic_error("provider " + name().toStdString() + " has no value yet");
        return *state_;
    }
    const std::optional<S>& stateIfAny() const { return state_; }

    // Replaces the state; watchers and listeners hear of it only when it differs.
    void publish(S next);
    void publishError(std::exception_ptr error);

private:
    std::optional<S> state_;
    std::exception_ptr error_;
};

// Every family exposes its origin so a whole family can be invalidated.
class FamilyHandle {
public:
    const std::shared_ptr<const void>& origin() const { return origin_; }

protected:
    FamilyHandle();
    std::shared_ptr<const void> origin_;
};

// A coroutine waiting in ProviderContainer::future().
struct FutureWake {
    std::coroutine_handle<> handle;
    bool containerGone = false;
};

}  // namespace detail

template <typename S, typename R>
class Selection;

// Replaces a provider (or a whole family) in one container. Made by the
// provider's overrideWith.../overrideWithValue and passed to the container's
// constructor: test doubles, and results of start-up installed at the root.
class Override {
public:
    Override(detail::ProviderKey key, bool wholeFamily, detail::ElementFactory factory)
        : key_(std::move(key)), wholeFamily_(wholeFamily), factory_(std::move(factory)) {}

private:
    friend class ProviderContainer;
    detail::ProviderKey key_;
    bool wholeFamily_;
    detail::ElementFactory factory_;
};

// Common part of every provider handle: identity, name and how to build its
// element. Handles are cheap to copy; equal handles name the same provider.
template <typename S>
class ProviderBase {
public:
    using State = S;

    const detail::ProviderKey& key() const { return key_; }
    // The name as written; family members add their argument: "name(arg)".
    QString name() const {
        return key_.arg ? name_ + QLatin1Char('(') + key_.arg->text() + QLatin1Char(')') : name_;
    }
    bool autoDispose() const { return options_.autoDispose; }

    // A part of the value; watchers of a selection are rebuilt only when the
    // selected part changes by operator==.
    //   ref.watch(settingsProvider.select([](const Settings& s) { return s.locale; }));
    template <typename F>
    auto select(F selector) const -> Selection<S, std::decay_t<std::invoke_result_t<F, const S&>>>;

    const detail::ElementFactory& elementFactory() const { return *factory_; }

protected:
    ProviderBase(detail::ProviderKey key, QString name, ProviderOptions options, detail::ElementFactory factory)
        : key_(std::move(key)),
          name_(std::move(name)),
          options_(options),
          factory_(std::make_shared<const detail::ElementFactory>(std::move(factory))) {}

    Override makeOverride(detail::ElementFactory factory) const { return Override(key_, false, std::move(factory)); }

    detail::ProviderKey key_;
    QString name_;
    ProviderOptions options_;
    std::shared_ptr<const detail::ElementFactory> factory_;
};

template <typename S, typename R>
class Selection {
public:
    Selection(ProviderBase<S> provider, std::function<R(const S&)> selector)
        : provider_(std::move(provider)), selector_(std::move(selector)) {}
    const ProviderBase<S>& provider() const { return provider_; }
    const std::function<R(const S&)>& selector() const { return selector_; }

private:
    ProviderBase<S> provider_;
    std::function<R(const S&)> selector_;
};

template <typename S>
template <typename F>
auto ProviderBase<S>::select(F selector) const -> Selection<S, std::decay_t<std::invoke_result_t<F, const S&>>> {
    using R = std::decay_t<std::invoke_result_t<F, const S&>>;
    return Selection<S, R>(*this, std::function<R(const S&)>(std::move(selector)));
}

// A listener registration made by ProviderContainer::listen. Closing it (or
// destroying it) stops the calls and lets an auto-dispose provider go. Safe
// to outlive the container.
template <typename V>
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    ProviderSubscription(ProviderSubscription&& other) noexcept { *this = std::move(other); }
    ProviderSubscription& operator=(ProviderSubscription&& other) noexcept {
        if (this != &other) {
            close();
            life_ = std::move(other.life_);
            container_ = std::exchange(other.container_, nullptr);
            element_ = std::exchange(other.element_, nullptr);
            id_ = other.id_;
            reader_ = std::move(other.reader_);
        }
        return *this;
    }
    ~ProviderSubscription() { close(); }

    void close();
    // Still listening (and the container still there).
    bool isActive() const { return element_ && !life_.expired(); }
    // The current value (rebuilding the provider first if it is out of date).
    V read() const {
        if (!isActive()) throw ProviderDisposedError("read() on a closed provider subscription");
        return reader_();
    }

private:
    friend class ProviderContainer;
    std::weak_ptr<int> life_;
    ProviderContainer* container_ = nullptr;
    detail::ElementBase* element_ = nullptr;
    std::uint64_t id_ = 0;
    std::function<V()> reader_;
};

// Keeps an auto-dispose provider alive until close() (or its next rebuild).
class KeepAliveLink {
public:
    KeepAliveLink() = default;
    void close();

private:
    friend class Ref;
    KeepAliveLink(std::weak_ptr<detail::BuildContext> context)
        : context_(std::move(context)), closed_(std::make_shared<bool>(false)) {}
    std::weak_ptr<detail::BuildContext> context_;
    std::shared_ptr<bool> closed_;
};

// A build's view of the container, handed to every builder (by value: it is a
// small handle, safe to keep in a coroutine frame). Once the build is
// superseded or the provider disposed, mounted() turns false and every other
// call throws ProviderDisposedError.
class Ref {
public:
    // An empty Ref, never mounted (a notifier before its first build).
    Ref() = default;

    // The value of `provider`; this provider is rebuilt when it changes.
    template <typename P>
    typename P::State watch(const P& provider) const;
    // A selected part; this provider is rebuilt when the part changes.
    template <typename S, typename R>
    R watch(const Selection<S, R>& selection) const;
    // The value without watching it.
    template <typename P>
    typename P::State read(const P& provider) const;
    template <typename S, typename R>
    R read(const Selection<S, R>& selection) const;
    // Calls `onChange(previous, next)` on each distinct value of `provider`
    // until this build ends. Keeps the listened provider alive meanwhile.
    template <typename P, typename F>
    void listen(const P& provider, F onChange, ListenOptions options = {}) const;
    // The notifier object of a NotifierProvider / AsyncNotifierProvider.
    template <typename P>
    auto notifier(const P& provider) const;
    // The settled value of an asynchronous provider, watching it so that this
    // provider rebuilds when it starts a new load or its value changes.
    template <typename T>
    QCoro::Task<T> watchFuture(const ProviderBase<AsyncValue<T>>& provider) const;

    // Runs `fn` when this build ends (rebuild or disposal), in the order added.
    void onDispose(std::function<void()> fn) const;
    // Marks this provider out of date; it is rebuilt when watched or read.
    void invalidateSelf() const;
    template <typename P>
        requires requires(const P& p) { p.key(); }
    void invalidate(const P& provider) const;
    void invalidate(const detail::FamilyHandle& family) const;
    // Keeps this auto-dispose provider alive until the link is closed or the
    // provider rebuilds.
    KeepAliveLink keepAlive() const;

    bool mounted() const { return context_ && context_->live; }
    ProviderContainer& container() const { return *live().container; }

private:
    friend class ProviderContainer;
    explicit Ref(std::shared_ptr<detail::BuildContext> context) : context_(std::move(context)) {}
    detail::BuildContext& live() const {
        if (!context_ || !context_->live) throw ProviderDisposedError("Ref used after its build ended");
        return *context_;
    }
    std::shared_ptr<detail::BuildContext> context_;
};

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The current value, building the provider if needed. Rethrows the build
    // error of Provider and Notifier providers.
    template <typename P>
    typename P::State read(const P& provider);
    template <typename S, typename R>
    R read(const Selection<S, R>& selection);

    // Calls `onChange(const std::optional<V>& previous, const V& next)` on
    // each distinct value until the subscription closes.
    template <typename P, typename F>
    ProviderSubscription<typename P::State> listen(const P& provider, F onChange, ListenOptions options = {});
    template <typename S, typename R, typename F>
    ProviderSubscription<R> listen(const Selection<S, R>& selection, F onChange, ListenOptions options = {});

    // The notifier object of a NotifierProvider / AsyncNotifierProvider
    // (std::shared_ptr<N>), building the provider if needed.
    template <typename P>
    auto notifier(const P& provider);

    // The settled value (or error) of an asynchronous provider: waits while it
    // loads, keeping it alive meanwhile. Throws ProviderDisposedError when the
    // container goes away first.
    template <typename T>
    QCoro::Task<T> future(const ProviderBase<AsyncValue<T>>& provider);

    // Marks the provider out of date: rebuilt now when watched or listened to,
    // else on its next read. Does nothing when it has no state.
    template <typename P>
        requires requires(const P& p) { p.key(); }
    void invalidate(const P& provider);
    // Every member of a family.
    void invalidate(const detail::FamilyHandle& family);
    // invalidate() then read().
    template <typename P>
    typename P::State refresh(const P& provider);

    // Whether the provider currently has state in this container.
    template <typename P>
    bool exists(const P& provider) const {
        return elements_.contains(provider.key());
    }

private:
    friend class Ref;
    template <typename V>
    friend class ProviderSubscription;
    friend class KeepAliveLink;
    template <typename S>
    friend class detail::StateElement;

public:
    // Groups container work: rebuilds, listener calls and disposals run when
    // the outermost batch ends. Used by the provider kinds; rarely needed
    // elsewhere.
    class Batch {
    public:
        explicit Batch(ProviderContainer& container) : container_(container) { ++container_.batchDepth_; }
        ~Batch() {
            if (--container_.batchDepth_ == 0) container_.settle();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ProviderContainer& container_;
    };

private:
    template <typename P>
    detail::StateElement<typename P::State>& mountTyped(const P& provider) {
        detail::ElementBase* element = find(provider.key());
        if (!element) {
            element = &mount(detail::ElementInit{this, provider.key(), provider.name(), provider.autoDispose()},
                             provider.elementFactory());
        }
        return static_cast<detail::StateElement<typename P::State>&>(*element);
    }
    template <typename S>
    const S& current(detail::StateElement<S>& element) {
        ensureFresh(element);
        return element.state();
    }
    template <typename S, typename V, typename F>
    ProviderSubscription<V> subscribe(detail::StateElement<S>& element, std::function<V(const S&)> project, F onChange,
                                      ListenOptions options);

    detail::ElementBase* find(const detail::ProviderKey& key) const {
        auto it = elements_.find(key);
        return it == elements_.end() ? nullptr : it->second.get();
    }
    detail::ElementBase& mount(const detail::ElementInit& init, const detail::ElementFactory& factory);
    // A coroutine's place in future(): woken on each new value, told when the
    // container goes away.
    std::shared_ptr<detail::FutureWake> addFutureWaiter();
    void ensureFresh(detail::ElementBase& element);
    void rebuild(detail::ElementBase& element);
    void markChanged(detail::ElementBase& element);
    void markDirty(detail::ElementBase& element);
    void addDependency(detail::ElementBase& dependent, detail::ElementBase& target, std::function<bool()> changed);
    std::uint64_t addListener(detail::ElementBase& element, std::function<void()> notify);
    void removeListener(detail::ElementBase* element, std::uint64_t id);
    void invalidateKey(const detail::ProviderKey& key);
    void endBuild(const std::shared_ptr<detail::BuildContext>& context);
    void dropDependencies(detail::ElementBase& element);
    void considerDisposal(detail::ElementBase& element);
    void settle();
    void dispose(detail::ElementBase& element);
    bool unused(const detail::ElementBase& element) const;

    std::vector<Override> overrides_;
    std::unordered_map<detail::ProviderKey, std::unique_ptr<detail::ElementBase>, detail::ProviderKeyHash> elements_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    int batchDepth_ = 0;
    bool settling_ = false;
    bool destroying_ = false;
    int dirtyCount_ = 0;
    std::uint64_t nextListenerId_ = 1;
    std::deque<detail::ElementBase*> pendingNotify_;
    std::vector<detail::ElementBase*> dirtyQueue_;
    std::vector<detail::ElementBase*> disposalCandidates_;
    std::vector<std::weak_ptr<detail::FutureWake>> futureWaiters_;
};

// ---------------------------------------------------------------------------
// Template definitions.

namespace detail {

template <typename S>
void StateElement<S>::publish(S next) {
    if (state_ && !error_ && sameValue(*state_, next)) return;
    state_ = std::move(next);
    error_ = nullptr;
    ProviderContainer::Batch batch(container());
    container().markChanged(*this);
}

template <typename S>
void StateElement<S>::publishError(std::exception_ptr error) {
    state_.reset();
    error_ = std::move(error);
    ProviderContainer::Batch batch(container());
    container().markChanged(*this);
}

}  // namespace detail

template <typename V>
void ProviderSubscription<V>::close() {
    auto* element = std::exchange(element_, nullptr);
    if (!element || life_.expired()) return;
    container_->removeListener(element, id_);
}

template <typename P>
typename P::State ProviderContainer::read(const P& provider) {
    Batch batch(*this);
    auto& element = mountTyped(provider);
    typename P::State value = current(element);
    return value;
}

template <typename S, typename R>
R ProviderContainer::read(const Selection<S, R>& selection) {
    Batch batch(*this);
    auto& element = mountTyped(selection.provider());
    R value = selection.selector()(current(element));
    return value;
}

template <typename S, typename V, typename F>
ProviderSubscription<V> ProviderContainer::subscribe(detail::StateElement<S>& element,
                                                     std::function<V(const S&)> project, F onChange,
                                                     ListenOptions options) {
    ensureFresh(element);
    auto last = std::make_shared<std::optional<V>>();
    if (element.hasState() && !element.hasFailed()) last->emplace(project(element.state()));
    std::function<void(const std::optional<V>&, const V&)> callback(std::move(onChange));
    auto* el = &element;
    const auto id = addListener(element, [el, last, project, callback] {
        if (!el->hasState() || el->hasFailed()) return;
        V next = project(el->state());
        if (*last && sameValue(**last, next)) return;
        std::optional<V> previous = std::exchange(*last, next);
        callback(previous, next);
    });
    ProviderSubscription<V> subscription;
    subscription.life_ = life_;
    subscription.container_ = this;
    subscription.element_ = el;
    subscription.id_ = id;
    subscription.reader_ = [this, el, project] { return project(current(*el)); };
    if (options.fireImmediately && *last) callback(std::nullopt, **last);
    return subscription;
}

template <typename P, typename F>
ProviderSubscription<typename P::State> ProviderContainer::listen(const P& provider, F onChange,
                                                                  ListenOptions options) {
    using S = typename P::State;
    Batch batch(*this);
    return subscribe<S, S>(mountTyped(provider), [](const S& s) { return s; }, std::move(onChange), options);
}

template <typename S, typename R, typename F>
ProviderSubscription<R> ProviderContainer::listen(const Selection<S, R>& selection, F onChange,
                                                  ListenOptions options) {
    Batch batch(*this);
    return subscribe<S, R>(mountTyped(selection.provider()), selection.selector(), std::move(onChange), options);
}

template <typename P>
auto ProviderContainer::notifier(const P& provider) {
    Batch batch(*this);
    auto& element = static_cast<typename P::Element&>(mountTyped(provider));
    ensureFresh(element);
    return element.notifier();
}

template <typename T>
QCoro::Task<T> ProviderContainer::future(const ProviderBase<AsyncValue<T>>& provider) {
    auto wake = addFutureWaiter();
    auto subscription = listen(provider, [wake](const auto&, const auto&) {
        if (auto handle = std::exchange(wake->handle, {})) handle.resume();
    });
    while (true) {
        if (wake->containerGone) throw ProviderDisposedError("the provider container was destroyed");
        AsyncValue<T> value = subscription.read();
        if (!value.isLoading()) {
            if (value.hasError()) std::rethrow_exception(value.error());
            co_return value.value();
        }
        co_await detail::ParkAwaiter{&wake->handle};
    }
}

template <typename P>
    requires requires(const P& p) { p.key(); }
void ProviderContainer::invalidate(const P& provider) {
    invalidateKey(provider.key());
}

template <typename P>
typename P::State ProviderContainer::refresh(const P& provider) {
    Batch batch(*this);
    invalidate(provider);
    return read(provider);
}

template <typename P>
typename P::State Ref::watch(const P& provider) const {
    auto& context = live();
    auto& container = *context.container;
    ProviderContainer::Batch batch(container);
    auto& target = container.mountTyped(provider);
    container.ensureFresh(target);
    container.addDependency(*context.element, target, {});
    return target.state();
}

template <typename S, typename R>
R Ref::watch(const Selection<S, R>& selection) const {
    auto& context = live();
    auto& container = *context.container;
    ProviderContainer::Batch batch(container);
    auto& target = container.mountTyped(selection.provider());
    container.ensureFresh(target);
    const auto& selector = selection.selector();
    auto cache = std::make_shared<std::optional<R>>();
    if (!target.hasFailed()) cache->emplace(selector(target.state()));
    auto* el = &target;
    container.addDependency(*context.element, target, [el, cache, selector] {
        if (!el->hasState() || el->hasFailed() || !*cache) return true;
        R next = selector(el->state());
        if (sameValue(**cache, next)) return false;
        *cache = std::move(next);
        return true;
    });
    if (!*cache) target.state();  // rethrows the error
    return **cache;
}

template <typename P>
typename P::State Ref::read(const P& provider) const {
    return live().container->read(provider);
}

template <typename S, typename R>
R Ref::read(const Selection<S, R>& selection) const {
    return live().container->read(selection);
}

template <typename P, typename F>
void Ref::listen(const P& provider, F onChange, ListenOptions options) const {
    auto& context = live();
    auto subscription = std::make_shared<ProviderSubscription<typename P::State>>(
        context.container->listen(provider, std::move(onChange), options));
    if (!context.live) {
        subscription->close();  // the callback ended this build
        return;
    }
    context.closers.push_back([subscription] { subscription->close(); });
}

template <typename P>
auto Ref::notifier(const P& provider) const {
    return live().container->notifier(provider);
}

template <typename T>
QCoro::Task<T> Ref::watchFuture(const ProviderBase<AsyncValue<T>>& provider) const {
    auto& context = live();
    auto& container = *context.container;
    {
        ProviderContainer::Batch batch(container);
        auto& target = container.mountTyped(provider);
        container.ensureFresh(target);
        // Rebuild on a new load, or on a new value that arrived without one.
        auto last = std::make_shared<AsyncValue<T>>(target.state());
        auto* el = &target;
        container.addDependency(*context.element, target, [el, last] {
            if (!el->hasState()) return true;
            const AsyncValue<T>& next = el->state();
            const bool changed = (next.isLoading() && !last->isLoading()) ||
                                 (!next.isLoading() && !last->isLoading() && !(next == *last));
            *last = next;
            return changed;
        });
    }
    return container.future(provider);
}

template <typename P>
    requires requires(const P& p) { p.key(); }
void Ref::invalidate(const P& provider) const {
    live().container->invalidate(provider);
}

}  // namespace tavro
