#pragma once

// How settings pages move: they never call the router or the dialog
// themselves, they ask the nearest settings navigation. Outside the settings
// dialog that is the router form (`RouterSettingsNav`); the dialog hands each
// pane its own under a `SettingsNavScope` (InheritedScope "settingsNav").
//
//   SettingsNavScope { id: navScope }                       // filled in from C++
//   Item { InheritedScope.values: ({ settingsNav: navScope }) ... }
//
//   SettingsNavScope::of(this, container).accountRemoved(); // a page's model
#include "player/domain/source_account_record.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/provider.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class AppRouter;

struct SettingsNav {
    // The connections hub ("/sources/manage").
    std::function<void()> openConnections;
    // The settings with the backup section revealed.
    std::function<void()> openBackup;
    std::function<void()> openDiagnostics;
    // One own server's page ("/sources/manage/<sourceId>"); one account's
    // page ("/sources/manage/account/<id>").
    std::function<void(const SourceId& sourceId)> openInstance;
    std::function<void(const QString& accountId)> openAccount;
    // The page shown was of an account (a server) that is now gone: leave it.
    std::function<void()> accountRemoved;
    std::function<void()> instanceRemoved;
    // Adding a server: the kind chooser for none, else that kind's screen.
    std::function<void(std::optional<SourceKind> kind)> addServer;
    // A new sign-in: "/sources/add/<kind>?account=<id>".
    std::function<void(SourceKind kind, const QString& accountId)> reauth;
    // A profile switch made `sourceId` the one in use: its home.
    std::function<void(const SourceId& sourceId)> switchedTo;
};

// The navigation over the router: pushes and goes (see each operation).
struct RouterSettingsNav : SettingsNav {
    explicit RouterSettingsNav(std::weak_ptr<AppRouter> router);
};

SettingsNav routerSettingsNav(Ref ref);
// The router form of the application; tests put their own in its place.
extern const Provider<SettingsNav> settingsNavProvider;

// Holds one navigation for the items below the one that lists it under
// "settingsNav" in its InheritedScope values.
class SettingsNavScope : public QObject {
    Q_OBJECT

public:
    static constexpr const char* scopeName = "settingsNav";

    explicit SettingsNavScope(QObject* parent = nullptr);
    explicit SettingsNavScope(SettingsNav nav, QObject* parent = nullptr);

    const SettingsNav& nav() const { return nav_; }
    void setNav(SettingsNav nav) { nav_ = std::move(nav); }

    // The navigation of the nearest scope above `context`; without one, the
    // container's router form.
    static SettingsNav of(QObject* context, ProviderContainer& container);

private:
    SettingsNav nav_;
};

}  // namespace tavro
