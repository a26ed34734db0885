#pragma once

// Probing a playable file for its container, duration, bit rate and streams.
// The playback engine supplies the real prober through mediaProbeProvider;
// where there is none, files are simply not probed.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/domain/media_track.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

struct ProbeResult {
    std::optional<QString> container;
    std::optional<double> durationSeconds;
    std::optional<qint64> bitrate;
    std::vector<MediaStream> streams;

    // The label of the default video stream's height ("1080p"), if any.
    std::optional<QString> resolution() const;
    std::optional<QString> videoCodec() const;

    // {"container", "durationSeconds", "bitrate", "streams": [stream maps]}.
    Json toMap() const;
    // Missing or mistyped values read as none; a "streams" that is not a list
    // as no streams.
    static ProbeResult fromMap(const Json& map);

    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

class MediaProbe {
public:
    virtual ~MediaProbe() = default;
    // None when the file cannot be read as media.
    virtual QCoro::Task<std::optional<ProbeResult>> probe(PlayableFile playable) = 0;
};

inline const Provider<std::shared_ptr<MediaProbe>> mediaProbeProvider{
    "mediaProbeProvider", [](Ref) { return std::shared_ptr<MediaProbe>(); }};

}  // namespace tavro
