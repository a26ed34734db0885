#pragma once

// The skippable segments of the file that plays: which one the position is
// in (the view offers a skip button for it), and whether the position has
// just entered one that the user's settings skip by themselves. Each
// segment is skipped by itself at most once per file, so a user who seeks
// back into an intro watches it.
#include "player/domain/media_segment.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tavro {

class SegmentSkipper {
public:
    // Written by the screen: the file's segments and the two settings.
    std::vector<MediaSegment> fileSegments;
    bool autoSkipIntroCredits = false;
    bool autoSkipCommercials = true;

    // The segment containing the position (whole milliseconds, start
    // included, end excluded); the latest start wins, the first listed among
    // equal starts.
    std::optional<MediaSegment> segmentAt(std::chrono::microseconds position) const;
    // Seeks to the end of the first segment, of a type the settings skip,
    // that the position has entered and that was not skipped yet. Nothing
    // before the settings were read.
    void maybeAutoSkip(std::chrono::microseconds realPosition,
                       const std::function<void(std::chrono::milliseconds)>& seek);
    // False for the same media key; otherwise forgets the segments and what
    // was skipped, keeps the key and answers true.
    bool resetIfMediaChanged(const QString& mediaKey);
    bool preferencesLoaded() {
        preferencesReady_ = true;
        return true;
    }
    bool preferencesReady() const { return preferencesReady_; }
    const std::optional<QString>& mediaKey() const { return mediaKey_; }

private:
    SegmentSkipTracker skipTracker_;
    std::optional<QString> mediaKey_;
    bool preferencesReady_ = false;
};

}  // namespace tavro
