/*
 * Turns the plan, the engine's tracks and the display state into the labels and facts of a
 * playback statistics view. buildStatsContext is the entry point: it works out the mode, picks at
 * most one reason for that mode, then fills in the labels through the helpers above it. A helper
 * returns nothing when its essential inputs are unknown, so the view can leave that entry out. The
 * functions keep no state, and the current time is passed in with the inputs.
 */
#include "player/presentation/screens/player/stats/stats_context.h"

#include "player/domain/media_track.h"

#include <cmath>

namespace tavro {

namespace {

// Finds a codec only when a remembered failure matches both its name and the height bucket of the
// video. The same codec failing at another bucket does not count.
std::optional<QString> rememberedFailureCodec(const QSet<FailureKey>& known, std::optional<int> height,
                                              const std::optional<QString>& codec) {
    if (!codec) return std::nullopt;
    const int bucket = FileShape::bucketHeight(height);
    for (const auto& key : known)
        if (key.label == *codec && key.heightBucket == bucket) return key.label;
    return std::nullopt;
}

// fallbackCounts may be true only when in.fallback is set, because it is dereferenced without
// another check. After that, a local file or a missing plan needs no explanation.
std::optional<StatsWhy> whyOf(const StatsContextInputs& in, PlaybackMode mode, bool fallbackCounts) {
    if (fallbackCounts) return StatsWhyFallback{in.fallback->reason};
    if (mode == PlaybackMode::localFile || !in.plan) return std::nullopt;
    // Works for any kind of plan, as each alternative of the variant has a reason member.
    const PlanReason reason = std::visit([](const auto& p) { return p.reason; }, *in.plan);
    switch (reason) {
    case PlanReason::directPlayAccepted: return std::nullopt;
    case PlanReason::copyAccepted: return StatsWhyPlain{StatsWhyKind::containerNotDirect};
    case PlanReason::copyRejectedByMime: return StatsWhyPlain{StatsWhyKind::copyRejectedByMime};
    case PlanReason::shapeKnownToFail: {
        // The plan says that this shape failed before, but the codec can be named only if a
        // remembered failure still matches. Otherwise the general re-encoding reason is given.
        const auto codec = rememberedFailureCodec(in.knownFailures, in.videoHeight, in.sourceCodec);
        if (!codec) return StatsWhyPlain{StatsWhyKind::serverReencoding};
        return StatsWhyRemembered{*codec};
    }
    case PlanReason::recentStallOnPath: return recentStallWhy(in.recentStall, in.now);
    case PlanReason::fixedRungRequested: return StatsWhyCapped{in.chosenRung};
    case PlanReason::noDirectPlayCandidate:
    case PlanReason::noCopyCandidate:
    case PlanReason::webNeverDirectPlays: return StatsWhyPlain{StatsWhyKind::serverReencoding};
    // Reached only when the plan came from a failure but no fallback record exists to give the
    // details.
    case PlanReason::fallbackFromFailure: return StatsWhyPlain{StatsWhyKind::switchedEarlier};
    }
    return std::nullopt;
}

// Rounds to tenths of a kilohertz and drops a zero tenth: 44100 gives 441 and so 44.1 kHz, 48000
// gives 480 and so 48 kHz. Halves round up, so 22050 becomes 22.1 kHz.
QString sampleRateText(int hz) {
    const int tenths = int(std::lround(hz / 100.0));
    if (tenths % 10 == 0) return QString::number(tenths / 10) + QStringLiteral(" kHz");
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + QStringLiteral(" kHz");
}

}  // namespace

// Counts whole minutes but never fewer than one: 150 seconds give 2, while 30 seconds give 0 and
// are raised to 1. A stall time later than now also gives 1.
StatsWhy recentStallWhy(const std::optional<StallRecord>& stall, const QDateTime& now) {
    if (!stall) return StatsWhyPlain{StatsWhyKind::recentStall};
    const qint64 minutes = stall->at.secsTo(now) / 60;
    return StatsWhyStalled{int(std::max<qint64>(1, minutes))};
}

// The effective rung appears only when the choice was automatic; a fixed choice is shown by its
// own label.
QString statsQualityLabel(const QualityRung& chosen, const std::optional<QualityRung>& effective) {
    if (!chosen.isAuto()) return chosen.label;
    if (effective) return QStringLiteral("Auto -> ") + effective->label;
    return QStringLiteral("Auto");
}

// Height and codec are both required, the other parts are optional. 1080, h264 and mkv without a
// bitrate give "1080p h264 - mkv".
std::optional<QString> statsSourceLabel(std::optional<int> height, const std::optional<QString>& codec,
                                        std::optional<int> kbps, const std::optional<QString>& container) {
    if (!height || !codec) return std::nullopt;
    QStringList parts{QString::number(*height) + QStringLiteral("p ") + *codec};
    if (kbps) parts << formatBitrate(*kbps);
    if (container) parts << *container;
    return parts.join(QStringLiteral(" - "));
}

// Rates within 0.001 of a whole number are shown without decimals, so 25.0004 becomes 25. Others
// get three, so 29.97 becomes 29.970.
QString statsFps(double fps) {
    const double whole = std::round(fps);
    if (std::abs(fps - whole) < 0.001) return QString::number(qint64(whole));
    return QString::number(fps, 'f', 3);
}

std::optional<QString> statsVideoLabel(const std::optional<EngineVideoTrack>& track) {
    if (!track) return std::nullopt;
    QStringList parts;
    if (track->width && track->height) parts << QStringLiteral("%1x%2").arg(*track->width).arg(*track->height);
    if (track->codec && !track->codec->isEmpty()) parts << *track->codec;
    // A frame rate alone is not worth a label, so this check comes before the rate is added.
    if (parts.isEmpty()) return std::nullopt;
    QString label = parts.join(u' ');
    if (track->fps) label += QStringLiteral(" - ") + statsFps(*track->fps) + QStringLiteral(" fps");
    return label;
}

// Codec and channel layout form one part joined by a space, and the rest is set off by dashes, as
// in "aac stereo - 48 kHz - eng". The language code und stands for undetermined and is left out.
std::optional<QString> statsAudioLabel(const std::optional<EngineAudioTrack>& track) {
    if (!track) return std::nullopt;
    QStringList first;
    if (track->codec && !track->codec->isEmpty()) first << *track->codec;
    if (track->channelLayout && !track->channelLayout->isEmpty()) first << *track->channelLayout;
    QStringList further;
    if (track->sampleRate && *track->sampleRate > 0) further << sampleRateText(*track->sampleRate);
    if (track->language && !track->language->isEmpty() && *track->language != QStringLiteral("und"))
        further << *track->language;
    if (first.isEmpty() && further.isEmpty()) return std::nullopt;
    QStringList all;
    if (!first.isEmpty()) all << first.join(u' ');
    all << further;
    return all.join(QStringLiteral(" - "));
}

// Unknown until both values have been reported. After that, a blank value or "no" means software
// decoding.
std::optional<bool> statsHardwareDecode(const std::optional<QString>& decoder,
                                        const std::optional<QString>& hardwareDecoder) {
    if (!decoder || !hardwareDecoder) return std::nullopt;
    const QString in = hardwareDecoder->trimmed();
    return !in.isEmpty() && in != QStringLiteral("no");
}

// Looks at the first candidate only and cuts off MIME parameters, so "video/mp4; codecs=avc1"
// still gives mp4. A type not listed here gives nothing instead of a guess.
std::optional<QString> sourceContainerOf(const PlanInputs& inputs) {
    if (inputs.candidates.empty()) return std::nullopt;
    const QString mime = inputs.candidates.front().mimeType.section(u';', 0, 0).trimmed();
    if (mime == QStringLiteral("video/mp4")) return QStringLiteral("mp4");
    if (mime == QStringLiteral("video/x-matroska")) return QStringLiteral("mkv");
    if (mime == QStringLiteral("video/webm")) return QStringLiteral("webm");
    if (mime == QStringLiteral("video/mp2t")) return QStringLiteral("ts");
    if (mime == QStringLiteral("video/x-msvideo")) return QStringLiteral("avi");
    return std::nullopt;
}

// Takes the first candidate that names a codec, which need not be the one the container was read
// from.
std::optional<QString> sourceCodecOf(const PlanInputs& inputs) {
    for (const auto& candidate : inputs.candidates)
        if (candidate.videoCodec) return candidate.videoCodec;
    return std::nullopt;
}

// Without a definite transfer there is no colour to report, and "auto" counts as not definite.
// Primaries are optional and are just left unset in that case.
std::optional<ColorParams> appliedOutputColorOf(const std::optional<QString>& primaries,
                                                const std::optional<QString>& transfer,
                                                std::optional<double> peak) {
    if (!transfer || *transfer == QStringLiteral("auto")) return std::nullopt;
    ColorParams params;
    if (primaries && *primaries != QStringLiteral("auto")) params.primaries = primaries;
    params.gamma = transfer;
    params.maxLuma = peak;
    return params;
}

StatsContext buildStatsContext(const StatsContextInputs& in) {
    StatsContext context;
    const PlaybackMode mode = playbackModeOf(in.plan, in.playingLocalFile);
    context.mode = mode;
    const bool planFromFailure =
        in.plan && std::visit([](const auto& p) { return p.reason == PlanReason::fallbackFromFailure; }, *in.plan);
    // Both conditions matter: a fallback record left from earlier must not explain a plan that was
    // made for another reason.
    const bool fallbackCounts = planFromFailure && in.fallback.has_value();
    // The surface fallback outranks the plan's own reason, but not a counted playback fallback.
    if (!fallbackCounts && in.surfaceFellBack) {
        context.why = StatsWhyPlain{StatsWhyKind::macSurfaceFallback};
    } else {
        context.why = whyOf(in, mode, fallbackCounts);
        // Missing colour management is mentioned only for HDR video and only when nothing else
        // explains the playback.
        if (!context.why && in.hdrFormat && in.surfaceIneligibility == HdrIneligibleReason::noColorManagement)
            context.why = StatsWhyPlain{StatsWhyKind::noHdrColorManagement};
    }
    context.qualityLabel = statsQualityLabel(in.chosenRung, in.effectiveRung);
    context.quality = StatsQuality{in.chosenRung, in.effectiveRung};
    if (fallbackCounts) context.fallbackDetail = in.fallback->detail;
    if (mode != PlaybackMode::localFile)
        context.sourceLabel = statsSourceLabel(in.videoHeight, in.sourceCodec, in.bitrateKbps, in.sourceContainer);
    context.videoLabel = statsVideoLabel(in.videoTrack);
    if (in.videoTrack) context.decoder = in.videoTrack->decoder;
    context.hardwareDecode = statsHardwareDecode(context.decoder, in.hardwareDecoder);
    context.audioLabel = statsAudioLabel(in.audioTrack);
    if (in.hdrFormat) {
        StatsHdr hdr;
        hdr.hdrLabel = *in.hdrFormat;
        if (in.dolbyVisionProfile) hdr.hdrLabel += u' ' + QString::number(*in.dolbyVisionProfile);
        if (mode == PlaybackMode::transcode) {
            // An unset profile also differs from 5, so HDR without Dolby Vision is credited to the
            // server as well. For profile 5 the tone mapper stays unset.
            if (in.dolbyVisionProfile != 5) hdr.tonemapper = HdrTonemapper::server;
        } else {
            hdr.tonemapper = HdrTonemapper::player;
        }
        context.hdr = hdr;
    }
    // A local file uses no link and has no server source, so both labels stay empty for it.
    if (mode != PlaybackMode::localFile) context.linkLabel = in.linkLabel;
    context.linkHealthy = in.linkHealthy;
    context.duration = in.duration;
    context.displayHeadroom = in.displayHeadroom;
    context.displayPotentialHeadroom = in.displayPotentialHeadroom;
    context.appliedOutputColor = in.appliedOutputColor;
    context.outputTransfer = in.outputTransfer;
    return context;
}

}  // namespace tavro
