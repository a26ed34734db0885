#pragma once

// How settings pages move: they never call the router or a dialog
// themselves, they ask the nearest settings navigation. Outside a settings
// dialog that is the router form (`RouterSettingsNav`); a dialog puts its
// own above its pages with a `SettingsNavScope`.
//
//   SettingsNavScope { id: navScope }                       // a dialog fills in its nav from C++
//   Item { InheritedScope.values: ({ settingsNav: navScope }) ... }
//
//   settingsNavOf(this, container).accountRemoved();        // a page's model
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class AppRouter;

struct SettingsNav {
    // A new sign-in: "/sources/add/<kind>?account=<id>".
    std::function<void(SourceKind kind, const QString& accountId)> reauth;
    // The settings page ("/settings"), until the settings dialog takes it.
    std::function<void()> openAbout;
    // Adding a server: the kind chooser for none, else that kind's screen.
    std::function<void(std::optional<SourceKind> kind)> addServer;
    // One account's page ("/sources/manage/account/<id>").
    std::function<void(const QString& accountId)> openAccount;
    // The connections hub ("/sources/manage").
    std::function<void()> openConnections;
    // The settings with the backup section revealed.
    std::function<void()> openBackup;
    std::function<void()> openDiagnostics;
    // One own-server instance's page ("/sources/manage/<sourceId>").
    std::function<void(const QString& sourceId)> openInstance;
    // The account page's account is gone: leave that page.
    std::function<void()> accountRemoved;
    // The instance page's account is gone: back to the hub.
    std::function<void()> instanceRemoved;
    // A profile switch made `sourceId` the one in use: its home.
    std::function<void(const QString& sourceId)> switchedTo;
};

// "/settings?section=backup&request=<now in µs>": every request differs.
QString backupRequestLocation();
// "/sources/add", or "/sources/add/<kind>".
QString addServerLocation(std::optional<SourceKind> kind);

// The navigation over the router: pushes and goes (see each operation).
struct RouterSettingsNav : SettingsNav {
    explicit RouterSettingsNav(std::weak_ptr<AppRouter> router);
};

SettingsNav routerSettingsNav(Ref ref);
// The router form of the application; tests put their own in its place.
inline const Provider<SettingsNav> settingsNavProvider{"settingsNavProvider", &routerSettingsNav};

// Holds one navigation for the items below the one that lists it under
// "settingsNav" in its InheritedScope values.
class SettingsNavScope : public QObject {
    Q_OBJECT

public:
    static constexpr const char* scopeName = "settingsNav";

    explicit SettingsNavScope(QObject* parent = nullptr);
    SettingsNavScope(SettingsNav nav, QObject* parent = nullptr);

    const SettingsNav& nav() const { return nav_; }
    void setNav(SettingsNav nav) { nav_ = std::move(nav); }

    // The navigation of the nearest scope above `context`; without one, the
    // container's router form.
    static SettingsNav of(QObject* context, ProviderContainer& container);

private:
    SettingsNav nav_;
};

}  // namespace tavro
