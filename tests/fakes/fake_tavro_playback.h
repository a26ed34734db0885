#pragma once

// What the fake own server answers when its library is played: the
// streaming candidates of a film, an episode or a file (direct play of the
// item's file first, then a transcode, with the media's metadata), the
// segments, the now-playing details, the subtitle and audio preferences and
// the subtitle delays of the library's items, and the preference changes.
// The server serves the one media file for every file of the library.
#include "tests/fakes/fake_tavro_library.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavro::test {

// The file every title of the library plays, and what the candidates say of it.
struct FakeTavroMedia {
    QString path;
    double seconds = 0;  // its length
    int width = 0;       // 0: not reported
    int height = 0;
    qint64 bitsPerSecond = 0;
};

// The data of a playback operation, or none for other operations. Without
// media, StreamingCandidates is not answered (a test scripts it).
std::optional<nlohmann::ordered_json> fakeTavroPlaybackAnswer(FakeTavroLibrary& library,
                                                              const std::optional<FakeTavroMedia>& media,
                                                              const QString& operation,
                                                              const nlohmann::ordered_json& variables);

// Gives every film and episode of the library the media's length: running
// times, the durations of their progress, and positions that fit in it.
void fitLibraryToMedia(FakeTavroLibrary& library, double seconds);

}  // namespace tavro::test
