#pragma once

// What this device plays: detected once per process from the engine's
// decoder list and kept in the process-wide holder, whose profile the own
// server receives with every request and from which the other servers'
// profiles are built.
#include "player/core/playback/video_output.h"
#include "player/core/player/engine/mpv_player.h"
#include "player/core/queries/fetch_log.h"
#include "player/domain/device_profile.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// "VideoOutputPath.texture" / "VideoOutputPath.surface".
QString toString(VideoOutputPath path);

// The profile used whenever detection cannot produce one; its video and
// audio lists are also the codec names the engine's decoders are matched
// against.
const DeviceProfile& staticDeviceProfile();
// The HDR formats claimed for an output path (no path: the texture's).
QStringList hdrClaimsFor(std::optional<VideoOutputPath> path);

// The process-wide holder. UI thread only.
class DeviceProfileHolder : public QObject {
    Q_OBJECT
public:
    static DeviceProfileHolder& instance();
    DeviceProfileHolder() = default;

    const std::optional<DeviceProfile>& profile() const { return profile_; }
    // Stores the profile; the first profile ever set also completes `settled`.
    void setProfile(DeviceProfile profile);

    // The profile at once when there is one; else waits at most 5 s for the
    // first one and answers what the holder has then (maybe none). Never
    // fails.
    QCoro::Task<std::optional<DeviceProfile>> settled(TimerFactory& timers = TimerFactory::system());

    // A path reported before any profile existed, applied by the detection.
    std::optional<VideoOutputPath> pendingOutputPath;

Q_SIGNALS:
    void profileChanged();

private:
    std::optional<DeviceProfile> profile_;
    Completer first_;
};

// The engine's decoder list (JSON text of maps with "codec") as lower-case
// codec names, first occurrences only, in order; anything unreadable gives
// an empty list.
QStringList parseDecoderList(const QString& text);

// The profile built from the decoders of a decoder list whose codec names are
// known; none when it names no known video or no known audio codec.
std::optional<DeviceProfile> profileFromDecoderList(const QString& text);

// Reads "decoder-list" of an engine instance made by `players` with the
// default configuration, and builds the profile from the decoders whose
// codec names are known. Never fails: any problem gives the static profile.
QCoro::Task<DeviceProfile> probeEngineProfile(PlayerFactory players);

// The engine's decoder list read outside this process; none when it could
// not be read.
using DecoderListSource = std::function<QCoro::Task<std::optional<QString>>()>;

// The decoder probe program installed beside the executable
// (tavro-decoder-probe): it loads the engine in a process of its own, so that
// the engine's libraries, some of which can never be unloaded, never enter
// this one.
QString installedDecoderProbe();
// Runs `program` with `arguments` and answers what it printed when it exits
// with 0 within `limit`; none when it is missing, fails or is stopped for
// taking longer.
QCoro::Task<std::optional<QString>> runDecoderProbe(QString program, QStringList arguments = {},
                                                    std::chrono::milliseconds limit = std::chrono::seconds(20));

// The profile from the list `outside` reads; only when it reads none (or an
// unusable one), from an engine instance in this process (probeEngineProfile).
QCoro::Task<DeviceProfile> probeDeviceProfile(DecoderListSource outside, PlayerFactory players);

using OutputPathResolver = std::function<QCoro::Task<std::optional<VideoOutputPath>>()>;

// The HDR claims of the path the resolver yields (texture claims when it
// yields none or fails).
QCoro::Task<QStringList> nativeProfileHdrFormats(OutputPathResolver resolveSurfaceOutputPath);
// The decoder probe with the HDR claims of the resolved path; the decoders
// come from `outside` when it reads a list (probeDeviceProfile), else from an
// engine instance made by `players`.
QCoro::Task<DeviceProfile> detectDeviceProfile(OutputPathResolver resolveSurfaceOutputPath, PlayerFactory players,
                                               DecoderListSource outside = {});

// Installs a freshly detected profile: a pending path replaces its claims;
// the fetch log is cleared when the holder had no profile before, so that
// answers fetched without the profile are fetched again.
QCoro::Task<void> applyDetectedProfile(DeviceProfileHolder& holder, DeviceProfile profile,
                                       std::shared_ptr<FetchLog> fetchLog);
// Brings the claims in line with a path that became known; before any
// profile exists the path waits as the pending path (the last call wins).
QCoro::Task<void> syncSurfaceProfileHdrFormats(DeviceProfileHolder& holder, VideoOutputPath path,
                                               std::shared_ptr<FetchLog> fetchLog);

}  // namespace tavro
