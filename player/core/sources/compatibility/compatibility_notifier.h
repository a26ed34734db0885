#pragma once

// The verdict on this player and the active own server, published for the
// banner, the shell and settings; a dismissed recommendation stays dismissed
// for the same pair of versions (box "compatibility_dismissals").
#include "player/core/sources/compatibility/server_compatibility.h"
#include "player/core/update/update_notifier.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"
#include "player/foundation/state/provider_container.h"

#include <QCoreApplication>

namespace tavro {

struct CompatibilityState {
    CompatibilityVerdict verdict = CompatibilityVerdict::unknown;
    QString playerVersion;
    std::optional<QString> serverVersion;
    std::optional<QString> requiredVersion;
    bool dismissed = false;

    // "<verdict>:<player version>:<server version or unknown>"
    QString dismissalKey() const;
    CompatibilityState copyWith(bool dismissedNow) const;
    bool showBanner() const;

    friend bool operator==(const CompatibilityState&, const CompatibilityState&) = default;
};

// This application's version, as the update state reads it.
extern const FutureProvider<QString> playerVersionProvider;

QCoro::Task<std::shared_ptr<Box>> _openCompatibilityDismissals(Ref ref);

// Opens "compatibility_dismissals" of the key-value store on first read.
extern const FutureProvider<std::shared_ptr<Box>> compatibilityDismissalBoxProvider;

// The state for a player version and what the server reported.
CompatibilityState compatibilityStateOf(const QString& playerVersion,
                                        const std::optional<ServerCompatibilityInfo>& info);

class CompatibilityNotifier : public AsyncNotifier<CompatibilityState> {
public:
    QCoro::Task<CompatibilityState> build() override;
    // Drops the state and waits for a new evaluation.
    QCoro::Task<void> refresh();
    // Dismisses a recommendation for these versions.
    QCoro::Task<void> dismiss();

private:
    ProviderContainer* container_ = nullptr;
};

extern const AsyncNotifierProvider<CompatibilityNotifier> compatibilityProvider;

}  // namespace tavro
