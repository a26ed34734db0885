/*
 * Keeps a graph of provider elements up to date: changes only mark elements dirty, and settle()
 * then notifies, rebuilds and disposes in a loop until no such work is left. mount() creates and
 * builds an element, and ensureFresh() refreshes one on demand. elements_ owns the elements, while
 * queues and graph links hold plain pointers, so dispose() unhooks an element before erasing it.
 */
#include "player/foundation/state/provider_container.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

using detail::BuildContext;
using detail::ElementBase;

namespace {

void logFailure(const QString& what, const QString& provider) {
    qWarning().noquote() << QStringLiteral("[Providers] %1 of %2 failed: %3")
                                .arg(what, provider, describeException(std::current_exception()));
}

}  // namespace

namespace detail {

// Origins compare by address and arguments by value, so keys made separately for the same family
// argument are equal.
bool ProviderKey::operator==(const ProviderKey& other) const {
    if (origin != other.origin) return false;
    if (arg == other.arg) return true;
    return arg && other.arg && arg->equals(*other.arg);
}

std::size_t ProviderKeyHash::operator()(const ProviderKey& key) const {
    const std::size_t h = std::hash<const void*>{}(key.origin.get());
    return key.arg ? h ^ (key.arg->hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)) : h;
}

ElementBase::ElementBase(const ElementInit& init)
    : container_(init.container), key_(init.key), name_(init.name), autoDispose_(init.autoDispose) {}

ElementBase::~ElementBase() = default;

FamilyHandle::FamilyHandle() : origin_(std::make_shared<int>(0)) {}

}  // namespace detail

std::shared_ptr<detail::FutureWake> ProviderContainer::addFutureWaiter() {
    auto wake = std::make_shared<detail::FutureWake>();
    std::erase_if(futureWaiters_, [](const auto& waiter) { return waiter.expired(); });
    futureWaiters_.push_back(wake);
    return wake;
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides) : overrides_(std::move(overrides)) {}

ProviderContainer::~ProviderContainer() {
    // From here on settle() returns at once and mount() throws, so disposal steps can't start a
    // settling pass or create providers.
    destroying_ = true;
    life_.reset();  // subscriptions and links left outside turn inert
    // Dependents go before what they depend on.
    while (!elements_.empty()) {
        ElementBase* next = nullptr;
        for (auto& [key, element] : elements_) {
            if (element->dependents_.empty()) {
                next = element.get();
                break;
            }
        }
        if (!next) next = elements_.begin()->second.get();
        next->listeners_.clear();
        dispose(*next);
    }
    // Callers still waiting in future() learn that no value will come.
    auto waiters = std::move(futureWaiters_);
    for (const auto& weak : waiters) {
        auto wake = weak.lock();
        if (!wake || !wake->handle) continue;
        wake->containerGone = true;
        // resume() runs the coroutine at once, so containerGone is set beforehand, and the handle
        // is emptied first so that it can't be resumed twice.
        std::exchange(wake->handle, {}).resume();
    }
}

void ProviderContainer::invalidate(const detail::FamilyHandle& family) {
    Batch batch(*this);
    for (auto& [key, element] : elements_) {
        if (key.origin == family.origin()) markDirty(*element);
    }
}

ElementBase& ProviderContainer::mount(const detail::ElementInit& init, const detail::ElementFactory& factory) {
    if (destroying_) throw ProviderDisposedError("provider read while its container is being destroyed");

    // A member's own override wins over an override of its whole family.
    const detail::ElementFactory* chosen = &factory;
    // List order between the two kinds doesn't matter: with a family override followed by one for
    // member 5, member 5 gets its own and member 6 the family's. Within a kind the first match
    // wins.
    const Override* familyOverride = nullptr;
    for (const auto& candidate : overrides_) {
        if (!candidate.wholeFamily_ && candidate.key_ == init.key) {
            chosen = &candidate.factory_;
            familyOverride = nullptr;
            break;
        }
        if (candidate.wholeFamily_ && !familyOverride && candidate.key_.origin == init.key.origin)
            familyOverride = &candidate;
    }
    if (familyOverride) chosen = &familyOverride->factory_;

    Batch batch(*this);
    auto created = (*chosen)(init);
    ElementBase& element = *created;
    elements_.emplace(init.key, std::move(created));
    markDirty(element);
    rebuild(element);
    // A plain read leaves no listener or dependent whose departure would queue the element later,
    // so it is queued here.
    considerDisposal(element);
    return element;
}

// If A watches B, B watches C and only C is dirty, the recursion rebuilds C first; markChanged()
// may then mark B, and B's rebuild may mark A. If B stays unmarked, neither B nor A is rebuilt.
void ProviderContainer::ensureFresh(ElementBase& element) {
    if (element.building_)
        throw CircularDependencyError("provider " + element.name().toStdString() + " depends on itself");
    if (dirtyCount_ == 0) return;
    Batch batch(*this);
    if (!element.dirty_) {
        // Something upstream may be out of date: bring the inputs up to date
        // first; a changed input marks this element dirty.
        std::vector<ElementBase*> inputs;
        for (const auto& dependency : element.dependencies_) {
            if (std::find(inputs.begin(), inputs.end(), dependency.target) == inputs.end())
                inputs.push_back(dependency.target);
        }
        for (auto* input : inputs) {
            ensureFresh(*input);
            if (element.dirty_) break;
        }
    }
    if (element.dirty_) rebuild(element);
}

void ProviderContainer::rebuild(ElementBase& element) {
    Batch batch(*this);
    // Cleared before the build, so an invalidation that arrives during the build marks the element
    // again and isn't lost.
    if (element.dirty_) {
        element.dirty_ = false;
        --dirtyCount_;
    }
    endBuild(element.context_);
    // Each build collects its dependencies afresh. Inputs that lose their last dependent are only
    // queued for disposal, and settle() checks them again, which spares those this build watches
    // once more.
    dropDependencies(element);
    auto context = std::make_shared<BuildContext>();
    context->container = this;
    context->element = &element;
    element.context_ = context;
    element.building_ = true;
    try {
        element.build(Ref(context));
    } catch (...) {
        logFailure(QStringLiteral("The build"), element.name());
    }
    element.building_ = false;
}

// Clearing live first makes this run once per build. Zeroing keepAliveLinks releases the old
// build's links, whose later close() sees live false and can't count below zero. Steps run in the
// order they were added.
void ProviderContainer::endBuild(const std::shared_ptr<BuildContext>& context) {
    if (!context || !context->live) return;
    context->live = false;
    context->keepAliveLinks = 0;
    auto steps = std::move(context->onDispose);
    for (auto& step : steps) {
        try {
            step();
        } catch (...) {
            logFailure(QStringLiteral("A disposal step"), context->element->name());
        }
    }
    auto closers = std::move(context->closers);
    for (auto& close : closers) close();
}

// dependents_ counts watches: an element that watched a target twice has two entries here and a
// count of 2, so the target forgets it at the second decrement.
void ProviderContainer::dropDependencies(ElementBase& element) {
    auto dependencies = std::move(element.dependencies_);
    element.dependencies_.clear();
    element.depth_ = 0;
    for (const auto& dependency : dependencies) {
        auto& dependents = dependency.target->dependents_;
        auto it = dependents.find(&element);
        if (it != dependents.end() && --it->second == 0) {
            dependents.erase(it);
            considerDisposal(*dependency.target);
        }
    }
}

// Depth is one more than the deepest target: watching depths 0 and 2 gives 3. A target still
// building means the chain has led back to it.
void ProviderContainer::addDependency(ElementBase& dependent, ElementBase& target, std::function<bool()> changed) {
    if (target.building_)
        throw CircularDependencyError("provider " + target.name().toStdString() + " depends on itself");
    dependent.dependencies_.push_back({&target, std::move(changed)});
    ++target.dependents_[&dependent];
    dependent.depth_ = std::max(dependent.depth_, target.depth_ + 1);
}

// Marks only watchers whose selection changed and rebuilds nothing. A watcher with two selections
// is marked if either changed; having no selector, or one that throws, counts as changed.
void ProviderContainer::markChanged(ElementBase& element) {
    for (auto& [dependent, count] : element.dependents_) {
        if (dependent->dirty_) continue;
        for (const auto& dependency : dependent->dependencies_) {
            if (dependency.target != &element) continue;
            bool changed = true;
            if (dependency.changed) {
                try {
                    changed = dependency.changed();
                } catch (...) {
                    // A failing selector rebuilds the watcher, which then sees the failure itself.
                    logFailure(QStringLiteral("A selector"), dependent->name());
                }
            }
            if (changed) {
                markDirty(*dependent);
                break;
            }
        }
    }
    // Queued once however often it changes before settle() reaches it, so several changes can
    // reach listeners as one call.
    if (!element.listeners_.empty() &&
        std::find(pendingNotify_.begin(), pendingNotify_.end(), &element) == pendingNotify_.end())
        pendingNotify_.push_back(&element);
}

// The early return keeps dirtyCount_ equal to the number of dirty elements; ensureFresh() skips
// its walk when that is 0.
void ProviderContainer::markDirty(ElementBase& element) {
    if (element.dirty_) return;
    element.dirty_ = true;
    ++dirtyCount_;
    dirtyQueue_.push_back(&element);
}

std::uint64_t ProviderContainer::addListener(ElementBase& element, std::function<void()> notify) {
    const auto id = nextListenerId_++;
    element.listeners_.push_back(std::make_shared<ElementBase::Listener>(ElementBase::Listener{id, std::move(notify)}));
    return id;
}

void ProviderContainer::removeListener(ElementBase* element, std::uint64_t id) {
    Batch batch(*this);
    auto& listeners = element->listeners_;
    std::erase_if(listeners, [id](const auto& listener) { return listener->id == id; });
    considerDisposal(*element);
}

void ProviderContainer::invalidateKey(const detail::ProviderKey& key) {
    auto it = elements_.find(key);
    if (it == elements_.end()) return;
    Batch batch(*this);
    markDirty(*it->second);
}

void ProviderContainer::considerDisposal(ElementBase& element) {
    if (element.autoDispose_) disposalCandidates_.push_back(&element);
}

bool ProviderContainer::unused(const ElementBase& element) const {
    return element.autoDispose_ && element.listeners_.empty() && element.dependents_.empty() && !element.building_ &&
           !(element.context_ && element.context_->keepAliveLinks > 0);
}

void ProviderContainer::settle() {
    // A nested call, such as from a listener, returns here and leaves its work to the running
    // loop. That loop starts over after each action, so disposal waits until notifications and
    // rebuilds are done.
    if (settling_ || destroying_) return;
    settling_ = true;
    while (true) {
        // 1. Tell listeners, in the order the changes happened.
        if (!pendingNotify_.empty()) {
            ElementBase* element = pendingNotify_.front();
            pendingNotify_.pop_front();
            // The copy keeps the iteration valid when a callback adds or removes listeners: added
            // ones aren't called in this round, removed ones fail the check below.
            const auto listeners = element->listeners_;
            for (const auto& listener : listeners) {
                const bool stillThere = std::find(element->listeners_.begin(), element->listeners_.end(),
                                                  listener) != element->listeners_.end();
                if (!stillThere) continue;
                try {
                    listener->notify();
                } catch (...) {
                    logFailure(QStringLiteral("A listener"), element->name());
                }
            }
            continue;
        }
        // 2. Rebuild the shallowest out-of-date provider that somebody uses;
        // unused ones wait for their next read.
        ElementBase* next = nullptr;
        // If C (depth 2) watches A (0) and B (1), and A's change marks both, B is rebuilt first
        // and C then runs once with both new values.
        for (auto* element : dirtyQueue_) {
            if (!element->dirty_ || (element->listeners_.empty() && element->dependents_.empty())) continue;
            if (!next || element->depth_ < next->depth_) next = element;
        }
        if (next) {
            rebuild(*next);
            continue;
        }
        // Elements still dirty here are unused; they keep dirty_ set, so ensureFresh() rebuilds
        // them when read.
        dirtyQueue_.clear();
        // 3. Dispose auto-dispose providers that nobody uses any more.
        if (!disposalCandidates_.empty()) {
            ElementBase* candidate = disposalCandidates_.back();
            disposalCandidates_.pop_back();
            // The candidate may have gained a user since it was queued. Disposing it can queue its
            // inputs, so an unused chain goes one element per pass.
            if (unused(*candidate)) dispose(*candidate);
            continue;
        }
        break;
    }
    settling_ = false;
}

void ProviderContainer::dispose(ElementBase& element) {
    std::erase(pendingNotify_, &element);
    std::erase(dirtyQueue_, &element);
    std::erase(disposalCandidates_, &element);
    if (element.dirty_) {
        element.dirty_ = false;
        --dirtyCount_;
    }
    endBuild(element.context_);
    element.context_.reset();
    dropDependencies(element);
    // Asynchronous elements supersede their load here, so a late result doesn't touch the
    // destroyed element.
    element.unmount();
    // Copied because erase() destroys the element together with its key_.
    const detail::ProviderKey key = element.key_;
    elements_.erase(key);
}

void KeepAliveLink::close() {
    // Closing twice counts once, and a link from an ended build does nothing, as endBuild() has
    // already dropped its count.
    if (!closed_ || *closed_) return;
    *closed_ = true;
    auto context = context_.lock();
    if (!context || !context->live) return;
    --context->keepAliveLinks;
    ProviderContainer::Batch batch(*context->container);
    context->container->considerDisposal(*context->element);
}

void Ref::onDispose(std::function<void()> fn) const { live().onDispose.push_back(std::move(fn)); }

void Ref::invalidateSelf() const {
    auto& context = live();
    ProviderContainer::Batch batch(*context.container);
    context.container->markDirty(*context.element);
}

void Ref::invalidate(const detail::FamilyHandle& family) const { live().container->invalidate(family); }

KeepAliveLink Ref::keepAlive() const {
    auto& context = live();
    // Counted on the current build only, so after a rebuild the builder has to ask again.
    ++context.keepAliveLinks;
    return KeepAliveLink(context_);
}

}  // namespace tavro
