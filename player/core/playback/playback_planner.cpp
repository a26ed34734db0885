/*
 * Chooses how a file is delivered and at which rung a transcode starts, using nothing but the
 * arguments, with no state kept between calls. planPlayback answers a fixed choice at once, then
 * tries direct play, then a copy, and otherwise returns a transcode. Remembered failures and
 * stalls count only for the auto choice, where they rule out direct play and copy alike. After a
 * failure fallbackPlan takes over, and it shares startingRung with the planner so that both leave
 * the same bitrate headroom.
 */
#include "player/core/playback/playback_planner.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// A remux counts as direct play too, so it yields a DirectPlayPlan.
bool isDirectStrategy(const QString& strategy) {
    return strategy == QLatin1String("DIRECT_PLAY") || strategy == QLatin1String("REMUX");
}

// Only the server's first choice counts: "$unknown" followed by "DIRECT_PLAY" is not direct.
bool leadsWithDirect(const std::vector<CandidateStrategy>& candidates) {
    return !candidates.empty() && isDirectStrategy(candidates.front().strategy);
}

// An HLS copy the server lists after its first choice; a copy listed first
// is never taken as one.
bool hasNonLeadingCopy(const std::vector<CandidateStrategy>& candidates) {
    // A leading copy ends the search, even if another copy follows further down.
    if (candidates.empty() || candidates.front().strategy == QLatin1String("HLS_COPY")) return false;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[i].strategy == QLatin1String("HLS_COPY")) return true;
    }
    return false;
}

// Asks for 30 % headroom over the rung's bitrate: a rung of 4000 needs 5200 kbit/s.
bool fits(const QualityRung& rung, double kbps) {
    return !rung.maxBitrate || static_cast<double>(*rung.maxBitrate) * 1.3 <= kbps;
}

}  // namespace

std::optional<int> kbpsFromBitsPerSecond(std::optional<qint64> bitsPerSecond) {
    // Tiny positive rates still give a value: 499 bit/s becomes 0, not none.
    if (!bitsPerSecond || *bitsPerSecond <= 0) return std::nullopt;
    return static_cast<int>(std::lround(static_cast<double>(*bitsPerSecond) / 1000.0));
}

bool offersTranscode(const std::vector<CandidateStrategy>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const CandidateStrategy& c) { return c.strategy == QLatin1String("TRANSCODE"); });
}

QualityChoice QualityChoice::fromRung(const QualityRung& rung) {
    // Auto is tested before the height, so a rung without a height cap becomes Original only if it
    // is not Auto.
    if (rung.isAuto()) return autoChoice();
    if (!rung.maxHeight) return original();
    return fixed(rung);
}

QString QualityChoice::toString() const {
    return QStringLiteral("QualityChoice(") + (rung ? rung->label : toName(kind)) + u')';
}

FileShape FileShape::fromCandidates(const std::vector<CandidateStrategy>& candidates, std::optional<int> height) {
    QString label = QStringLiteral("unknown");
    // A missing codec and an empty one both keep the label "unknown"; later candidates are not
    // consulted.
    if (!candidates.empty() && candidates.front().videoCodec && !candidates.front().videoCodec->isEmpty())
        label = *candidates.front().videoCodec;
    return {label, bucketHeight(height)};
}

int FileShape::bucketHeight(std::optional<int> height) {
    if (!height || *height <= 0) return 0;
    // The buckets must stay in ascending order, since the first one that is high enough wins: 721
    // gives 1080.
    for (int bucket : {480, 720, 1080, 2160}) {
        if (bucket >= *height) return bucket;
    }
    return 2160;
}

std::optional<FailureKey> FailureKey::fromStorageKey(const QString& key) {
    const qsizetype bar = key.lastIndexOf(u'|');
    // Covers both a missing bar (-1) and a bar at the very start, which would leave an empty
    // label.
    if (bar < 1) return std::nullopt;
    bool ok = false;
    const int bucket = key.mid(bar + 1).toInt(&ok);
    if (!ok) return std::nullopt;
    return FailureKey{key.left(bar), bucket};
}

QString StallRecord::toString() const {
    return QStringLiteral("StallRecord(%1kbps at %2)").arg(ceilingKbps).arg(at.toString(Qt::ISODateWithMs));
}

// Candidates, file facts and memory carry over, so a new choice can be planned against the same
// situation.
PlanInputs PlanInputs::copyWith(QualityChoice newChoice) const {
    PlanInputs copy = *this;
    copy.choice = std::move(newChoice);
    copy.isWeb = false;
    copy.isTypeSupported = PlanInputs{}.isTypeSupported;
    return copy;
}

PlaybackPlan planPlayback(const PlanInputs& inputs) {
    const QualityChoice& choice = inputs.choice;
    if (choice.kind == QualityChoiceKind::fixed)
        return HlsPlan{PlanReason::fixedRungRequested, HlsStrategy::transcode,
                       choice.rung.value_or(QualityRung::original()), false};

    const bool isAuto = choice.isAuto();
    // The lookup uses the bucketed height, so a failure at 1080 lines also blocks a 900-line file
    // with the same codec label.
    const bool knownFailure = isAuto && inputs.knownFailures.contains(FailureKey::fromShape(inputs.shape()));
    // Needs both a stall and a known bitrate. For 6000 kbit/s the demand is 7800: a ceiling of
    // 5000 caps it, one of exactly 7800 does not.
    const bool stallCap = isAuto && inputs.recentStall && inputs.bitrateKbps &&
                          static_cast<double>(*inputs.bitrateKbps) * 1.3 >
                              static_cast<double>(inputs.recentStall->ceilingKbps);
    const bool direct = leadsWithDirect(inputs.candidates);
    const bool copy = hasNonLeadingCopy(inputs.candidates);

    if (direct && !knownFailure && !stallCap) return DirectPlayPlan{PlanReason::directPlayAccepted};
    if (copy && !knownFailure && !stallCap)
        return HlsPlan{PlanReason::copyAccepted, HlsStrategy::copy, QualityRung::original(), false};

    // Only a stall lowers the starting rung; a known failure alone starts at Original. stallCap
    // implies that recentStall is set, so it can be read here unchecked.
    const QualityRung rung = isAuto && stallCap
                                 ? startingRung(deriveAdaptiveLadder(inputs.videoHeight),
                                                static_cast<double>(inputs.recentStall->ceilingKbps))
                                 : QualityRung::original();
    // The default stands only if direct play or a copy was on offer and the shape is not known to
    // fail, which leaves the stall as the cause.
    PlanReason reason = PlanReason::recentStallOnPath;
    if (!direct && !copy)
        reason = PlanReason::noDirectPlayCandidate;
    else if (knownFailure)
        reason = PlanReason::shapeKnownToFail;
    return HlsPlan{reason, HlsStrategy::transcode, rung, isAuto};
}

// Relies on the ladder running from the highest rung to the lowest.
QualityRung startingRung(const std::vector<QualityRung>& ladder, std::optional<double> kbps) {
    if (ladder.empty()) return QualityRung::original();
    if (!kbps) return ladder.front();
    for (const auto& rung : ladder) {
        if (fits(rung, *kbps)) return rung;
    }
    return ladder.back();
}

HlsPlan fallbackPlan(const QualityChoice& choice, std::optional<int> videoHeight, std::optional<int> kbps) {
    if (choice.kind == QualityChoiceKind::original)
        return HlsPlan{PlanReason::fallbackFromFailure, HlsStrategy::transcode, QualityRung::original(), false};
    const auto ladder = deriveAdaptiveLadder(videoHeight);
    QualityRung rung = QualityRung::original();
    if (!ladder.empty()) {
        // Without a measured rate a ladder of four or more rungs starts one below its top, a
        // shorter one at the top.
        if (!kbps)
            rung = ladder.size() < 4 ? ladder[0] : ladder[1];
        else
            rung = startingRung(ladder, static_cast<double>(*kbps));
    }
    // A fixed choice ends up here as well, so its rung is given up and the stream becomes
    // adaptive.
    return HlsPlan{PlanReason::fallbackFromFailure, HlsStrategy::transcode, rung, true};
}

std::optional<int> stallCeilingKbps(std::optional<double> fileKbps, std::optional<int> measuredKbps) {
    std::optional<int> fromFile;
    // Infinite and NaN rates are left out because lround has no defined result for them.
    if (fileKbps && std::isfinite(*fileKbps)) fromFile = static_cast<int>(std::lround(*fileKbps * 0.9));
    const std::optional<int> measured = measuredKbps && *measuredKbps >= 1 ? measuredKbps : std::nullopt;
    if (fromFile && measured) return std::min(*fromFile, *measured);
    return fromFile ? fromFile : measured;
}

}  // namespace tavro
