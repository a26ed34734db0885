#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include "player/core/router/app_router.h"
#include "player/core/settings/settings_navigation.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/presentation/screens/browse/browse_errors.h"

#include <QUrl>

namespace tavro {

namespace {
QString encoded(const QString& segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); }
// The path of the router's top location.
QString topPath(const AppRouter& router) { return QUrl(router.location()).path(); }
}  // namespace

SettingsNav routerSettingsNav(Ref ref) {
    std::weak_ptr<AppRouter> router = ref.read(appRouterProvider);
    const auto push = [router](QString location) {
        return [router, location] {
            if (auto r = router.lock()) r->push(location);
        };
    };
    SettingsNav nav;
    nav.openConnections = push(QStringLiteral("/sources/manage"));
    nav.openBackup = [router] {
        if (auto r = router.lock()) r->go(backupRequestLocation());
    };
    nav.openDiagnostics = push(QStringLiteral("/settings/diagnostics"));
    nav.openInstance = [router](const SourceId& sourceId) {
        if (auto r = router.lock()) r->push(QStringLiteral("/sources/manage/") + encoded(sourceId.value));
    };
    nav.openAccount = [router](const QString& accountId) {
        if (auto r = router.lock()) r->push(QStringLiteral("/sources/manage/account/") + encoded(accountId));
    };
    nav.accountRemoved = [router] {
        auto r = router.lock();
        if (!r || !topPath(*r).startsWith(QLatin1String("/sources/manage/account/"))) return;
        if (r->canPop()) r->pop();
        else r->go(QStringLiteral("/sources/manage"));
    };
    nav.instanceRemoved = [router] {
        auto r = router.lock();
        if (r && topPath(*r).startsWith(QLatin1String("/sources/manage/"))) r->go(QStringLiteral("/sources/manage"));
    };
    nav.addServer = [router](std::optional<SourceKind> kind) {
        if (auto r = router.lock()) r->push(addServerLocation(kind));
    };
    nav.reauth = [router](SourceKind kind, const QString& accountId) {
        if (auto r = router.lock()) r->push(signInAgainLocation(toName(kind), accountId));
    };
    nav.switchedTo = [router](const SourceId& sourceId) {
        if (auto r = router.lock()) r->go(sourceHomeLocation(sourceId));
    };
    return nav;
}

SettingsNav settingsNavOf(QObject* object, ProviderContainer& container) {
    if (object) {
        if (auto* held = qobject_cast<SettingsNavObject*>(
                InheritedScope::lookup(object, QStringLiteral("settingsNav")).value<QObject*>()))
            return held->nav();
    }
    return container.read(settingsNavProvider);
}

}  // namespace tavro
