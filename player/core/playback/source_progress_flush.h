#pragma once

// Pushes the positions kept on this device to their sources whenever one of
// them may have come back: at once, when the application returns to the
// foreground, and when a source's connection turns online. Lives while the
// app shell watches `sourceProgressFlushProvider`.
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tavro {

// One run at a time: a trigger while a run is in flight is dropped, not
// queued, so only a later trigger sees what changed meanwhile.
class SourceProgressFlush {
public:
    // Answers how many positions were synced.
    using Run = std::function<QCoro::Task<int>()>;

    explicit SourceProgressFlush(Run run) : run_(std::move(run)) {}

    void trigger();
    bool isRunning() const { return *running_; }

private:
    Run run_;
    // Shared with the run in flight, which may end after the flush is gone.
    std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
};

std::shared_ptr<SourceProgressFlush> _buildSourceProgressFlush(Ref ref);

// Rebuilt (a new flush, new subscriptions) when the list of sources changes.
extern const Provider<std::shared_ptr<SourceProgressFlush>> sourceProgressFlushProvider;

}  // namespace tavro
