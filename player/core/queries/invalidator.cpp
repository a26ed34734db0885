#include "player/core/queries/invalidator.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

using WatcherPtr = WatcherRegistry::WatcherPtr;

void logFailure(const QString& text, std::exception_ptr error) {
    qWarning().noquote() << text + describeException(error);
}

// Refetches the watchers one after another; a watcher that declines has its
// key cleared instead. A failure of one watcher is logged and the next follows.
QCoro::Task<void> refetchInTurn(std::shared_ptr<FetchLog> fetchLog, std::vector<WatcherPtr> watchers,
                                QString failurePrefix) {
    for (const auto& watcher : watchers) {
        try {
            const bool refetched = co_await watcher->refetchAutomatically();
            if (!refetched) co_await fetchLog->clear(watcher->key());
        } catch (...) {
            logFailure(failurePrefix + watcher->key().toString() + QStringLiteral(": "), std::current_exception());
        }
    }
}

// The source part of a family: the text before its first "/", or the empty
// text when there is none.
QString sourceOf(const QString& family) {
    const auto slash = family.indexOf(u'/');
    return slash < 0 ? QString() : family.left(slash);
}

}  // namespace

Invalidator::Invalidator(std::shared_ptr<WatcherRegistry> registry, std::shared_ptr<FetchLog> fetchLog)
    : registry_(std::move(registry)), fetchLog_(std::move(fetchLog)) {}

QCoro::Task<void> Invalidator::invalidate(std::vector<InvalidationTarget> targets) {
    // The invalidator may go away while this runs; keep what it holds.
    const auto registry = registry_;
    const auto fetchLog = fetchLog_;
    for (const auto& target : targets) {
        try {
            if (const auto* keyTarget = std::get_if<KeyTarget>(&target)) {
                const auto watcher = registry->lookup(keyTarget->key);
                bool refetched = false;
                if (watcher) refetched = co_await watcher->refetchAutomatically();
                if (!refetched) co_await fetchLog->clear(keyTarget->key);
            } else {
                const QString family = std::get<FamilyTarget>(target).family;
                try {
                    co_await fetchLog->clearFamily(family);
                } catch (...) {
                    logFailure(QStringLiteral("Invalidator.invalidate: failed to clear the ") + family +
                                   QStringLiteral(" family: "),
                               std::current_exception());
                }
                co_await refetchInTurn(fetchLog, registry->family(family),
                                       QStringLiteral("Invalidator.invalidate: failed to refetch "));
            }
        } catch (...) {
            logFailure(QStringLiteral("Invalidator.invalidate: failed to invalidate ") + toString(target) +
                           QStringLiteral(": "),
                       std::current_exception());
        }
    }
}

QCoro::Task<void> Invalidator::invalidateAll() {
    const auto registry = registry_;
    const auto fetchLog = fetchLog_;
    try {
        co_await fetchLog->clearAll();
    } catch (...) {
        logFailure(QStringLiteral("Invalidator.invalidateAll: failed to clear the fetch log: "),
                   std::current_exception());
    }

    // Groups by source, in the order of each group's first watcher.
    std::vector<std::pair<QString, std::vector<WatcherPtr>>> groups;
    for (auto& watcher : registry->watchers()) {
        const QString source = sourceOf(watcher->key().family());
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == source; });
        if (group == groups.end()) group = groups.insert(groups.end(), {source, {}});
        group->second.push_back(std::move(watcher));
    }

    // Every group starts at once; each runs its watchers in turn.
    std::vector<QCoro::Task<void>> running;
    running.reserve(groups.size());
    for (auto& group : groups) {
        running.push_back(refetchInTurn(fetchLog, std::move(group.second),
                                        QStringLiteral("Invalidator.invalidateAll: failed to refetch ")));
    }
    for (auto& sequence : running) co_await std::move(sequence);
}

const Provider<std::shared_ptr<Invalidator>> invalidatorProvider{
    "invalidatorProvider", [](Ref ref) {
        return std::make_shared<Invalidator>(ref.watch(watcherRegistryProvider), ref.watch(fetchLogProvider));
    }};

}  // namespace tavro
