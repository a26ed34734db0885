/*
 * Derives the header's flags and message from two subscriptions, one to the freshness registry and
 * one to a source's connection status. Both listeners and a locale change end in update(), which
 * recomputes everything from the keys and emits changed only when a shown value differs. watch()
 * supplies the container and keys that update() and act() work on. stop() empties the keys, so the
 * recomputation starts from a blank Freshness.
 */
#include "player/presentation/widgets/browse/freshness_state.h"

#include "player/core/queries/freshness_registry.h"
#include "player/core/queries/invalidator.h"
#include "player/core/sources/factories/source_status.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

namespace tavro {

FreshnessState::FreshnessState(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this, [this] {
        // With a banner up, the emptied text differs from the one update() builds, so changed
        // fires and QML also rereads actionLabel.
        message_.clear();
        update();
    });
}

FreshnessState::~FreshnessState() = default;

void FreshnessState::watch(ProviderContainer& container, std::vector<QueryKey> keys, std::optional<SourceId> sourceId) {
    // Both are set before listening, because fireImmediately runs update() from inside the listen
    // calls.
    container_ = &container;
    keys_ = std::move(keys);
    const auto onStatus = [this](const auto&, const std::optional<SourceConnectionStatus>& status) {
        // A status not known yet compares unequal, so it counts as reachable.
        unreachable_ = status == SourceConnectionStatus::unreachable;
        update();
    };
    // Subscribed before the registry, so unreachable_ is settled when the new registry listener
    // first runs.
    if (sourceId) statusSub_ = container.listen(sourceStatusProvider(*sourceId), onStatus, {.fireImmediately = true});
    else statusSub_ = container.listen(currentSourceStatusProvider, onStatus, {.fireImmediately = true});
    registrySub_ = container.listen(
        freshnessRegistryProvider, [this](const auto&, const FreshnessMap&) { update(); }, {.fireImmediately = true});
}

void FreshnessState::stop() {
    registrySub_.close();
    statusSub_.close();
    keys_.clear();
    update();
}

bool FreshnessState::bannerDue(const Freshness& f) {
    // Staleness alone waits while a refresh runs, but a failed refresh keeps the banner up during
    // the retry. Stale and refreshing gives no banner; failed and refreshing gives one. The
    // fetchedAt test also guards the dereference in update().
    return f.fetchedAt.has_value() && f.hasData && (f.refreshFailed || (f.isStale && !f.isRefreshing));
}

void FreshnessState::update() {
    Freshness combined;
    if (container_ && !keys_.empty()) {
        const FreshnessMap map = container_->read(freshnessRegistryProvider);
        std::vector<Freshness> parts;
        for (const QueryKey& key : keys_) {
            // A key without a registry entry is left out of the combination.
            const auto it = map.constFind(key);
            if (it != map.constEnd()) parts.push_back(*it);
        }
        combined = Freshness::combine(parts);
    }
    const bool silent = unreachable_;
    const bool refreshing = !silent && combined.isRefreshing;
    const bool banner = !silent && bannerDue(combined);
    const bool failed = banner && combined.refreshFailed;
    QString message;
    if (banner) {
        const auto l10n = currentAppLocalizations();
        const AppFormatters formatters(*l10n);
        const QDateTime now = container_->read(clockProvider)->now();
        const QString age = formatters.relativeTime(*combined.fetchedAt, now);
        message = failed ? l10n->freshnessFailedBanner(age) : l10n->freshnessStaleBanner(age);
    }
    // Stored before the early return, so combined() is current even when no signal goes out.
    combined_ = combined;
    // failed_ is compared too because actionLabel() depends on it.
    if (refreshing == refreshing_ && banner == banner_ && failed == failed_ && message == message_) return;
    refreshing_ = refreshing;
    banner_ = banner;
    failed_ = failed;
    message_ = message;
    Q_EMIT changed();
}

QString FreshnessState::actionLabel() const {
    const auto l10n = currentAppLocalizations();
    return failed_ ? l10n->commonRetry() : l10n->commonRefresh();
}

void FreshnessState::act() {
    if (!container_ || keys_.empty()) return;
    std::vector<InvalidationTarget> targets;
    for (const QueryKey& key : keys_) targets.push_back(key.target());
    auto invalidator = container_->read(invalidatorProvider);
    spawnGuarded(QStringLiteral("freshness refresh"), invalidator->invalidate(std::move(targets)));
}

}  // namespace tavro
