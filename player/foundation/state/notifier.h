#pragma once

// Notifiers: providers whose state is owned and changed by an object.
//
//   class CounterNotifier : public Notifier<int> {
//   public:
//       int build() override { return ref().watch(startValueProvider); }
//       void increment() { setState(state() + 1); }
//   };
//   inline const NotifierProvider<CounterNotifier> counterProvider{"counterProvider"};
//
//   container.read(counterProvider);                // int
//   container.notifier(counterProvider)->increment();
//
//   class ProfileNotifier : public AsyncNotifier<Profile> {
//   public:
//       QCoro::Task<Profile> build() override { co_return co_await loadProfile(ref().read(apiProvider)); }
//       QCoro::Task<void> rename(QString name) {
//           auto self = shared<ProfileNotifier>();        // keeps the object alive across co_await
//           co_await save(name);
//           if (self->mounted()) self->setData(...);
//       }
//   };
//   inline const AsyncNotifierProvider<ProfileNotifier> profileProvider{"profileProvider"};
//
// One notifier object lives as long as its provider's state: build() runs
// again on the same object whenever a watched provider changes or the provider
// is invalidated. Once the provider is disposed, mounted() is false and
// setState() does nothing. setState() with an equal value notifies nobody.
// A setState() while build() runs (work build() started that ended at once)
// is the newer state: it stands, and what build() returns is dropped.
#include "player/foundation/state/provider.h"

#include <cstdint>
#include <memory>

namespace tavro {

namespace detail {
template <typename StateBase, typename N>
class NotifierElement;
}  // namespace detail

class NotifierBase : public std::enable_shared_from_this<NotifierBase> {
public:
    virtual ~NotifierBase() = default;

    // Whether the provider still holds this notifier.
    bool mounted() const { return element_ != nullptr; }

    // This object as its own type, for coroutines that must keep it alive.
    template <typename N>
    std::shared_ptr<N> shared() {
        return std::static_pointer_cast<N>(shared_from_this());
    }

protected:
    // The Ref of the current build: watch in build(); read and listen anywhere.
    const Ref& ref() const { return ref_; }

private:
    template <typename, typename>
    friend class detail::NotifierElement;
    template <typename>
    friend class Notifier;
    template <typename>
    friend class AsyncNotifier;
    Ref ref_;
    detail::ElementBase* element_ = nullptr;
    // How often setState() reached the provider; lets a build tell whether
    // the notifier set a state while build() ran.
    std::uint64_t stateSets_ = 0;
};

template <typename T>
class Notifier : public NotifierBase {
public:
    using State = T;

    // Builds the state; runs on the first read and after every change of
    // what it watches.
    virtual T build() = 0;

    // The current state; throws while the first build runs.
    const T& state() const { return element().state(); }
    void setState(T next) {
        if (auto* el = elementIfMounted()) {
            ++stateSets_;
            el->publish(std::move(next));
        }
    }
    template <typename F>
    void update(F change) {
        if (mounted()) setState(change(state()));
    }

private:
    detail::StateElement<T>& element() const {
        if (!element_) throw ProviderDisposedError("notifier used after its provider was disposed");
        return static_cast<detail::StateElement<T>&>(*element_);
    }
    detail::StateElement<T>* elementIfMounted() const { return static_cast<detail::StateElement<T>*>(element_); }
};

template <typename T>
class AsyncNotifier : public NotifierBase {
public:
    using State = AsyncValue<T>;
    using Value = T;

    // Loads the state; the provider shows loading (keeping the previous
    // value) until it ends.
    virtual QCoro::Task<T> build() = 0;

    const AsyncValue<T>& state() const { return element().state(); }
    // Sets the state directly; a build still running is dropped.
    void setState(AsyncValue<T> next) {
        if (auto* el = elementIfMounted()) {
            el->supersede();
            el->publish(std::move(next));
        }
    }
    void setData(T value) { setState(AsyncValue<T>::data(std::move(value))); }
    void setError(std::exception_ptr error) {
        if (auto* el = elementIfMounted()) {
            el->supersede();
            el->settleError(std::move(error));
        }
    }

private:
    detail::AsyncStateElement<T>& element() const {
        if (!element_) throw ProviderDisposedError("notifier used after its provider was disposed");
        return static_cast<detail::AsyncStateElement<T>&>(*element_);
    }
    detail::AsyncStateElement<T>* elementIfMounted() const {
        return static_cast<detail::AsyncStateElement<T>*>(element_);
    }
};

// ---------------------------------------------------------------------------

namespace detail {

// What the two notifier provider kinds share: the factory of the notifier
// object, and family members made by a factory taking the argument.
template <typename Derived, typename N>
class NotifierKind : public ProviderKind<Derived, typename N::State, std::function<std::shared_ptr<N>()>> {
public:
    using Base = ProviderKind<Derived, typename N::State, std::function<std::shared_ptr<N>()>>;
    using Factory = typename Base::Builder;
    template <typename Arg>
    using FamilyBuilder = std::function<std::shared_ptr<N>(const Arg&)>;

    template <typename Arg>
    static Factory bindFamily(const FamilyBuilder<Arg>& builder, const Arg& arg) {
        return [builder, arg] { return builder(arg); };
    }

protected:
    NotifierKind(ProviderKey key, QString name, ProviderOptions options, Factory factory)
        : Base(std::move(key), std::move(name), options, std::move(factory)) {}
};

// An element that owns one notifier object for its whole life.
template <typename StateBase, typename N>
class NotifierElement : public StateBase {
public:
    using Factory = std::function<std::shared_ptr<N>()>;

    NotifierElement(const ElementInit& init, Factory factory) : StateBase(init), factory_(std::move(factory)) {}
    std::shared_ptr<N> notifier() const { return notifier_; }

protected:
    // The notifier, ready for a new build (made on the first one); throws
    // what the factory throws.
    const std::shared_ptr<N>& attach(Ref ref) {
        if (!notifier_) {
            notifier_ = factory_();
            notifier_->element_ = this;
        }
        notifier_->ref_ = std::move(ref);
        return notifier_;
    }
    void unmount() override {
        StateBase::unmount();
        if (notifier_) notifier_->element_ = nullptr;
    }
    std::uint64_t stateSets() const { return notifier_ ? notifier_->stateSets_ : 0; }

private:
    Factory factory_;
    std::shared_ptr<N> notifier_;
};

}  // namespace detail

// overrideWith(factory) puts another notifier (a subclass of N, a test
// double) in a container.
template <typename N>
class NotifierProvider : public detail::NotifierKind<NotifierProvider<N>, N> {
    using Kind = detail::NotifierKind<NotifierProvider<N>, N>;
    friend typename Kind::Base;
    using Kind::Kind;

public:
    using T = typename N::State;
    using typename Kind::Factory;

    explicit NotifierProvider(QString name, Factory factory = [] { return std::make_shared<N>(); },
                              ProviderOptions options = {})
        : Kind(detail::ownKey(), std::move(name), options, std::move(factory)) {}

    class Element final : public detail::NotifierElement<detail::StateElement<T>, N> {
    public:
        using detail::NotifierElement<detail::StateElement<T>, N>::NotifierElement;

    protected:
        void build(Ref ref) override {
            try {
                const auto& notifier = this->attach(std::move(ref));
                const std::uint64_t setsBefore = this->stateSets();
                T built = notifier->build();
                // A state the notifier set while build() ran is newer than
                // what build() answers (work it started that ended at once,
                // e.g. a reply that was already in): it stands.
                if (this->stateSets() == setsBefore) this->publish(std::move(built));
            } catch (...) {
                this->publishError(std::current_exception());
            }
        }
    };
};

template <typename N>
class AsyncNotifierProvider : public detail::NotifierKind<AsyncNotifierProvider<N>, N> {
    using Kind = detail::NotifierKind<AsyncNotifierProvider<N>, N>;
    friend typename Kind::Base;
    using Kind::Kind;

public:
    using T = typename N::Value;
    using typename Kind::Factory;

    explicit AsyncNotifierProvider(QString name, Factory factory = [] { return std::make_shared<N>(); },
                                   ProviderOptions options = {})
        : Kind(detail::ownKey(), std::move(name), options, std::move(factory)) {}

    class Element final : public detail::NotifierElement<detail::AsyncStateElement<T>, N> {
    public:
        using detail::NotifierElement<detail::AsyncStateElement<T>, N>::NotifierElement;

    protected:
        void build(Ref ref) override {
            std::shared_ptr<N> notifier;
            try {
                notifier = this->attach(std::move(ref));
            } catch (...) {
                this->beginLoad();
                this->settleError(std::current_exception());
                return;
            }
            // The run holds the notifier so that build() may use it after co_await.
            this->runLoad([notifier] { return notifier->build(); });
        }
    };
};

}  // namespace tavro
