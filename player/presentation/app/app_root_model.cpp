/*
 * Gives the QML root its loading state, router, title and video-surface flag, and starts the
 * application's services. classBegin does the wiring: it finds the provider container, reads the
 * router, observes three providers and creates AppServices, whose menu notices it passes on.
 * Changes in the observed values then lead to property signals, a log line or a new interface
 * language.
 */
#include "player/presentation/app/app_root_model.h"

#include "player/core/player/device_profile/video_output.h"
#include "player/core/settings/setting_notifiers.h"
#include "player/core/sources/source_selection.h"
#include "player/core/startup/build_channel.h"
#include "player/core/startup/startup_timeline.h"
#include "player/presentation/app/app_services.h"
#include "player/presentation/app/app_status.h"
#include "player/presentation/widgets/window_chrome/window_chrome.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_texts.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>

namespace tavro {

AppRootModel::AppRootModel(QObject* parent) : QObject(parent) {}

QString AppRootModel::title() const { return applicationTitle(build_channel::current()); }

// QML calls this after construction but before it sets the object's properties, so router_ is
// filled before bindings read the CONSTANT router property. Until then container_ and router_ are
// null.
void AppRootModel::classBegin() {
    container_ = &ProviderScope::require(this);
    router_ = container_->read(appRouterProvider);
    // Nothing settles before the router shows its first page.
    if (!router_->isMounted()) {
        AppStatus::instance()->hold(this, true);
        connect(router_.get(), &AppRouter::navigated, this, [this] { AppStatus::instance()->hold(this, false); });
    }
    // Connected before the observers below, so that a change signalled while they are being set up
    // is logged too.
    connect(this, &AppRootModel::sourcesLoadingChanged, this, &AppRootModel::logPhase);
    loading_.observe(*container_, sourcesLoadingProvider, this, &AppRootModel::sourcesLoadingChanged);
    surfaceOutput_.observe(*container_, videoSurfaceOutputProvider, this, &AppRootModel::videoSurfaceOutputChanged);
    locale_.observe(*container_, localeSettingProvider, this, &AppRootModel::applyLocale);
    // Being a child of this object, the services are deleted along with it.
    auto* services = new AppServices(*container_, this);
    connect(services, &AppServices::menuNotice, this, &AppRootModel::notice);
}

void AppRootModel::titleBandPressed(QQuickItem* content, qreal x, qreal y) {
    if (landsOnControl(content, QPointF(x, y))) return;
    spawnGuarded(QStringLiteral("title-bar pointer report"), reportMacTitleBarPointerDown());
}

void AppRootModel::applyLocale() {
    // An object that was not created by QML has no engine, hence no texts to switch.
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) return;
    auto* texts = qobject_cast<AppTexts*>(engine->rootContext()->contextProperty(QStringLiteral("l10n")).value<QObject*>());
    // No value yet and no language chosen both arrive as nullopt.
    if (texts) texts->setChosenLocale(locale_.valueOr(std::nullopt));
}

void AppRootModel::logPhase() {
    const bool loading = sourcesLoading();
    // logged_ starts empty, so the first call gets through whatever its state. Calls with true,
    // true, false write two lines and set the "router" mark once.
    if (logged_ == loading) return;
    logged_ = loading;
    if (!loading) StartupTimeline::app().mark(QStringLiteral("router"));
    qInfo().noquote() << (loading ? QStringLiteral("[MyApp] Showing loading screen")
                                  : QStringLiteral("[MyApp] Sources ready, showing router"));
}

}  // namespace tavro
