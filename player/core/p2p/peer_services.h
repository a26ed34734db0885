#pragma once

// The peer link's long-lived services as the application root starts them:
// the sync with paired devices and the host that lends this device's file
// sources to them. The peer link installs its own; until then both start
// and do nothing.
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavro {

class PeerSyncService {
public:
    virtual ~PeerSyncService() = default;
    // Loads the group secret and device name, refreshes this node's member
    // record and starts listening; may fail.
    virtual QCoro::Task<void> start() { co_return; }
};

class PeerFilesHost {
public:
    virtual ~PeerFilesHost() = default;
    // Starts answering paired devices' file requests.
    virtual void start() {}
};

inline const Provider<std::shared_ptr<PeerSyncService>> peerSyncServiceProvider{
    "peerSyncServiceProvider", [](Ref) { return std::make_shared<PeerSyncService>(); }};
inline const Provider<std::shared_ptr<PeerFilesHost>> peerFilesHostProvider{
    "peerFilesHostProvider", [](Ref) { return std::make_shared<PeerFilesHost>(); }};

}  // namespace tavro
