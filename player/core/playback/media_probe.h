#pragma once

// What a media file holds, learned by opening it in a hidden engine
// instance: the container, duration, overall bit rate and streams. The file
// library stores `ProbeResult::toMap()` and reads it back with `fromMap`.
#include "player/core/player/engine/mpv_player.h"
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/domain/media_track.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/json/json.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

struct ProbeResult {
    // The first name of the engine's "file-format" list.
    std::optional<QString> container;
    std::optional<double> durationSeconds;
    // Overall bits per second.
    std::optional<qint64> bitrate;
    // Video, audio and subtitle streams in the engine's track order.
    std::vector<MediaStream> streams;

    // The height class of the default video stream ("2160p", "1080p", ...),
    // letterboxed wide pictures counted by their width.
    std::optional<QString> resolution() const;
    // The codec of the default video stream.
    std::optional<QString> videoCodec() const;

    // {"container", "durationSeconds", "bitrate", "streams"}; each stream a
    // map of its 26 fields in their order, absent values as null.
    Json toMap() const;
    // Lenient: numbers may come as text, unknown stream types read as video,
    // a "streams" that is not a list as no streams.
    static ProbeResult fromMap(const Json& map);

    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

class MediaProbe {
public:
    virtual ~MediaProbe() = default;
    // Never fails: none when the file cannot be read as media.
    virtual QCoro::Task<std::optional<ProbeResult>> probe(PlayableFile file) = 0;
};

// Whether a decoded engine track list holds a video, audio or subtitle track.
bool hasRealTracks(const Json& trackList);

// Turns the engine's reports into a result. `trackList` is the decoded
// "track-list"; `videoParams` the decoded "video-params" map (or null).
ProbeResult mapMpvProbe(std::optional<double> durationSeconds, std::optional<QString> fileFormat,
                        std::optional<qint64> fileSize, const Json& trackList, const Json& videoParams);

// The bit depth a pixel format name implies: 10 or 12 for the names ending in
// those depths, else 8.
int bitDepthOfPixelFormat(const QString& pixelFormat);

// Opens each file in a hidden, paused and muted engine instance (no video,
// audio or subtitle output, nothing decoded but the first video frame) and
// reads what the engine reports, within 15 s. The instance is kept warm for
// the next probe until `keepWarm` passes without one; a probe that fails or
// runs out of time takes its instance down, and one that starts while
// another runs gets an instance of its own.
class MpvMediaProbe final : public MediaProbe {
public:
    static constexpr std::chrono::milliseconds defaultKeepWarm{30000};

    explicit MpvMediaProbe(PlayerFactory players = enginePlayerFactory(), Clock& clock = Clock::system(),
                           TimerFactory& timers = TimerFactory::system(),
                           std::chrono::milliseconds keepWarm = defaultKeepWarm);
    ~MpvMediaProbe() override;

    QCoro::Task<std::optional<ProbeResult>> probe(PlayableFile file) override;

    // Whether an instance waits for the next probe.
    bool isWarm() const;

private:
    struct Warm;
    PlayerFactory players_;
    Clock& clock_;
    TimerFactory& timers_;
    std::chrono::milliseconds keepWarm_;
    std::shared_ptr<Warm> warm_;
};

// Runs probes one after another, each bounded at 20 s; a probe that fails or
// stalls yields none and never holds up the next.
class SerializedMediaProbe final : public MediaProbe {
public:
    explicit SerializedMediaProbe(std::shared_ptr<MediaProbe> inner, TimerFactory& timers = TimerFactory::system());
    ~SerializedMediaProbe() override;

    QCoro::Task<std::optional<ProbeResult>> probe(PlayableFile file) override;

private:
    struct Queue;
    std::shared_ptr<MediaProbe> inner_;
    TimerFactory& timers_;
    std::shared_ptr<Queue> queue_;
};

std::shared_ptr<MediaProbe> createPlatformMediaProbe(PlayerFactory players = enginePlayerFactory());

// The process's probe: serialised, over the engine.
extern const Provider<std::shared_ptr<MediaProbe>> mediaProbeProvider;

}  // namespace tavro
