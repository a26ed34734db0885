#pragma once

// What this device can play, as sent to servers.
#include "player/domain/json_fields.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tavro {

// A codec-level restriction of a profile, naming the kind of stream it
// restricts ("audio" or "video"). Nothing in the player makes one yet.
struct CodecProfile {
    QString kind;
    friend bool operator==(const CodecProfile&, const CodecProfile&) = default;
};

struct DeviceProfile {
    QStringList containers;
    QStringList videoCodecs;
    QStringList audioCodecs;
    QStringList hdrFormats;
    // Always empty; not part of the JSON form.
    QList<CodecProfile> codecProfiles;

    DeviceProfile copyWith(QStringList newHdrFormats) const {
        return DeviceProfile{containers, videoCodecs, audioCodecs, std::move(newHdrFormats), {}};
    }

    // {"containers", "videoCodecs", "audioCodecs", "hdrFormats"}.
    Json toJson() const;
    // The compact JSON, UTF-8, base64url without "=".
    QString toHeaderValue() const;

    friend bool operator==(const DeviceProfile&, const DeviceProfile&) = default;
};

struct TranscodeCodecs {
    QStringList video;
    QStringList audio;

    friend bool operator==(const TranscodeCodecs&, const TranscodeCodecs&) = default;
};

// The codecs a server may transcode into for this device: the profile's codecs
// that this player accepts from a server, in the profile's order, with
// defaults without a profile and fallbacks when none is left.
TranscodeCodecs transcodeCodecs(const std::optional<DeviceProfile>& profile);

}  // namespace tavro
