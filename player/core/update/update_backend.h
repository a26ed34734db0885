#pragma once

// What every update backend offers the update notifier, and its answers.
#include "player/core/update/update_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <set>
#include <variant>

namespace tavro {

// The request went to an outside installer.
struct UpdateDeferred {};
struct UpdateFailed {
    UpdateProblem problem;
};
// The installer cannot go on yet; `installPending`: it waits for the user to
// allow installing, and the request resumes when the app comes back.
struct UpdateUnsupported {
    UpdateProblem problem;
    bool installPending = false;
};
struct UpdateUpToDate {};
struct UpdateInstalled {
    bool restartRequired = false;
};
using UpdateOutcome = std::variant<UpdateDeferred, UpdateFailed, UpdateUnsupported, UpdateUpToDate, UpdateInstalled>;

struct TrackSwitchApplied {};
// The switch is finished outside the app, by these instructions.
struct TrackSwitchDeferred {
    QString instructions;
    std::optional<QString> url;
};
struct TrackSwitchNotPublished {
    UpdateTrack track = UpdateTrack::stable;
};
struct TrackSwitchUnsupported {
    UpdateProblem problem;
};
using TrackSwitchOutcome =
    std::variant<TrackSwitchApplied, TrackSwitchDeferred, TrackSwitchNotPublished, TrackSwitchUnsupported>;

class UpdateBackend {
public:
    using Availability = std::function<void(std::optional<AvailableUpdate>)>;
    using Progress = std::function<void(double)>;

    virtual ~UpdateBackend() = default;

    virtual QCoro::Task<void> start() = 0;
    virtual ManualCheckBehaviour manualCheck() const = 0;
    virtual std::set<UpdateTrack> availableTracks() const = 0;
    // Valid after start().
    virtual UpdateTrack currentTrack() const = 0;
    // Each report of an available update (none clears it) goes to `sink`.
    virtual void onAvailability(Availability sink) = 0;
    // An availability check; results arrive through onAvailability; throws
    // on failure.
    virtual QCoro::Task<void> check() = 0;
    // Checks and installs, or hands off; failures come back as outcomes.
    virtual QCoro::Task<UpdateOutcome> requestUpdate(Progress onProgress) = 0;
    virtual QCoro::Task<TrackSwitchOutcome> selectTrack(UpdateTrack track) = 0;
    virtual bool canUpdateInPlace() const = 0;
    // Relaunches into an installed update; false when this backend cannot.
    virtual bool canRelaunch() const { return false; }
    virtual QCoro::Task<void> relaunch() { co_return; }
    virtual QCoro::Task<void> dispose() { co_return; }
};

}  // namespace tavro
