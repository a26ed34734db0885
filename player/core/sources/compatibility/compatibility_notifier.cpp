/*
 * Works out whether this player and the active server fit together, and remembers which
 * recommendations were dismissed. build() takes the player version and, if the active source is a
 * TavroSource, the server's report, lets compatibilityStateOf turn them into a state and then
 * looks up the dismissal. dismiss() stores its mark under the same dismissalKey that build()
 * reads. refresh() and dismiss() rely on the container pointer that build() sets.
 */
#include "player/core/sources/compatibility/compatibility_notifier.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "player/core/storage/app_store.h"

#include <QDebug>

namespace tavro {

// Both versions are part of the key, so an update on either side gives a new key and the
// recommendation shows again. With player 1.2.0 and no server version the key ends in
// ":1.2.0:unknown".
QString CompatibilityState::dismissalKey() const {
    return toName(verdict) + u':' + playerVersion + u':' + serverVersion.value_or(QStringLiteral("unknown"));
}

CompatibilityState CompatibilityState::copyWith(bool dismissedNow) const {
    CompatibilityState next = *this;
    next.dismissed = dismissedNow;
    return next;
}

// A required update shows its banner even if dismissed is set; only recommendations respect the
// flag.
bool CompatibilityState::showBanner() const {
    switch (verdict) {
    case CompatibilityVerdict::compatible:
    case CompatibilityVerdict::unknown: return false;
    case CompatibilityVerdict::playerUpdateRequired:
    case CompatibilityVerdict::serverUpdateRequired: return true;
    case CompatibilityVerdict::playerUpdateRecommended:
    case CompatibilityVerdict::serverUpdateRecommended: return !dismissed;
    }
    return false;
}

QCoro::Task<std::shared_ptr<Box>> _openCompatibilityDismissals(Ref) {
    // The store is initialised before appBoxStore() is used, so the order of these two lines
    // matters.
    co_await initAppStore();
    co_return appBoxStore().open(QStringLiteral("compatibility_dismissals"));
}

CompatibilityState compatibilityStateOf(const QString& playerVersion,
                                        const std::optional<ServerCompatibilityInfo>& info) {
    CompatibilityState state;
    state.verdict = evaluateCompatibility(playerVersion, info);
    state.playerVersion = playerVersion;
    // When the report says the server must be updated, its version is not taken over, and
    // dismissalKey then uses "unknown".
    if (info && !info->serverUpdateRequired) state.serverVersion = info->version;
    if (info) state.requiredVersion = requiredVersionFor(state.verdict, *info);
    return state;
}

QCoro::Task<CompatibilityState> CompatibilityNotifier::build() {
    // Holds the notifier alive while the coroutine is suspended.
    auto self = shared<CompatibilityNotifier>();
    const Ref ref = this->ref();
    container_ = &ref.container();
    const QString player = co_await ref.watchFuture(playerVersionProvider);
    std::shared_ptr<TavroClient> client;
    if (const auto active = ref.watch(activeSourceIdProvider)) {
        if (auto* tavro = dynamic_cast<TavroSource*>(ref.watch(mediaSourceProvider(*active)).get()))
            client = tavro->client();
    }
    std::optional<ServerCompatibilityInfo> info;
    // Without a client the report stays empty, and the verdict is evaluated from the player
    // version alone.
    if (client) info = co_await client->fetchCompatibility();
    CompatibilityState state = compatibilityStateOf(player, info);
    // Verdicts that can't be dismissed return here, without opening the box.
    if (!isDismissible(state.verdict)) co_return state;
    // A box that can't be read must not hide the verdict: the error is logged, dismissed stays
    // false and the recommendation is shown.
    try {
        std::shared_ptr<Box> box = co_await ref.watchFuture(compatibilityDismissalBoxProvider);
        state.dismissed = box->get<bool>(state.dismissalKey()).value_or(false);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[CompatibilityNotifier] could not read dismissals: ") + QString::fromUtf8(e.what());
    }
    co_return state;
}

QCoro::Task<void> CompatibilityNotifier::refresh() {
    auto self = shared<CompatibilityNotifier>();
    ProviderContainer* container = container_;
    // Before the first build() there is no container and nothing to renew.
    if (!container) co_return;
    container->invalidate(compatibilityProvider);
    co_await container->future(compatibilityProvider);
}

QCoro::Task<void> CompatibilityNotifier::dismiss() {
    auto self = shared<CompatibilityNotifier>();
    if (!state().hasValue() || !isDismissible(state().value().verdict)) co_return;
    // Copied before the wait, so the stored key and the published state belong to the same
    // versions even if the state changes meanwhile.
    const CompatibilityState current = state().value();
    ProviderContainer* container = container_;
    try {
        std::shared_ptr<Box> box = co_await container->future(compatibilityDismissalBoxProvider);
        box->put(current.dismissalKey(), true);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[CompatibilityNotifier] could not persist dismissal: ") + QString::fromUtf8(e.what());
    }
    // Also reached when storing failed, so the banner still goes away for now. The notifier may
    // have been dropped during the wait, hence the check.
    if (mounted()) setData(current.copyWith(true));
}

const FutureProvider<QString> playerVersionProvider{
    "playerVersionProvider", [](Ref ref) -> QCoro::Task<QString> {
        const InstalledVersionReader read = ref.read(installedVersionReaderProvider);
        co_return co_await read();
    }};

const FutureProvider<std::shared_ptr<Box>> compatibilityDismissalBoxProvider{
    "compatibilityDismissalBoxProvider", &_openCompatibilityDismissals};

const AsyncNotifierProvider<CompatibilityNotifier> compatibilityProvider{"compatibilityProvider"};

}  // namespace tavro
