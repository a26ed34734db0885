#include "player/core/update/host_update_backend.h"

#include "player/core/platform/host_channels.h"

#include <QDebug>

namespace tavro {

namespace {

const QString updaterTag = QStringLiteral("[MacOSUpdater] ");

// Logs a call that did not succeed; true when it did.
bool succeeded(const MethodResult& result, const QString& method) {
    if (std::holds_alternative<MethodSuccess>(result)) return true;
    const QString error = hostCallError(result, MacOSUpdater::channelName, method);
    if (isMissingHost(result))
        qInfo().noquote() << updaterTag + QStringLiteral("host updater unavailable: ") + error;
    else
        qInfo().noquote() << updaterTag + QStringLiteral("host updater ") + method + QStringLiteral(" failed: ") + error;
    return false;
}

UpdateTrack trackOf(const MethodResult& result) {
    const auto* success = std::get_if<MethodSuccess>(&result);
    if (!success) return UpdateTrack::stable;
    return updateTrackFromWireName(success->value.toString()).value_or(UpdateTrack::stable);
}

}  // namespace

QCoro::Task<void> MacOSUpdater::checkForUpdates() {
    const QString method = QStringLiteral("checkForUpdates");
    const MethodResult result = co_await channel_.invokeMethod(method);
    succeeded(result, method);
}

QCoro::Task<UpdateTrack> MacOSUpdater::currentTrack() {
    const QString method = QStringLiteral("getTrack");
    const MethodResult result = co_await channel_.invokeMethod(method);
    succeeded(result, method);
    co_return trackOf(result);
}

QCoro::Task<std::optional<UpdateTrack>> MacOSUpdater::probeTrack() {
    const QString method = QStringLiteral("getTrack");
    const MethodResult result = co_await channel_.invokeMethod(method);
    if (isMissingHost(result)) co_return std::nullopt;
    succeeded(result, method);
    co_return trackOf(result);
}

QCoro::Task<std::optional<QString>> MacOSUpdater::setTrack(UpdateTrack track) {
    const QString method = QStringLiteral("setTrack");
    ChannelValue argument(wireName(track));
    const MethodResult result = co_await channel_.invokeMethod(method, argument);
    if (succeeded(result, method)) co_return std::nullopt;
    if (const auto* error = std::get_if<MethodError>(&result))
        co_return error->message.isEmpty() ? error->code : error->message;
    co_return hostCallError(result, channelName, method);
}

QCoro::Task<void> HostUpdateBackend::start() {
    currentTrack_ = co_await updater_.currentTrack();
}

QCoro::Task<UpdateOutcome> HostUpdateBackend::requestUpdate(Progress) {
    co_await updater_.checkForUpdates();
    co_return UpdateOutcome(UpdateDeferred{});
}

QCoro::Task<TrackSwitchOutcome> HostUpdateBackend::selectTrack(UpdateTrack track) {
    if (!availableTracks().contains(track)) co_return TrackSwitchOutcome(TrackSwitchNotPublished{track});
    const std::optional<QString> refusal = co_await updater_.setTrack(track);
    if (refusal)
        co_return TrackSwitchOutcome(
            TrackSwitchUnsupported{UpdateProblem{UpdateIssue::saveChoiceFailed, *refusal, std::nullopt}});
    currentTrack_ = track;
    co_return TrackSwitchOutcome(TrackSwitchApplied{});
}

QCoro::Task<std::unique_ptr<UpdateBackend>> createUpdateBackend(ChannelEnd& end) {
    MacOSUpdater updater(end);
    const std::optional<UpdateTrack> track = co_await updater.probeTrack();
    if (!track) co_return std::unique_ptr<UpdateBackend>();
    co_return std::unique_ptr<UpdateBackend>(std::make_unique<HostUpdateBackend>(end, *track));
}

}  // namespace tavro
