#pragma once

// The long-lived services the application root starts once the routed
// pages can show: the host's window background, connection refresh and the
// source reconnector, the device profile probe, the media session, the flush
// of positions kept on this device, and what follows the application's
// lifecycle (the source lock, foreground tracking, a refresh ping on resume
// and, after 30 s away, fresh answers everywhere).
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/core/playback/source_progress_flush.h"
#include "player/core/queries/source_rules.h"
#include "player/core/theme/tavro_palette.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QPointer>

namespace tavro {

class AppServices : public QObject {
    Q_OBJECT
public:
    AppServices(ProviderContainer& container, QObject* parent = nullptr);

    // One lifecycle change, as the lifecycle source reports it.
    void onLifecycle(AppLifecycleState state);

private:
    ProviderContainer& container_;
    ResumeGate resumeGate_{std::chrono::seconds(30)};
    ProviderSubscription<TavroPalette> windowBackground_;
    // Keeps the offline progress flush (and its status subscriptions) alive.
    ProviderSubscription<std::shared_ptr<SourceProgressFlush>> progressFlush_;
};

}  // namespace tavro
