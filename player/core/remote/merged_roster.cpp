/*
 * Combines the answers of several device rosters into one, and builds that combined value from the
 * source and peer group providers. Each query collects its rosters, has askAll put one question to
 * them, and reduces the answers: first entry per node, a logical or, or the matching sources.
 * Position carries meaning throughout, since both the choice between duplicates and the pairing of
 * an answer with its source id rest on the order of the rosters.
 */
#include "player/core/remote/merged_roster.h"

#include "player/core/peer_sync/peer_group_roster.h"
#include "player/core/remote/remote_roster.h"
#include "player/core/router/legacy_routes.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/media_source.h"

#include <QSet>

#include <algorithm>

namespace tavro {

namespace {

// Started together (tasks run until their first wait at once), then awaited
// in order; a failure gives `fallback`.
template <typename T, typename Call>
QCoro::Task<std::vector<T>> askAll(std::vector<std::shared_ptr<DeviceRoster>> rosters, Call call, T fallback) {
    // The rosters and the call are copies in this frame: callers' temporaries
    // may be gone when it resumes.
    std::vector<QCoro::Task<T>> pending;
    pending.reserve(rosters.size());
    // All calls are made before the first await, so the total wait is about that of the slowest
    // roster, not the sum.
    for (const auto& roster : rosters) pending.push_back(call(*roster));
    std::vector<T> answers;
    // Awaiting in the order of the calls keeps answers[i] the answer of rosters[i], whichever
    // finishes first.
    for (auto& task : pending) {
        try {
            answers.push_back(co_await std::move(task));
        } catch (...) {
            // The fallback takes the failed roster's place. Skipping it would shift the later
            // answers, and instancesOf would then pair them with the wrong source.
            answers.push_back(fallback);
        }
    }
    co_return answers;
}

}  // namespace

// Servers go before extras, and this order decides which of two entries for the same node merged()
// keeps.
std::vector<std::shared_ptr<DeviceRoster>> MergedRoster::all() const {
    std::vector<std::shared_ptr<DeviceRoster>> rosters;
    for (const auto& [id, roster] : servers_) rosters.push_back(roster);
    rosters.insert(rosters.end(), extras_.begin(), extras_.end());
    return rosters;
}

// Nothing of the roster is touched after a wait: the value may be rebuilt
// and gone meanwhile.
QCoro::Task<std::vector<RemoteDeviceEntry>> MergedRoster::merged(bool online) {
    auto ask = [online](DeviceRoster& r) { return online ? r.onlineEntries() : r.entries(); };
    const std::vector<RemoteDeviceEntry> none;
    auto rosters = all();
    const auto lists = co_await askAll(std::move(rosters), ask, none);
    std::vector<RemoteDeviceEntry> out;
    // Holds lower-cased ids, while the entry itself keeps its spelling: with "AB12" from a server
    // and "ab12" from the peer group, only the server's entry "AB12" comes out.
    QSet<QString> seen;
    for (const auto& list : lists)
        for (const RemoteDeviceEntry& entry : list)
            if (!seen.contains(entry.nodeId.toLower())) {
                seen.insert(entry.nodeId.toLower());
                out.push_back(entry);
            }
    co_return out;
}

QCoro::Task<std::vector<RemoteDeviceEntry>> MergedRoster::entries() { return merged(false); }

QCoro::Task<std::vector<RemoteDeviceEntry>> MergedRoster::onlineEntries() { return merged(true); }

QCoro::Task<bool> MergedRoster::allows(QString nodeId) {
    auto ask = [nodeId](DeviceRoster& r) { return r.allows(nodeId); };
    auto rosters = all();
    // Every answer is awaited, even after a yes, so one slow roster delays the result.
    const auto answers = co_await askAll(std::move(rosters), ask, false);
    co_return std::find(answers.begin(), answers.end(), true) != answers.end();
}

// Asks the servers only: an extra roster has no source id that could be returned.
QCoro::Task<std::vector<SourceId>> MergedRoster::instancesOf(QString nodeId) {
    std::vector<std::shared_ptr<DeviceRoster>> rosters;
    for (const auto& [id, roster] : servers_) rosters.push_back(roster);
    // Copied before the wait and in the order of `rosters`, so that lists[i] belongs to servers[i]
    // even if this object is gone by then.
    const ServerRosters servers = servers_;
    auto ask = [nodeId](DeviceRoster& r) { return r.entriesListing(nodeId); };
    const std::vector<RemoteDeviceEntry> none;
    const auto lists = co_await askAll(std::move(rosters), ask, none);
    std::vector<SourceId> out;
    for (std::size_t i = 0; i < lists.size(); ++i)
        for (const RemoteDeviceEntry& entry : lists[i])
            if (entry.nodeId.compare(nodeId, Qt::CaseInsensitive) == 0) {
                out.push_back(servers[i].first);
                // One match is enough; without the break a list naming the node twice would return
                // its source twice.
                break;
            }
    co_return out;
}

MergedRoster _buildMergedRoster(Ref ref) {
    MergedRoster::ServerRosters servers;
    // Sources are watched along with the list of their ids, so a change in either rebuilds the
    // value. An id without a source, or a source that offers no RemoteTargets, is left out.
    for (const SourceId& id : ref.watch(tavroSourceIdsProvider)) {
        const auto source = ref.watch(mediaSourceProvider(id));
        if (!source) continue;
        if (auto* targets = source->as<RemoteTargets>())
            // The roster lives as long as its source; the shared pointer keeps
            // it for the life of this value.
            servers.emplace_back(id, std::shared_ptr<DeviceRoster>(source, &targets->roster()));
    }
    std::vector<std::shared_ptr<DeviceRoster>> extras;
    // Without a peer group roster the extras stay empty, and no null pointer gets into the list
    // that askAll dereferences.
    if (auto peers = ref.watch(peerGroupRosterProvider)) extras.push_back(std::move(peers));
    return MergedRoster(std::move(servers), std::move(extras));
}

const Provider<MergedRoster> mergedRosterProvider{"mergedRosterProvider", &_buildMergedRoster};

}  // namespace tavro
