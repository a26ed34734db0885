/*
 * Turns the registry state, the peer-sync members and a few flags into one plain
 * ConnectionsOverview value. buildConnectionsOverview hands each listed record to
 * connectionServerOf for its card, then lists the peer devices and derives the group flag from
 * them. No state is kept between calls, so a changed input needs a new build, and equality on the
 * result tells whether anything visible moved. The hash functions chain from the overview down to
 * its cards and devices, while the remaining functions turn platform words and source kinds into
 * icon names and labels.
 */
#include "player/presentation/screens/connections/connections_overview.h"

#include "player/core/sources/source_selection.h"
#include "player/domain/shown_name.h"
#include "player/l10n/gen/app_localizations.h"

#include <algorithm>

namespace tavro {

int ConnectionsOverview::onlineCount() const {
    return static_cast<int>(std::count_if(servers.begin(), servers.end(), [](const ConnectionServer& server) {
        return server.status == ConnectionStatus::online;
    }));
}

// Hashes the account id, not the record pointer, because operator== treats two records of one
// account as the same. A missing host and an empty one hash alike though they compare unequal,
// which costs a collision and nothing more.
size_t qHash(const ConnectionServer& server, size_t seed) noexcept {
    const QString account = server.record ? server.record->account().id : QString();
    return qHashMulti(seed, account, static_cast<int>(server.kind), server.displayName, server.host.value_or(QString()),
                      server.serverCount, static_cast<int>(server.status), server.locked, server.inAllServers);
}

// A device that never synced hashes as -1 in place of its time.
size_t qHash(const ConnectionDevice& device, size_t seed) noexcept {
    return qHashMulti(seed, device.nodeId, device.deviceName, device.platform,
                      device.lastSynced ? device.lastSynced->toMSecsSinceEpoch() : qint64(-1));
}

size_t qHash(const ConnectionsOverview& overview, size_t seed) noexcept {
    size_t hash = qHashMulti(seed, overview.thisDeviceName, overview.thisDevicePlatform, overview.inGroup,
                             overview.sourcesFailed, overview.sourcesLoading);
    // Each hash seeds the next, so the order of the elements counts here as it does when the
    // vectors are compared.
    for (const auto& server : overview.servers) hash = qHash(server, hash);
    for (const auto& device : overview.devices) hash = qHash(device, hash);
    return hash;
}

// The record must not be null, since it is read at once.
ConnectionServer connectionServerOf(std::shared_ptr<const SourceAccountRecord> record,
                                    const AllServersChoices& choices, const QSet<QString>& unreachable) {
    const auto& all = record->servers();
    std::vector<const SourceServer*> present;
    // These pointers refer to elements of `all`, so they hold only while that list does.
    for (const auto& server : all)
        if (!server.gone) present.push_back(&server);

    ConnectionServer result;
    result.kind = record->account().kind;
    result.displayName = record->account().displayName;
    result.serverCount = static_cast<int>(present.size());
    const auto sources = record->sources();
    // True only when the server has at least one source and each of them is in `unreachable`. With
    // sources A and B on a server and only A listed, B returns false at once; a server without
    // sources also yields false.
    const auto failed = [&](const SourceServer& server) {
        bool any = false;
        for (const auto& source : sources) {
            if (source.server.id != server.id) continue;
            if (!unreachable.contains(source.id().value)) return false;
            any = true;
        }
        return any;
    };
    // all_of is true for an empty list, so an account without servers comes out as offline.
    const bool allAway = std::all_of(all.begin(), all.end(),
                                     [&](const SourceServer& s) { return s.gone || !s.presence || failed(s); });
    // The sign-in check stands first, so it wins even when the servers are away.
    result.status = record->account().needsReauth ? ConnectionStatus::needsSignIn
                    : allAway                     ? ConnectionStatus::offline
                                                  : ConnectionStatus::online;
    if (result.kind == SourceKind::tavro) {
        for (const auto* server : present) {
            for (const auto& connection : server->connections) {
                // An address such as "p2p:" parses to an empty host and is passed over.
                if (!connection.uri.host().isEmpty()) {
                    result.host = connection.uri.host();
                    break;
                }
            }
            // The inner break leaves only the connections loop; this one keeps a later server from
            // replacing the host.
            if (result.host) break;
        }
    }
    // Gone servers take part here, unlike in serverCount.
    result.locked = std::any_of(all.begin(), all.end(),
                                [&](const SourceServer& s) { return record->lockOf(s.id) != SourceLock::none; });
    result.inAllServers = std::any_of(sources.begin(), sources.end(),
                                      [&](const Source& source) { return includedInAllServers(source, choices); });
    // Moved last: the lambdas above read `record` by reference, and a moved-from shared_ptr is
    // null.
    result.record = std::move(record);
    return result;
}

namespace {

bool whollyHidden(const SourceAccountRecord& record) {
    const auto& servers = record.servers();
    // Without the empty check all_of would hold for an account with no servers, and it would
    // vanish while locked.
    return !servers.empty() && std::all_of(servers.begin(), servers.end(), [&](const SourceServer& s) {
        return record.lockOf(s.id) == SourceLock::hidden;
    });
}

}  // namespace

ConnectionsOverview buildConnectionsOverview(const ConnectionsInputs& in) {
    ConnectionsOverview overview;
    // A reload or an error lists no accounts, even if an earlier value is still held.
    if (in.registry.isData()) {
        for (const auto& record : in.registry.value().records) {
            if (whollyHidden(record) && !in.unlocked) continue;
            overview.servers.push_back(
                connectionServerOf(std::make_shared<const SourceAccountRecord>(record), in.choices, in.unreachable));
        }
    }
    overview.sourcesFailed = !in.registry.isLoading() && in.registry.hasError();
    // A reload over an earlier value sets neither flag.
    overview.sourcesLoading = in.registry.isLoading() && !in.registry.hasValue();

    // Both ids are compared in lower case, so "AbCd" in the store matches "abcd" here.
    const QString self = in.selfNodeId.value_or(QString()).toLower();
    if (in.peerStore && !in.selfPending) {
        for (const auto& [nodeId, member] : in.peerStore->members()) {
            if (member.revoked) continue;
            if (member.nodeId.toLower() == self) continue;
            std::optional<QDateTime> lastSynced;
            if (const auto watermark = in.peerStore->watermark(member.nodeId))
                lastSynced = QDateTime::fromMSecsSinceEpoch(watermark->lastSyncedAt).toLocalTime();
            overview.devices.push_back({member.nodeId, shownName(member.deviceName), member.platform, lastSynced});
        }
    }
    // Uses the finished device list, so it must follow the loop. Remaining members keep the group
    // shown even when `paired` is false.
    overview.inGroup = !in.selfPending && (in.paired || !overview.devices.empty());
    overview.thisDeviceName = in.deviceName;
    return overview;
}

QString connectionPlatformIcon(const QString& platform) {
    const QString word = platform.toLower();
    if (word == u"android") return QStringLiteral("phone_android");
    if (word == u"ios") return QStringLiteral("phone_iphone");
    if (word == u"macos") return QStringLiteral("laptop_mac");
    if (word == u"windows") return QStringLiteral("desktop_windows");
    if (word == u"linux") return QStringLiteral("computer");
    // "web" ends here too, although it has a display name of its own.
    return QStringLiteral("devices");
}

QString connectionPlatformName(const QString& platform) {
    const QString word = platform.toLower();
    if (word == u"android") return QStringLiteral("Android");
    if (word == u"ios") return QStringLiteral("iOS");
    if (word == u"macos") return QStringLiteral("macOS");
    if (word == u"windows") return QStringLiteral("Windows");
    if (word == u"linux") return QStringLiteral("Linux");
    if (word == u"web") return QStringLiteral("Web");
    return platform;
}

QString connectionKindName(SourceKind kind, const AppLocalizations& messages) {
    // No default label, so a compiler can warn when a new kind has no name; the return below
    // serves values outside the enum.
    switch (kind) {
    case SourceKind::tavro: return QStringLiteral("Tavro");
    case SourceKind::plex: return QStringLiteral("Plex");
    case SourceKind::stash: return QStringLiteral("Stash");
    case SourceKind::jellyfin: return QStringLiteral("Jellyfin");
    case SourceKind::files: return messages.sourcesAccountFiles();
    }
    return {};
}

}  // namespace tavro
