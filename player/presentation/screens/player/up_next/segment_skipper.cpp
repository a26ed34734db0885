/*
 * Answers which segment a position lies in and seeks past segments the settings skip by
 * themselves. The screen fills fileSegments and the settings, then feeds positions to
 * maybeAutoSkip, which does nothing until preferencesLoaded has been called. The tracker remembers
 * what was taken, and resetIfMediaChanged replaces it for a new file, so it has to run before the
 * new segments are written.
 */
#include "player/presentation/screens/player/up_next/segment_skipper.h"

#include "player/domain/duration_text.h"

#include <QDebug>

namespace tavro {

std::optional<MediaSegment> SegmentSkipper::segmentAt(std::chrono::microseconds position) const {
    const MediaSegment* best = nullptr;
    for (const auto& segment : fileSegments) {
        if (!segment.containsPosition(position)) continue;
        if (!best || segment.startMs > best->startMs) best = &segment;
    }
    if (!best) return std::nullopt;
    return *best;
}

void SegmentSkipper::maybeAutoSkip(std::chrono::microseconds realPosition,
                                   const std::function<void(std::chrono::milliseconds)>& seek) {
    if (!preferencesReady_ || fileSegments.empty()) return;
    // Only segments whose setting is on reach the tracker, so one passed while its setting was off
    // can still be skipped after the setting is turned on.
    std::vector<MediaSegment> considered;
    for (const auto& segment : fileSegments) {
        const bool skips = segment.type == SegmentType::commercial
                               ? autoSkipCommercials
                               : (segment.type == SegmentType::intro || segment.type == SegmentType::credits) &&
                                     autoSkipIntroCredits;
        if (skips) considered.push_back(segment);
    }
    const auto segment = skipTracker_.takeAutoSkip(considered, realPosition);
    if (!segment) return;
    qInfo().noquote() << QStringLiteral("[PlayerScreen] Auto-skipping to ") +
                             durationText(std::chrono::milliseconds(segment->endMs));
    if (seek) seek(segment->end());
}

bool SegmentSkipper::resetIfMediaChanged(const QString& mediaKey) {
    // The key starts unset, so the first call resets even when it is given an empty string.
    if (mediaKey_ == mediaKey) return false;
    mediaKey_ = mediaKey;
    fileSegments.clear();
    skipTracker_ = SegmentSkipTracker();
    return true;
}

}  // namespace tavro
