/*
 * Turns each move a settings page can ask for into a push, pop or go on the app's router, and
 * finds which navigation a page should ask. The router form fills every function of its base
 * struct in the constructor, and each holds only a weak reference to the router. Pages look their
 * navigation up through the scope class, which answers from the nearest scope object above them,
 * or else from the container's provider.
 */
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include "player/core/router/app_router.h"
#include "player/core/settings/settings_navigation.h"
#include "player/domain/enum_names.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/presentation/screens/browse/browse_errors.h"

#include <QUrl>

namespace tavro {

namespace {

// A slash inside an id is encoded too: "a/b" becomes "a%2Fb" and stays one path segment.
QString encoded(const QString& segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); }

// The path of the router's top location.
QString topPath(const AppRouter& router) { return QUrl(router.location()).path(); }

}  // namespace

RouterSettingsNav::RouterSettingsNav(std::weak_ptr<AppRouter> router) {
    // Locks the router for the length of one call; once the router is gone, the call does nothing.
    const auto with = [router](auto action) {
        return [router, action](auto&&... args) {
            if (auto r = router.lock()) action(*r, args...);
        };
    };
    openConnections = with([](AppRouter& r) { r.push(QStringLiteral("/sources/manage")); });
    openBackup = with([](AppRouter& r) { r.go(backupRequestLocation()); });
    openDiagnostics = with([](AppRouter& r) { r.push(QStringLiteral("/settings/diagnostics")); });
    openInstance = with([](AppRouter& r, const SourceId& sourceId) {
        r.push(QStringLiteral("/sources/manage/") + encoded(sourceId.value));
    });
    openAccount = with([](AppRouter& r, const QString& accountId) {
        r.push(QStringLiteral("/sources/manage/account/") + encoded(accountId));
    });
    accountRemoved = with([](AppRouter& r) {
        // Acts only while an account page is on top: "/sources/manage/account/7" matches, the hub
        // does not, so a user who has already left stays put.
        if (!topPath(r).startsWith(QLatin1String("/sources/manage/account/"))) return;
        if (r.canPop()) r.pop();
        else r.go(QStringLiteral("/sources/manage"));
    });
    instanceRemoved = with([](AppRouter& r) {
        if (topPath(r).startsWith(QLatin1String("/sources/manage/"))) r.go(QStringLiteral("/sources/manage"));
    });
    addServer = with([](AppRouter& r, std::optional<SourceKind> kind) { r.push(addServerLocation(kind)); });
    reauth = with([](AppRouter& r, SourceKind kind, const QString& accountId) {
        r.push(signInAgainLocation(toName(kind), accountId));
    });
    switchedTo = with([](AppRouter& r, const SourceId& sourceId) { r.go(sourceHomeLocation(sourceId)); });
}

SettingsNav routerSettingsNav(Ref ref) { return RouterSettingsNav(ref.read(appRouterProvider)); }

// Starts with empty functions; calling one throws std::bad_function_call, so setNav() has to come
// first.
SettingsNavScope::SettingsNavScope(QObject* parent) : QObject(parent) {}

SettingsNavScope::SettingsNavScope(SettingsNav nav, QObject* parent) : QObject(parent), nav_(std::move(nav)) {}

SettingsNav SettingsNavScope::of(QObject* context, ProviderContainer& container) {
    if (context) {
        const QVariant held = InheritedScope::lookup(context, QString::fromLatin1(scopeName));
        // A missing value or one of another type casts to null and falls through to the container.
        if (auto* scope = qobject_cast<SettingsNavScope*>(held.value<QObject*>())) return scope->nav();
    }
    return container.read(settingsNavProvider);
}

const Provider<SettingsNav> settingsNavProvider{"settingsNavProvider", &routerSettingsNav};

}  // namespace tavro
