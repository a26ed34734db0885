#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include "player/core/router/app_router.h"
#include "player/domain/enum_names.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/presentation/screens/browse/browse_errors.h"

#include <QDateTime>
#include <QUrl>

namespace tavro {

namespace {

QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// The path of the router's top location.
QString topPath(const AppRouter& router) { return QUrl(router.location()).path(); }

}  // namespace

QString backupRequestLocation() {
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    return QStringLiteral("/settings?section=backup&request=") + QString::number(micros);
}

QString addServerLocation(std::optional<SourceKind> kind) {
    return kind ? QStringLiteral("/sources/add/") + toName(*kind) : QStringLiteral("/sources/add");
}

RouterSettingsNav::RouterSettingsNav(std::weak_ptr<AppRouter> router) {
    const auto with = [router](auto action) {
        return [router, action](auto&&... args) {
            if (auto r = router.lock()) action(*r, args...);
        };
    };
    reauth = with([](AppRouter& r, SourceKind kind, const QString& accountId) {
        r.push(signInAgainLocation(toName(kind), accountId));
    });
    openAbout = with([](AppRouter& r) { r.push(QStringLiteral("/settings")); });
    addServer = with([](AppRouter& r, std::optional<SourceKind> kind) { r.push(addServerLocation(kind)); });
    openAccount = with([](AppRouter& r, const QString& accountId) {
        r.push(QStringLiteral("/sources/manage/account/") + encoded(accountId));
    });
    openConnections = with([](AppRouter& r) { r.push(QStringLiteral("/sources/manage")); });
    openBackup = with([](AppRouter& r) { r.go(backupRequestLocation()); });
    openDiagnostics = with([](AppRouter& r) { r.push(QStringLiteral("/settings/diagnostics")); });
    openInstance = with([](AppRouter& r, const QString& sourceId) {
        r.push(QStringLiteral("/sources/manage/") + encoded(sourceId));
    });
    accountRemoved = with([](AppRouter& r) {
        if (!topPath(r).startsWith(QStringLiteral("/sources/manage/account/"))) return;
        if (r.canPop()) r.pop();
        else r.go(QStringLiteral("/sources/manage"));
    });
    instanceRemoved = with([](AppRouter& r) {
        if (topPath(r).startsWith(QStringLiteral("/sources/manage/"))) r.go(QStringLiteral("/sources/manage"));
    });
    switchedTo = with([](AppRouter& r, const QString& sourceId) {
        r.go(sourceHomeLocation(SourceId{sourceId}));
    });
}

SettingsNav routerSettingsNav(Ref ref) { return RouterSettingsNav(ref.read(appRouterProvider)); }

SettingsNavScope::SettingsNavScope(QObject* parent) : QObject(parent) {}

SettingsNavScope::SettingsNavScope(SettingsNav nav, QObject* parent) : QObject(parent), nav_(std::move(nav)) {}

SettingsNav SettingsNavScope::of(QObject* context, ProviderContainer& container) {
    if (context) {
        const QVariant held = InheritedScope::lookup(context, QString::fromLatin1(scopeName));
        if (auto* scope = qobject_cast<SettingsNavScope*>(held.value<QObject*>())) return scope->nav();
    }
    return container.read(settingsNavProvider);
}

}  // namespace tavro
