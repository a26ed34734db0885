/*
 * Talks to the host's updater over a method channel and presents it as an update backend. Requests
 * go out through MacOSUpdater, which logs failures and turns answers into plain values; calls from
 * the host come back through a handler into state that the backend shares with it. That state
 * holds the latest finding, a count of host calls and the listener. The factory probes the host
 * first and builds a backend only when an updater answers.
 */
#include "player/core/update/host_update_backend.h"

#include "player/core/platform/host_channels.h"

#include <QDebug>
#include <QUrl>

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

// The host's call to App; the copies keep nothing of the handler.
QCoro::Task<MethodResult> heard(MacOSUpdater::AvailableUpdates sink, MethodCall call) {
    // Another method name is answered as not implemented and never reaches the sink.
    if (call.method != QLatin1String("availableUpdate")) co_return MethodNotImplemented{};
    // Arguments without a usable version reach the sink as none, and the host still gets a
    // success.
    sink(MacOSUpdater::availableUpdateFrom(call.arguments));
    co_return MethodSuccess{};
}

// Falls back to stable twice: when the call did not succeed, and when its value names no known
// track.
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
    // Tested before succeeded(), so a host without an updater is not logged. Other failures are
    // logged and still give stable.
    if (isMissingHost(result)) co_return std::nullopt;
    succeeded(result, method);
    co_return trackOf(result);
}

std::optional<AvailableUpdate> MacOSUpdater::availableUpdateFrom(const ChannelValue& value) {
    const ChannelValue* version = value.value(QStringLiteral("version"));
    const std::optional<QString> text = version ? version->toString() : std::nullopt;
    // A version of " 1.4.0 " is kept as "1.4.0"; one made only of spaces counts as no update.
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    AvailableUpdate update{text->trimmed(), {}, {}, false};
    if (const ChannelValue* url = value.value(QStringLiteral("url"))) {
        // Strict mode rejects a malformed address instead of repairing it. A url that is not text
        // becomes an empty, invalid one. Either way only the page is lost and the version is still
        // reported.
        const QUrl page(url->toString().value_or(QString()), QUrl::StrictMode);
        if (page.isValid() && !page.host().isEmpty() &&
            (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http"))) {
            // One page tells of the release and its notes.
            update.releasePage = update.releaseNotes = page.toString();
        }
    }
    return update;
}

QCoro::Task<std::optional<AvailableUpdate>> MacOSUpdater::availableUpdate() {
    const QString method = QStringLiteral("getAvailableUpdate");
    const MethodResult result = co_await channel_.invokeMethod(method);
    // A host that cannot tell (an older host) is not a failure.
    if (std::holds_alternative<MethodNotImplemented>(result)) co_return std::nullopt;
    if (!succeeded(result, method)) co_return std::nullopt;
    // The get cannot throw here, since succeeded() is true only for a MethodSuccess.
    co_return availableUpdateFrom(std::get<MethodSuccess>(result).value);
}

void MacOSUpdater::onAvailableUpdate(AvailableUpdates sink) {
    // An empty function has to clear the handler; wrapped in the lambda below, it would throw when
    // the host called.
    if (!sink) {
        channel_.setMethodCallHandler({});
        return;
    }
    channel_.setMethodCallHandler([sink = std::move(sink)](MethodCall call) { return heard(sink, std::move(call)); });
}

QCoro::Task<std::optional<QString>> MacOSUpdater::setTrack(UpdateTrack track) {
    const QString method = QStringLiteral("setTrack");
    ChannelValue argument(wireName(track));
    const MethodResult result = co_await channel_.invokeMethod(method, argument);
    // None means the host accepted the track; a text is the reason it did not.
    if (succeeded(result, method)) co_return std::nullopt;
    if (const auto* error = std::get_if<MethodError>(&result))
        co_return error->message.isEmpty() ? error->code : error->message;
    co_return hostCallError(result, channelName, method);
}

HostUpdateBackend::HostUpdateBackend(ChannelEnd& end, UpdateTrack initialTrack)
    : updater_(end), currentTrack_(initialTrack) {
    // Registered at construction, so a host call that comes before start() is already kept. The
    // weak pointer means the handler does not prolong the state's life, and a call that finds it
    // gone does nothing.
    updater_.onAvailableUpdate([shared = std::weak_ptr<Availabilities>(availabilities_)](
                                   std::optional<AvailableUpdate> update) {
        const auto state = shared.lock();
        if (!state) return;
        // Counted even when the update is none, so that a host call reporting nothing also
        // outranks an answer still on its way.
        ++state->heard;
        state->latest = update;
        if (state->sink) state->sink(std::move(update));
    });
}

HostUpdateBackend::~HostUpdateBackend() { updater_.onAvailableUpdate({}); }

QCoro::Task<void> HostUpdateBackend::start() {
    const auto state = availabilities_;
    currentTrack_ = co_await updater_.currentTrack();
    // Taken just before the question is sent. If it reads 2 and a host call raises the count to 3
    // during the wait, the answer is dropped.
    const int heard = state->heard;
    std::optional<AvailableUpdate> found = co_await updater_.availableUpdate();
    // A call from the host while the question was on its way is newer.
    if (state->heard != heard || !found) co_return;
    state->latest = found;
    if (state->sink) state->sink(std::move(found));
}

void HostUpdateBackend::onAvailability(Availability sink) {
    availabilities_->sink = std::move(sink);
    // A new listener hears the stored finding at once; with nothing stored it is not called.
    if (availabilities_->sink && availabilities_->latest) availabilities_->sink(availabilities_->latest);
}

QCoro::Task<void> HostUpdateBackend::dispose() {
    availabilities_->sink = {};
    updater_.onAvailableUpdate({});
    co_return;
}

QCoro::Task<UpdateOutcome> HostUpdateBackend::requestUpdate(Progress) {
    co_await updater_.checkForUpdates();
    // Deferred whatever the host answered, because checkForUpdates() only logs a failure. The
    // progress callback is never called.
    co_return UpdateOutcome(UpdateDeferred{});
}

QCoro::Task<TrackSwitchOutcome> HostUpdateBackend::selectTrack(UpdateTrack track) {
    if (!availableTracks().contains(track)) co_return TrackSwitchOutcome(TrackSwitchNotPublished{track});
    const std::optional<QString> refusal = co_await updater_.setTrack(track);
    if (refusal)
        co_return TrackSwitchOutcome(
            TrackSwitchUnsupported{UpdateProblem{UpdateIssue::saveChoiceFailed, *refusal, std::nullopt}});
    // Changed only after the host took the track, so a refusal leaves the earlier one in place.
    currentTrack_ = track;
    co_return TrackSwitchOutcome(TrackSwitchApplied{});
}

QCoro::Task<std::unique_ptr<UpdateBackend>> createUpdateBackend(ChannelEnd& end) {
    // Used only for the probe; the backend opens its own channel on the same end.
    MacOSUpdater updater(end);
    const std::optional<UpdateTrack> track = co_await updater.probeTrack();
    if (!track) co_return std::unique_ptr<UpdateBackend>();
    co_return std::unique_ptr<UpdateBackend>(std::make_unique<HostUpdateBackend>(end, *track));
}

}  // namespace tavro
