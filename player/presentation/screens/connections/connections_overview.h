#pragma once

// What this device is connected to, as one immutable snapshot: the configured
// server accounts with a reachability status each, the other devices of the
// peer-sync group and a few flags about the source registry. The hub, its
// cards and the constellation all draw from it; nothing here writes state.
#include "player/core/p2p/peer_services.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/sources/source_registry.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/async_value.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class AppLocalizations;

// Views map the values to colours by position: green, tertiary text, orange.
enum class ConnectionStatus { online, offline, needsSignIn };

// One configured account, shown as one card or node.
struct ConnectionServer {
    std::shared_ptr<const SourceAccountRecord> record;
    SourceKind kind = SourceKind::tavro;
    QString displayName;
    std::optional<QString> host;  // own-server accounts only
    int serverCount = 0;          // servers not marked gone
    ConnectionStatus status = ConnectionStatus::offline;
    bool locked = false;        // some server has a lock other than none
    bool inAllServers = false;  // some source takes part in "All servers"

    const QString& accountId() const { return record->account().id; }

    // The record counts by the account it stands for, not by its contents:
    // a registry write that brings the same account back anew leaves every
    // card whose visible fields are unchanged as it was.
    friend bool operator==(const ConnectionServer& a, const ConnectionServer& b) {
        const bool sameRecord = a.record == b.record ||
                                (a.record && b.record && a.record->account().id == b.record->account().id);
        return sameRecord && a.kind == b.kind && a.displayName == b.displayName && a.host == b.host &&
               a.serverCount == b.serverCount && a.status == b.status && a.locked == b.locked &&
               a.inAllServers == b.inAllServers;
    }
};

// One other device of the peer-sync group.
struct ConnectionDevice {
    QString nodeId;
    QString deviceName;
    QString platform;  // the word the member reported: "android", "linux", …
    std::optional<QDateTime> lastSynced;

    friend bool operator==(const ConnectionDevice&, const ConnectionDevice&) = default;
};

struct ConnectionsOverview {
    static constexpr auto platformWord = "linux";

    QString thisDeviceName = QStringLiteral("Tavro Player");
    QString thisDevicePlatform = QString::fromLatin1(platformWord);
    std::vector<ConnectionServer> servers;  // in the registry's order
    std::vector<ConnectionDevice> devices;  // in the peer-sync store's order
    bool inGroup = false;
    bool sourcesFailed = false;
    bool sourcesLoading = false;

    int onlineCount() const;

    // The platform word never differs within one run.
    friend bool operator==(const ConnectionsOverview& a, const ConnectionsOverview& b) {
        return a.thisDeviceName == b.thisDeviceName && a.servers == b.servers && a.devices == b.devices &&
               a.inGroup == b.inGroup && a.sourcesFailed == b.sourcesFailed && a.sourcesLoading == b.sourcesLoading;
    }
};

size_t qHash(const ConnectionServer& server, size_t seed = 0) noexcept;
size_t qHash(const ConnectionDevice& device, size_t seed = 0) noexcept;
size_t qHash(const ConnectionsOverview& overview, size_t seed = 0) noexcept;

// One account as a card: status, host, present servers, locks and the
// "All servers" flag. A server counts as away when it is absent or when the
// last contact of every source on it failed (`unreachable`: source ids).
ConnectionServer connectionServerOf(std::shared_ptr<const SourceAccountRecord> record,
                                    const AllServersChoices& choices, const QSet<QString>& unreachable = {});

// What the overview is built from; the provider gathers it.
struct ConnectionsInputs {
    AsyncValue<SourceSnapshot> registry;
    bool unlocked = false;  // protected sources are unlocked
    const PeerSyncStore* peerStore = nullptr;
    std::optional<QString> selfNodeId;
    // This node's id is still being read: no member can be told from this
    // device yet, so none is listed and the group is not shown.
    bool selfPending = false;
    bool paired = false;
    QString deviceName;
    AllServersChoices choices;
    // The ids of the sources whose last contact failed.
    QSet<QString> unreachable;
};
ConnectionsOverview buildConnectionsOverview(const ConnectionsInputs& inputs);

// An icon name of the application's icon set for a platform word (any case).
QString connectionPlatformIcon(const QString& platform);
// "Android", "iOS", "macOS", "Windows", "Linux", "Web"; any other word as given.
QString connectionPlatformName(const QString& platform);
// The product words for the servers, the catalogue's "Files library" for files.
QString connectionKindName(SourceKind kind, const AppLocalizations& messages);

}  // namespace tavro
