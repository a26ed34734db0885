#pragma once

// This device's node registration with each own server, as the pages that
// show it read it. The registration service of the peer link fills it and
// answers `retry`; until it runs here the map stays empty (every server reads
// as not advertised) and a retry does nothing.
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
    // was stopped; the registration service installs it.
    void retry(const SourceId& sourceId) {
        if (retryHook) retryHook(sourceId);
    }
    std::function<void(const SourceId&)> retryHook;
};

inline const NotifierProvider<NodeRegistrations> nodeRegistrationsProvider{"nodeRegistrationsProvider"};

}  // namespace tavro
