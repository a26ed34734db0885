#pragma once

// The subtitle choice a source remembers for one file: off, or a track
// described by its language, flags and title.
#include <QString>

#include <optional>
#include <variant>

namespace tavro {

struct PreferOff {
    friend bool operator==(const PreferOff&, const PreferOff&) = default;
};

struct PreferTrack {
    QString language;  // never blank
    bool forced = false;
    bool hearingImpaired = false;
    std::optional<QString> trackTitle;
    friend bool operator==(const PreferTrack&, const PreferTrack&) = default;
};

using SubtitlePreference = std::variant<PreferOff, PreferTrack>;

// A source's answer: an empty preference means it was asked and holds none.
// No answer at all (none) means asking failed or the source keeps none.
struct FetchedSubtitlePreference {
    std::optional<SubtitlePreference> preference;
    friend bool operator==(const FetchedSubtitlePreference&, const FetchedSubtitlePreference&) = default;
};

// The answer of a write of a per-file subtitle setting.
enum class WriteOutcome { done, failed, unavailable };

}  // namespace tavro
