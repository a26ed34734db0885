#pragma once

#include "player/core/playback/playback_plan.h"
#include "player/domain/quality_rung.h"

#include <QString>

#include <optional>
#include <variant>

namespace tavro {

// Who maps HDR tones to the output.
enum class HdrTonemapper { edr, hdrOutput, player, playerLibplacebo, server };

// The HDR state of the current playback.
struct StatsHdr {
    // The source's HDR format as the statistics context gives it.
    QString hdrLabel;
    std::optional<HdrTonemapper> tonemapper;
    // "PQ" or "HLG": the transfer sent to the output.
    std::optional<QString> transferLabel;
    // The display's current extended-range headroom.
    std::optional<double> headroom;
    // A display peak in nits, for an HDR output.
    std::optional<double> peak;
    // Dolby Vision shaping applies.
    bool dolbyVision = false;
    friend bool operator==(const StatsHdr&, const StatsHdr&) = default;
};

enum class StatsWhyKind {
    containerNotDirect,
    copyRejectedByMime,
    serverReencoding,
    switchedEarlier,
    recentStall,
    macSurfaceFallback,
    noHdrColorManagement,
};

struct StatsWhyPlain {
    StatsWhyKind kind;
};
struct StatsWhyCapped {
    QualityRung rung;
};
struct StatsWhyStalled {
    int minutesAgo = 1;
};
struct StatsWhyRemembered {
    QString codec;
};
struct StatsWhyFallback {
    FailureReason reason;
};

// Why playback runs the way it does.
using StatsWhy =
    std::variant<StatsWhyPlain, StatsWhyCapped, StatsWhyStalled, StatsWhyRemembered, StatsWhyFallback>;

// The statistics time code: "m:ss" below an hour, else "h:mm:ss".
inline QString statsTimecode(qint64 microseconds)
{
    const qint64 total = microseconds / 1'000'000;
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h == 0)
        return QString::number(total / 60) + u':' + two(s);
    return QString::number(h) + u':' + two(m) + u':' + two(s);
}

}  // namespace tavro
