#pragma once

// This device's node registration with each own server, as the pages that
// show it read it. The application installs the live registrations
// (OwnServerNodeRegistrations); this base keeps an empty map (every server
// reads as not advertised) and hands retries to `retryHook`.
#include "player/core/p2p/registration_status.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/notifier.h"

#include <functional>
#include <map>

namespace tavro {

class NodeRegistrations : public Notifier<std::map<SourceId, RegistrationStatus>> {
public:
    std::map<SourceId, RegistrationStatus> build() override { return {}; }
    void publish(std::map<SourceId, RegistrationStatus> statuses) { setState(std::move(statuses)); }
    // Wakes the registration of that source at once, unless it succeeded or
    // was stopped.
    virtual void retry(const SourceId& sourceId) {
        if (retryHook) retryHook(sourceId);
    }
    virtual void retryAll() {}
    std::function<void(const SourceId&)> retryHook;
};

inline const NotifierProvider<NodeRegistrations> nodeRegistrationsProvider{"nodeRegistrationsProvider"};

// The first status of the highest severity (idle, succeeded, in flight,
// waiting, failed, from low to high); idle for none.
template <typename Range>
RegistrationStatus worstRegistrationStatus(const Range& statuses) {
    auto severity = [](const RegistrationStatus& s) {
        if (std::holds_alternative<RegistrationIdle>(s)) return 0;
        if (std::holds_alternative<RegistrationSucceeded>(s)) return 1;
        if (std::holds_alternative<RegistrationInFlight>(s)) return 2;
        if (std::holds_alternative<RegistrationWaiting>(s)) return 3;
        return 4;
    };
    RegistrationStatus worst = RegistrationIdle{};
    int level = -1;
    for (const RegistrationStatus& s : statuses) {
        if (severity(s) > level) {
            level = severity(s);
            worst = s;
        }
    }
    return worst;
}

// The status the settings screen shows for all own servers together.
inline const Provider<RegistrationStatus> nodeRegistrationSummaryProvider{
    "nodeRegistrationSummaryProvider", [](Ref ref) {
        std::vector<RegistrationStatus> values;
        for (const auto& [source, status] : ref.watch(nodeRegistrationsProvider)) values.push_back(status);
        return worstRegistrationStatus(values);
    }};

}  // namespace tavro
