/*
 * Reads skippable segments from JSON and decides when one is due for an automatic skip. The data
 * narrows on its way: forFile finds the file entry, listFromJson turns its object elements into
 * segments, and only usable ones are returned. Malformed input yields defaults or an empty list,
 * not an error. The tracker then matches those segments against the playback position and
 * remembers the ones it has handed out by their key.
 */
#include "player/domain/media_segment.h"

#include <cmath>

namespace tavro {

namespace {

qint64 truncatedMs(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<qint64>();
    const double v = it->get<double>();
    return std::isfinite(v) ? static_cast<qint64>(std::trunc(v)) : 0;
}

}  // namespace

SegmentType segmentTypeFromName(const std::optional<QString>& name) {
    if (!name) return SegmentType::unknown;
    for (const auto type : {SegmentType::intro, SegmentType::credits, SegmentType::commercial}) {
        const QString lower = toName(type);
        // Only all-lower or all-upper text matches, so "Commercial" stays unknown.
        if (*name == lower || *name == lower.toUpper()) return type;
    }
    return SegmentType::unknown;
}

QString MediaSegment::key() const {
    return toName(type) + u':' + QString::number(startMs) + u':' + QString::number(endMs);
}

bool MediaSegment::containsPosition(std::chrono::microseconds position) const {
    // Whole milliseconds keep the end exclusive: 89,999,999 µs becomes 89999 and is inside an end
    // of 90000, while 90,000,000 µs is not.
    const qint64 ms = position.count() / 1000;
    return ms >= startMs && ms < endMs;
}

MediaSegment MediaSegment::fromJson(const Json& map) {
    MediaSegment s;
    std::optional<QString> type;
    if (const auto it = map.find("type"); it != map.end() && it->is_string()) {
        type = json::text(it->get_ref<const std::string&>());
    }
    s.type = segmentTypeFromName(type);
    s.startMs = truncatedMs(map, "startMs");
    s.endMs = truncatedMs(map, "endMs");
    return s;
}

std::vector<MediaSegment> MediaSegment::listFromJson(const Json& value) {
    std::vector<MediaSegment> out;
    if (!value.is_array()) return out;
    for (const Json& element : value) {
        if (element.is_object()) out.push_back(fromJson(element));
    }
    return out;
}

std::vector<MediaSegment> MediaSegment::forFile(const Json& data, const QString& fileId, const QString& rootKey) {
    if (!data.is_object()) return {};
    const auto root = data.find(json::utf8(rootKey));
    if (root == data.end() || !root->is_object()) return {};
    const auto files = root->find("files");
    if (files == root->end() || !files->is_array()) return {};
    const std::string wanted = json::utf8(fileId);
    for (const Json& file : *files) {
        if (!file.is_object()) continue;
        const auto id = file.find("id");
        // The first entry with the wanted id decides the answer, even when it has no segments;
        // later duplicates are not looked at.
        if (id == file.end() || !id->is_string() || id->get_ref<const std::string&>() != wanted) continue;
        std::vector<MediaSegment> out;
        const auto segments = file.find("segments");
        if (segments == file.end()) return out;
        for (const auto& s : listFromJson(*segments)) {
            if (s.isUsable()) out.push_back(s);
        }
        return out;
    }
    return {};
}

std::optional<MediaSegment> SegmentSkipTracker::takeAutoSkip(const std::vector<MediaSegment>& segments,
                                                             std::chrono::microseconds position) {
    for (const auto& s : segments) {
        if (!s.isUsable() || !s.containsPosition(position) || wasSkipped(s)) continue;
        // Marked before it is returned, so the next call at the same position passes over it. The
        // mark is the key, so segments of equal type and bounds share it.
        markSkipped(s);
        return s;
    }
    return std::nullopt;
}

}  // namespace tavro
