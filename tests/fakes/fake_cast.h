#pragma once

// A cast stack for tests: a manager that records the casts it starts and the
// seeks it is asked for (or fails them), a device picker that answers what
// the test chose, and overrides that install them with both receiver
// families on.
#include "player/core/cast/cast_session.h"

#include <QCoro/QCoroTask>

#include <exception>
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
    // The next start fails with this.
    std::exception_ptr failStart;

    QCoro::Task<void> startCast(CastDevice device, CastLaunchRequest request) override {
        if (auto failure = std::exchange(failStart, nullptr)) std::rethrow_exception(failure);
        started.push_back({device, request});
        co_return;
    }
    QCoro::Task<void> seek(std::chrono::microseconds position) override {
        seeks.push_back(position);
        co_return;
    }
};

struct FakeCastStack {
    std::shared_ptr<RecordingCastManager> manager = std::make_shared<RecordingCastManager>();
    // What the device picker answers.
    std::optional<CastDevice> pick;
    int pickerOpened = 0;

    std::vector<Override> overrides() {
        const std::shared_ptr<CastSessionManager> castManager = manager;
        return {
            castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true}),
            castSessionManagerProvider.overrideWithValue(castManager),
            castDevicePickerProvider.overrideWithValue(CastDevicePicker([this](QObject*) {
                ++pickerOpened;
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
