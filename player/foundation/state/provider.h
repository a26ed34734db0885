#pragma once

// The provider kinds that compute a value from other providers:
//
//   Provider<T>        T built synchronously:          T(Ref)
//   FutureProvider<T>  AsyncValue<T> from a coroutine: QCoro::Task<T>(Ref)
//   StreamProvider<T>  AsyncValue<T> fed by events:    void(Ref, StreamEmitter<T>)
//   ProviderFamily<P, Arg>   one provider of kind P per argument value
//
// Declare providers in the owner's header and define them once, in the
// owner's .cpp, named as the system names them:
//
//   extern const Provider<QList<Source>> sourcesProvider;               // header
//
//   const Provider<QList<Source>> sourcesProvider{"sourcesProvider", [](Ref ref) {   // .cpp
//       return usableSources(ref.watch(sourceRecordsProvider));
//   }};
//
//   const FutureProvider<ItemDetail> itemDetailProvider{"itemDetailProvider",
//       [](Ref ref) -> QCoro::Task<ItemDetail> {
//           auto source = ref.watch(mediaSourceProvider(id));   // watch before the first co_await
//           co_return co_await source->item(id);
//       }};
//
//   const ProviderFamily<Provider<std::optional<SourceConnectionStatus>>, SourceId>
//       sourceStatusProvider{"sourceStatusProvider",
//           [](Ref ref, const SourceId& id) { ... }, {.autoDispose = true}};
//   ref.watch(sourceStatusProvider(id));
//
// A provider defined `inline const` in a header is emitted and optimised
// (builder, element class, std::functions, coroutine frames) in every unit
// that includes it; only a header without a .cpp keeps one. Definitions in
// different units are initialised in no set order: an initialiser may name
// another provider inside a builder, never read one.
//
// Builders are plain functions or capture-less lambdas: a coroutine lambda's
// captures die with the lambda object, so pass what a builder needs through
// providers or the family argument (coroutine builders get it by value).
// A FutureProvider's run is dropped when the provider rebuilds or goes away:
// its late result is ignored (superseded work is dropped, not cancelled).
#include "player/foundation/async/generation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/provider_container.h"

#include <functional>

namespace tavro {

// A family: `family(arg)` is the provider of that argument. Arguments need
// operator== and std::hash or qHash. Every member shares the family's options;
// an auto-dispose member is disposed when its last watcher leaves and built
// afresh on its next read.
template <typename P, typename Arg>
class ProviderFamily : public detail::FamilyHandle {
public:
    using Builder = typename P::template FamilyBuilder<Arg>;

    ProviderFamily(QString name, Builder builder, ProviderOptions options = {})
        : name_(std::move(name)), builder_(std::move(builder)), options_(options) {}

    P operator()(Arg arg) const { return P::familyMember(origin_, name_, options_, builder_, std::move(arg)); }

    // Replaces every member of the family in a container.
    Override overrideWith(Builder builder) const {
        return Override(detail::ProviderKey{origin_, nullptr}, true,
                        [builder = std::move(builder)](const detail::ElementInit& init) {
                            const auto& arg = static_cast<const detail::TypedArgKey<Arg>&>(*init.key.arg).value;
                            return P::makeElement(init, P::bindFamily(builder, arg));
                        });
    }

    const QString& name() const { return name_; }

private:
    QString name_;
    Builder builder_;
    ProviderOptions options_;
};

namespace detail {

template <typename Arg>
ProviderKey memberKey(const std::shared_ptr<const void>& origin, Arg arg) {
    return ProviderKey{origin, std::make_shared<TypedArgKey<Arg>>(std::move(arg))};
}

inline ProviderKey ownKey() { return ProviderKey{std::make_shared<int>(0), nullptr}; }

// An element that keeps its provider's builder.
template <typename StateBase, typename Builder>
class BuilderElement : public StateBase {
public:
    BuilderElement(const ElementInit& init, Builder builder) : StateBase(init), builder_(std::move(builder)) {}

protected:
    const Builder& builder() const { return builder_; }

private:
    Builder builder_;
};

// The plumbing every provider kind shares. `Derived` defines `Element`
// (constructible from an ElementInit and a Builder), `FamilyBuilder<Arg>` and
// `bindFamily(familyBuilder, arg) -> Builder`.
template <typename Derived, typename S, typename BuilderT>
class ProviderKind : public ProviderBase<S> {
public:
    using Builder = BuilderT;

    // Replaces this provider in one container.
    Override overrideWith(Builder builder) const {
        return this->makeOverride(
            [builder = std::move(builder)](const ElementInit& init) { return makeElement(init, builder); });
    }

    static std::unique_ptr<ElementBase> makeElement(const ElementInit& init, Builder builder) {
        return std::make_unique<typename Derived::Element>(init, std::move(builder));
    }
    template <typename Arg, typename FamilyBuilder>
    static Derived familyMember(const std::shared_ptr<const void>& origin, const QString& name, ProviderOptions options,
                                const FamilyBuilder& builder, Arg arg) {
        auto key = memberKey(origin, arg);
        return Derived(std::move(key), name, options, Derived::bindFamily(builder, arg));
    }

protected:
    ProviderKind(ProviderKey key, QString name, ProviderOptions options, Builder builder)
        : ProviderBase<S>(std::move(key), std::move(name), options,
                          [builder = std::move(builder)](const ElementInit& init) { return makeElement(init, builder); }) {}
};

}  // namespace detail

// ---------------------------------------------------------------------------

template <typename T>
class Provider : public detail::ProviderKind<Provider<T>, T, std::function<T(Ref)>> {
    using Kind = detail::ProviderKind<Provider<T>, T, std::function<T(Ref)>>;
    friend Kind;
    using Kind::Kind;

public:
    using typename Kind::Builder;
    template <typename Arg>
    using FamilyBuilder = std::function<T(Ref, const Arg&)>;

    Provider(QString name, Builder builder, ProviderOptions options = {})
        : Kind(detail::ownKey(), std::move(name), options, std::move(builder)) {}

    Override overrideWithValue(T value) const {
        return this->overrideWith([value = std::move(value)](Ref) { return value; });
    }

    class Element final : public detail::BuilderElement<detail::StateElement<T>, Builder> {
    public:
        using detail::BuilderElement<detail::StateElement<T>, Builder>::BuilderElement;

    protected:
        void build(Ref ref) override {
            try {
                this->publish(this->builder()(std::move(ref)));
            } catch (...) {
                this->publishError(std::current_exception());
            }
        }
    };

    template <typename Arg>
    static Builder bindFamily(const FamilyBuilder<Arg>& builder, const Arg& arg) {
        return [builder, arg](Ref ref) { return builder(std::move(ref), arg); };
    }
};

// ---------------------------------------------------------------------------

namespace detail {

// State handling shared by the asynchronous kinds: a new build shows loading
// (keeping the previous value), and only the latest build may settle.
template <typename T>
class AsyncStateElement : public StateElement<AsyncValue<T>> {
public:
    using StateElement<AsyncValue<T>>::StateElement;

    // Starts a new generation showing loading, and returns its ticket.
    Generation::Ticket beginLoad() {
        auto ticket = generation_.next();
        const auto& previous = this->stateIfAny();
        this->publish(previous ? previous->asLoading() : AsyncValue<T>::loading());
        return ticket;
    }
    // Runs `start()` (returning QCoro::Task<T>) and settles with its outcome,
    // unless a newer generation began meanwhile.
    template <typename Start>
    void runLoad(Start start) {
        const auto ticket = beginLoad();
        [](AsyncStateElement* self, Generation::Ticket t, Start fn) -> QCoro::Task<void> {
            std::optional<T> value;
            std::exception_ptr error;
            try {
                value.emplace(co_await fn());
            } catch (...) {
                error = std::current_exception();
            }
            if (!t.isCurrent()) co_return;  // superseded or disposed: the element may be gone
            if (error) {
                self->settleError(error);
            } else {
                self->settleData(std::move(*value));
            }
        }(this, ticket, std::move(start));
    }
    void settleData(T value) { this->publish(AsyncValue<T>::data(std::move(value))); }
    void settleError(std::exception_ptr error) {
        const auto& previous = this->stateIfAny();
        std::optional<T> kept;
        if (previous && previous->hasValue()) kept = previous->value();
        this->publish(AsyncValue<T>::error(std::move(error), std::move(kept)));
    }
    // Drops a load in flight (its result will be ignored).
    void supersede() { generation_.supersede(); }

protected:
    void unmount() override { generation_.supersede(); }

private:
    Generation generation_;
};

}  // namespace detail

template <typename T>
class FutureProvider
    : public detail::ProviderKind<FutureProvider<T>, AsyncValue<T>, std::function<QCoro::Task<T>(Ref)>> {
    using Kind = detail::ProviderKind<FutureProvider<T>, AsyncValue<T>, std::function<QCoro::Task<T>(Ref)>>;
    friend Kind;
    using Kind::Kind;

public:
    using typename Kind::Builder;
    template <typename Arg>
    using FamilyBuilder = std::function<QCoro::Task<T>(Ref, Arg)>;

    FutureProvider(QString name, Builder builder, ProviderOptions options = {})
        : Kind(detail::ownKey(), std::move(name), options, std::move(builder)) {}

    // Settles at once with `value`.
    Override overrideWithValue(T value) const {
        return this->overrideWith([value = std::move(value)](Ref) -> QCoro::Task<T> {
            return [](T v) -> QCoro::Task<T> { co_return v; }(value);
        });
    }

    class Element final : public detail::BuilderElement<detail::AsyncStateElement<T>, Builder> {
    public:
        using detail::BuilderElement<detail::AsyncStateElement<T>, Builder>::BuilderElement;

    protected:
        void build(Ref ref) override {
            // The builder is copied into the run so it outlives a rebuild.
            this->runLoad([builder = this->builder(), ref = std::move(ref)] { return builder(ref); });
        }
    };

    template <typename Arg>
    static Builder bindFamily(const FamilyBuilder<Arg>& builder, const Arg& arg) {
        return [builder, arg](Ref ref) { return builder(std::move(ref), arg); };
    }
};

// ---------------------------------------------------------------------------

// Feeds a StreamProvider. Copies may be kept in signal connections; events
// sent after the provider rebuilt or went away are ignored.
template <typename T>
class StreamEmitter {
public:
    void data(T value) const {
        if (ticket_.isCurrent()) element_->settleData(std::move(value));
    }
    void error(std::exception_ptr error) const {
        if (ticket_.isCurrent()) element_->settleError(std::move(error));
    }
    // Whether events sent now still count.
    bool isCurrent() const { return ticket_.isCurrent(); }

private:
    template <typename>
    friend class StreamProvider;
    StreamEmitter(detail::AsyncStateElement<T>* element, Generation::Ticket ticket)
        : element_(element), ticket_(std::move(ticket)) {}
    detail::AsyncStateElement<T>* element_;
    Generation::Ticket ticket_;
};

// A value that changes over time. The builder subscribes (typically connects
// a Qt signal to `emitter.data`) and registers the unsubscription with
// ref.onDispose; it is loading until the first event.
//
//   inline const StreamProvider<P2pStatus> p2pStatusStreamProvider{"p2pStatusStreamProvider",
//       [](Ref ref, StreamEmitter<P2pStatus> emit) {
//           auto* service = ref.watch(p2pServiceProvider);
//           emit.data(service->status());
//           auto c = QObject::connect(service, &P2pService::statusChanged, [emit](const P2pStatus& s) { emit.data(s); });
//           ref.onDispose([c] { QObject::disconnect(c); });
//       }};
template <typename T>
class StreamProvider
    : public detail::ProviderKind<StreamProvider<T>, AsyncValue<T>, std::function<void(Ref, StreamEmitter<T>)>> {
    using Kind = detail::ProviderKind<StreamProvider<T>, AsyncValue<T>, std::function<void(Ref, StreamEmitter<T>)>>;
    friend Kind;
    using Kind::Kind;

public:
    using typename Kind::Builder;
    template <typename Arg>
    using FamilyBuilder = std::function<void(Ref, StreamEmitter<T>, Arg)>;

    StreamProvider(QString name, Builder builder, ProviderOptions options = {})
        : Kind(detail::ownKey(), std::move(name), options, std::move(builder)) {}

    Override overrideWithValue(T value) const {
        return this->overrideWith([value = std::move(value)](Ref, StreamEmitter<T> emit) { emit.data(value); });
    }

    class Element final : public detail::BuilderElement<detail::AsyncStateElement<T>, Builder> {
    public:
        using detail::BuilderElement<detail::AsyncStateElement<T>, Builder>::BuilderElement;

    protected:
        void build(Ref ref) override {
            auto ticket = this->beginLoad();
            try {
                this->builder()(std::move(ref), StreamEmitter<T>(this, ticket));
            } catch (...) {
                this->settleError(std::current_exception());
            }
        }
    };

    template <typename Arg>
    static Builder bindFamily(const FamilyBuilder<Arg>& builder, const Arg& arg) {
        return [builder, arg](Ref ref, StreamEmitter<T> emit) { builder(std::move(ref), std::move(emit), arg); };
    }
};

}  // namespace tavro
