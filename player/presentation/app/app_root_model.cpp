#include "player/presentation/app/app_root_model.h"

#include "player/core/player/device_profile/video_output.h"
#include "player/core/sources/source_selection.h"
#include "player/core/startup/build_channel.h"
#include "player/core/startup/startup_timeline.h"
#include "player/presentation/app/app_services.h"
#include "player/presentation/app/app_status.h"

#include <QDebug>

namespace tavro {

AppRootModel::AppRootModel(QObject* parent) : QObject(parent) {}

QString AppRootModel::title() const { return applicationTitle(build_channel::current()); }

void AppRootModel::classBegin() {
    container_ = &ProviderScope::require(this);
    router_ = container_->read(appRouterProvider);
    // Nothing settles before the router shows its first page.
    if (!router_->isMounted()) {
        AppStatus::instance()->hold(this, true);
        connect(router_.get(), &AppRouter::navigated, this, [this] { AppStatus::instance()->hold(this, false); });
    }
    connect(this, &AppRootModel::sourcesLoadingChanged, this, &AppRootModel::logPhase);
    loading_.observe(*container_, sourcesLoadingProvider, this, &AppRootModel::sourcesLoadingChanged);
    surfaceOutput_.observe(*container_, videoSurfaceOutputProvider, this, &AppRootModel::videoSurfaceOutputChanged);
    new AppServices(*container_, this);
}

void AppRootModel::logPhase() {
    const bool loading = sourcesLoading();
    if (logged_ == loading) return;
    logged_ = loading;
    if (!loading) StartupTimeline::app().mark(QStringLiteral("router"));
    qInfo().noquote() << (loading ? QStringLiteral("[MyApp] Showing loading screen")
                                  : QStringLiteral("[MyApp] Sources ready, showing router"));
}

}  // namespace tavro
