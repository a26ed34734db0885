#pragma once

// The update backend over the host's updater ("player/updater"): the host
// keeps the release track and runs the checks; on Linux nothing installs
// itself, the host tells the user of a newer release and tells App what its
// last check found ("availableUpdate" calls to App, "getAvailableUpdate").
#include "player/core/update/update_backend.h"
#include "player/foundation/channels/method_channel.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// The client half of "player/updater" (the name it had on the first host
// that answered it; every desktop host answers the same methods).
class MacOSUpdater {
public:
    static inline const QString channelName = QStringLiteral("player/updater");

    explicit MacOSUpdater(ChannelEnd& end) : channel_(channelName, end) {}

    // "checkForUpdates"; the answer is ignored and failures are logged.
    QCoro::Task<void> checkForUpdates();
    // "getTrack": the host's track; stable for anything it cannot name (an
    // unknown or mis-cased text, no value, an error, no handler).
    QCoro::Task<UpdateTrack> currentTrack();
    // "setTrack" with the wire name: none when the host stored it, else the
    // host's reason.
    QCoro::Task<std::optional<QString>> setTrack(UpdateTrack track);

    // "getTrack" as a probe: none when the host has no updater (no handler,
    // or a handler without that method), else the track as above.
    QCoro::Task<std::optional<UpdateTrack>> probeTrack();

    // "getAvailableUpdate": what the host's last check found; none when it
    // found nothing newer, has not checked, or cannot tell.
    QCoro::Task<std::optional<AvailableUpdate>> availableUpdate();
    // Serves the host's "availableUpdate" calls on this end (an empty
    // function stops serving them).
    using AvailableUpdates = std::function<void(std::optional<AvailableUpdate>)>;
    void onAvailableUpdate(AvailableUpdates sink);
    // The host's word is not trusted: a release without a version text is
    // none, and only an http(s) page is kept.
    static std::optional<AvailableUpdate> availableUpdateFrom(const ChannelValue& value);

private:
    MethodChannel channel_;
};

class HostUpdateBackend : public UpdateBackend {
public:
    HostUpdateBackend(ChannelEnd& end, UpdateTrack initialTrack = UpdateTrack::stable);
    ~HostUpdateBackend() override;

    // Reads the track and what the host already found.
    QCoro::Task<void> start() override;
    ManualCheckBehaviour manualCheck() const override { return ManualCheckBehaviour::delegatesToHost; }
    std::set<UpdateTrack> availableTracks() const override {
        return {UpdateTrack::stable, UpdateTrack::beta, UpdateTrack::dev};
    }
    UpdateTrack currentTrack() const override { return currentTrack_; }
    // What the host found so far is told at once, then each change.
    void onAvailability(Availability sink) override;
    QCoro::Task<void> check() override { co_return; }
    QCoro::Task<UpdateOutcome> requestUpdate(Progress onProgress) override;
    QCoro::Task<TrackSwitchOutcome> selectTrack(UpdateTrack track) override;
    bool canUpdateInPlace() const override { return false; }
    QCoro::Task<void> dispose() override;

private:
    // Shared with the channel handler; the backend stops serving when it
    // goes.
    struct Availabilities {
        std::optional<AvailableUpdate> latest;
        // Host calls heard so far; an older answer to start()'s question
        // does not overwrite a newer call.
        int heard = 0;
        Availability sink;
    };

    MacOSUpdater updater_;
    UpdateTrack currentTrack_;
    std::shared_ptr<Availabilities> availabilities_ = std::make_shared<Availabilities>();
};

// The backend for this host: none when the host answers "getTrack" with no
// handler (a build without an update feed: the update rows stay hidden),
// else a HostUpdateBackend that already knows the host's track.
QCoro::Task<std::unique_ptr<UpdateBackend>> createUpdateBackend(ChannelEnd& end);

}  // namespace tavro
