#pragma once

// How settings pages move: they never call the router or the dialog
// themselves but the nearest SettingsNav. Inside the settings dialog each
// pane hands its own down (InheritedScope "settingsNav", a SettingsNavObject);
// everywhere else it is the router's (routerSettingsNav).
//
//   settingsNavOf(this, *container_).openAccount(accountId);
#include "player/domain/source_account_record.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tavro {

struct SettingsNav {
    std::function<void()> openConnections;
    std::function<void()> openBackup;
    std::function<void()> openDiagnostics;
    // One own server's page; one account's page.
    std::function<void(const SourceId& sourceId)> openInstance;
    std::function<void(const QString& accountId)> openAccount;
    // The page shown was of an account (a server) that is now gone.
    std::function<void()> accountRemoved;
    std::function<void()> instanceRemoved;
    // Adding a server: the kind chooser for none, else that kind's screen.
    std::function<void(std::optional<SourceKind> kind)> addServer;
    // A new sign-in to an existing account.
    std::function<void(SourceKind kind, const QString& accountId)> reauth;
    // The source became the active one: its home.
    std::function<void(const SourceId& sourceId)> switchedTo;
};

// The router's: pushes and goes to the settings' locations.
SettingsNav routerSettingsNav(Ref ref);
inline const Provider<SettingsNav> settingsNavProvider{"settingsNavProvider", &routerSettingsNav};

// Holds a SettingsNav for a subtree (InheritedScope "settingsNav").
class SettingsNavObject : public QObject {
    Q_OBJECT
public:
    explicit SettingsNavObject(SettingsNav nav, QObject* parent = nullptr) : QObject(parent), nav_(std::move(nav)) {}
    const SettingsNav& nav() const { return nav_; }

private:
    SettingsNav nav_;
};

// The nav handed down to `object` (through its items and QObject parents),
// else the container's.
SettingsNav settingsNavOf(QObject* object, ProviderContainer& container);

}  // namespace tavro
