#pragma once

// The configuration backup as the application root drives it: started once
// the root is up, polled on return to the foreground, flushed when the
// application is paused. The backup installs its controller; until then it
// does nothing.
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavro {

class BackupController {
public:
    virtual ~BackupController() = default;
    // Waits until ready and starts the active backup store's service.
    virtual QCoro::Task<void> start() { co_return; }
    // Polls the active store now.
    virtual QCoro::Task<void> poll() { co_return; }
    // Uploads the active store's pending changes now.
    virtual QCoro::Task<void> flush() { co_return; }
};

inline const Provider<std::shared_ptr<BackupController>> backupControllerProvider{
    "backupControllerProvider", [](Ref) { return std::make_shared<BackupController>(); }};

}  // namespace tavro
