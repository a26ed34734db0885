#pragma once

// A cast stack for tests: a manager that records the casts it starts and the
// seeks it is asked for (or fails them), a device picker that answers what
// the test chose, and overrides that install them with both receiver
// families on; a receiver backend that records what it is asked and fails
// loads as scripted.
#include "player/core/cast/cast_models.h"
#include "player/core/cast/cast_session.h"
#include "player/foundation/async/completer.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::test {

class RecordingCastManager : public CastSessionManager {
public:
    struct Started {
        CastDevice device;
        CastLaunchRequest request;
    };
    std::vector<Started> started;
    std::vector<std::chrono::microseconds> seeks;
    std::vector<CastDevice> connects;
    int plays = 0, pauses = 0, stops = 0, detaches = 0;
    // The next start fails with this.
    std::exception_ptr failStart;
    // The next connect fails with this.
    std::exception_ptr failConnect;
    // The next pause fails with this.
    std::exception_ptr failPause;
    // The next seek fails with this.
    std::exception_ptr failSeek;

    // Runs before a start fails (where the real manager ends the cast the
    // start was to replace).
    std::function<void()> onFailedStart;

    QCoro::Task<void> startCast(CastDevice device, CastLaunchRequest request) override {
        if (auto failure = std::exchange(failStart, nullptr)) {
            if (onFailedStart) onFailedStart();
            std::rethrow_exception(failure);
        }
        started.push_back({device, request});
        co_return;
    }
    QCoro::Task<void> seek(std::chrono::microseconds position) override {
        if (auto failure = std::exchange(failSeek, nullptr)) std::rethrow_exception(failure);
        seeks.push_back(position);
        co_return;
    }
    QCoro::Task<void> play() override {
        ++plays;
        co_return;
    }
    QCoro::Task<void> pause() override {
        if (auto failure = std::exchange(failPause, nullptr)) std::rethrow_exception(failure);
        ++pauses;
        co_return;
    }
    QCoro::Task<void> connectTo(CastDevice device) override {
        if (auto failure = std::exchange(failConnect, nullptr)) std::rethrow_exception(failure);
        connects.push_back(device);
        co_return;
    }
    QCoro::Task<void> stopCast() override {
        ++stops;
        co_return;
    }
    QCoro::Task<void> detach() override {
        ++detaches;
        co_return;
    }
    // What a pull answers; `onPull` runs first (where the real manager ends
    // the session).
    std::optional<PulledSession> pulled;
    std::function<void()> onPull;
    QCoro::Task<std::optional<PulledSession>> pullToLocal() override {
        if (onPull) onPull();
        co_return pulled;
    }
};

// A receiver family in process. Loads fail in the order of `loadFailures`
// (none: that load succeeds); a load waits for `loadGate` while one is set.
class FakeCastBackend final : public CastBackend {
public:
    std::vector<QString> connects;
    std::vector<CastMediaRequest> loads;
    std::vector<std::chrono::microseconds> seeks;
    std::vector<std::optional<CastSubtitleTrack>> subtitleChoices;
    int plays = 0, pauses = 0, stops = 0, disconnects = 0, discoveryStops = 0;
    std::deque<std::optional<CastBackendException>> loadFailures;
    std::optional<Completer> loadGate;
    std::optional<CastBackendException> connectFailure;
    std::optional<QString> probeAnswer;
    std::optional<CastTargetSnapshot> lastSnapshot;
    bool syncing = false;
    std::shared_ptr<CastDiscoveryRun> run = std::make_shared<CastDiscoveryRun>();

    // The system refuses the browse while discovery starts.
    bool refuseDiscoveryOnStart = false;
    std::shared_ptr<CastDiscoveryRun> startDiscovery(CastCapabilities) override {
        if (refuseDiscoveryOnStart) Q_EMIT failed(CastFailureKind::discoveryDenied);
        return run;
    }
    void stopDiscovery() override { ++discoveryStops; }
    QCoro::Task<void> connect(CastDevice device) override {
        connects.push_back(device.id);
        if (connectFailure) throw *connectFailure;
        connected_ = device;
        co_return;
    }
    QCoro::Task<void> disconnect() override {
        ++disconnects;
        connected_.reset();
        co_return;
    }
    QCoro::Task<void> loadMedia(CastMediaRequest request) override {
        loads.push_back(request);
        if (loadGate) {
            const Completer gate = *loadGate;
            co_await gate.future();
        }
        if (!loadFailures.empty()) {
            std::optional<CastBackendException> failure = loadFailures.front();
            loadFailures.pop_front();
            if (failure) throw *failure;
        }
    }
    QCoro::Task<void> play() override {
        ++plays;
        co_return;
    }
    QCoro::Task<void> pause() override {
        ++pauses;
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        co_return;
    }
    QCoro::Task<void> seek(std::chrono::microseconds position) override {
        seeks.push_back(position);
        co_return;
    }
    QCoro::Task<void> selectSubtitle(std::optional<CastSubtitleTrack> track) override {
        subtitleChoices.push_back(track);
        co_return;
    }
    QCoro::Task<std::optional<QString>> probeReceiverContentUrl(CastDevice) override {
        co_return std::optional<QString>(probeAnswer);
    }
    std::optional<CastDevice> connectedDevice() const override { return connected_; }
    void dispose() override {}
    bool isSyncing() const override { return syncing; }
    std::optional<CastTargetSnapshot> snapshot() const override { return lastSnapshot; }

    static CastBackendException failure(CastFailureKind kind) {
        return CastBackendException(QStringLiteral("scripted failure"), kind);
    }

private:
    std::optional<CastDevice> connected_;
};

struct FakeCastStack {
    std::shared_ptr<RecordingCastManager> manager = std::make_shared<RecordingCastManager>();
    // What the device picker answers.
    std::optional<CastDevice> pick;
    int pickerOpened = 0;
    // What the picker was last opened for.
    CastPickOptions pickedFor;

    std::vector<Override> overrides() {
        const std::shared_ptr<CastSessionManager> castManager = manager;
        return {
            castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true}),
            castSessionManagerProvider.overrideWithValue(castManager),
            castDevicePickerProvider.overrideWithValue(CastDevicePicker([this](QObject*, CastPickOptions options) {
                ++pickerOpened;
                pickedFor = options;
                return answer(pick);
            })),
        };
    }
    static QCoro::Task<std::optional<CastDevice>> answer(std::optional<CastDevice> device) { co_return device; }

    static CastDevice livingRoom() {
        return CastDevice{QStringLiteral("tv-1"), QStringLiteral("Living room"), CastProtocolKind::chromecast};
    }
    static CastSession playing(const CastDevice& device, std::chrono::microseconds position,
                               CastConnectionState state = CastConnectionState::connected) {
        CastSession session;
        session.device = device;
        session.connectionState = state;
        session.playbackState = CastPlaybackState::playing;
        CastMediaInfo media;
        media.position = position;
        session.mediaInfo = media;
        return session;
    }
};

}  // namespace tavro::test
