#pragma once

// Skippable stretches of a file and the tracker that auto-skips each at most
// once per playback.
#include "player/domain/enum_names.h"
#include "player/domain/json_fields.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace tavro {

enum class SegmentType { intro, credits, commercial, unknown };
TAVRO_ENUM_NAMES(SegmentType, "intro", "credits", "commercial", "unknown");

// "INTRO"/"intro" and so on; any other text, or none, is unknown.
SegmentType segmentTypeFromName(const std::optional<QString>& name);

struct MediaSegment {
    SegmentType type = SegmentType::unknown;
    qint64 startMs = 0;
    qint64 endMs = 0;

    std::chrono::milliseconds end() const { return std::chrono::milliseconds(endMs); }
    // "<type>:<startMs>:<endMs>", for example "intro:0:90000".
    QString key() const;
    QString toString() const { return QStringLiteral("MediaSegment(") + key() + u')'; }
    // Whole milliseconds of the position at least startMs and below endMs.
    bool containsPosition(std::chrono::microseconds position) const;
    // A known type and a start below the end.
    bool isUsable() const { return type != SegmentType::unknown && startMs < endMs; }

    static MediaSegment fromJson(const Json& map);
    // One segment per object element; anything that is not a list gives none.
    static std::vector<MediaSegment> listFromJson(const Json& value);
    // The usable segments of one file of the own server's segment answer.
    static std::vector<MediaSegment> forFile(const Json& data, const QString& fileId, const QString& rootKey);

    friend bool operator==(const MediaSegment&, const MediaSegment&) = default;
};

inline size_t qHash(const MediaSegment& s, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(s.type), s.startMs, s.endMs);
}

// The keys of the segments already skipped automatically in one playback.
class SegmentSkipTracker {
public:
    // The first usable segment that contains the position and was not skipped
    // yet; it is marked skipped. None changes nothing.
    std::optional<MediaSegment> takeAutoSkip(const std::vector<MediaSegment>& segments,
                                             std::chrono::microseconds position);
    void markSkipped(const MediaSegment& segment) { m_skipped.insert(segment.key()); }
    bool wasSkipped(const MediaSegment& segment) const { return m_skipped.contains(segment.key()); }

private:
    QSet<QString> m_skipped;
};

}  // namespace tavro
