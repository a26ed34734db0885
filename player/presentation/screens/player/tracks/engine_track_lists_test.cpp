// The engine's tracks as offered: pseudo tracks left out, languages and
// default flags filled in, subtitle ids prefixed.
#include "player/presentation/screens/player/tracks/engine_track_lists.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Sets just the fields that the cases below vary. Passing std::nullopt leaves the language unset,
// which is not the same input as an empty string.
EngineAudioTrack audio(QString id, std::optional<QString> language, bool isDefault = false) {
    EngineAudioTrack track;
    track.id = std::move(id);
    track.language = std::move(language);
    track.isDefault = isDefault;
    return track;
}

// Results are compared by position, so the order is checked along with the language and the
// default flag. In the first case four tracks go in and two come out; track 2 is already the
// default, so track 1 must stay unmarked.
TEST(AudioTrackDetection, OffersTheEnginesRealTracks) {
    struct Case {
        const char* name;
        QList<EngineAudioTrack> engine;
        std::vector<std::pair<QString, bool>> expected;  // language, default
    };
    const Case cases[] = {
        {"pseudo tracks skipped, missing language is und",
         {EngineAudioTrack::autoTrack(), EngineAudioTrack::noTrack(), audio("1", QStringLiteral("eng")),
          audio("2", std::nullopt, true)},
         {{"eng", false}, {"und", true}}},
        {"without any default the first becomes it",
         {audio("1", QStringLiteral("spa")), audio("2", QStringLiteral("eng"))},
         {{"spa", true}, {"eng", false}}},
        {"only pseudo tracks", {EngineAudioTrack::autoTrack(), EngineAudioTrack::noTrack()}, {}},
    };
    for (const auto& c : cases) {
        // Names the running case in a failure message, since the same assertions serve the whole
        // table.
        SCOPED_TRACE(c.name);
        const auto detection = detectAudioTracks(c.engine);
        // A wrong size must end the test here, or the loop could index past the end of the
        // detected tracks.
        ASSERT_EQ(detection.tracks.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(detection.tracks[i].language, c.expected[i].first);
            EXPECT_EQ(detection.tracks[i].isDefault, c.expected[i].second);
            // An offered id has to lead back to an engine track.
            EXPECT_TRUE(detection.engineTracks.contains(detection.tracks[i].id));
        }
    }
}

TEST(NativeSubtitleTracks, PrefixesTheEnginesIdsAndKeepsAddedTracks) {
    EngineSubtitleTrack listed;
    listed.id = QStringLiteral("3");
    listed.title = QStringLiteral("Commentary");
    EngineSubtitleTrack added = EngineSubtitleTrack::fromText(QStringLiteral("1\n"), std::nullopt, QStringLiteral("fr"));
    added.id = QStringLiteral("no");  // an added track is never the pseudo track, whatever its id
    const auto native =
        nativeSubtitleTracks({EngineSubtitleTrack::autoTrack(), EngineSubtitleTrack::noTrack(), listed, added});
    // Four tracks go in and the two pseudo tracks drop out. The listed "3" and the added "no"
    // remain, in that order, which the indices below rely on.
    ASSERT_EQ(native.tracks.size(), 2u);
    EXPECT_EQ(native.tracks[0].trackId, QStringLiteral("eng_3"));
    EXPECT_EQ(native.tracks[0].language, QStringLiteral("und"));
    EXPECT_EQ(native.tracks[0].format, QStringLiteral("srt"));
    EXPECT_TRUE(native.tracks[0].embedded && native.tracks[0].deliverable);
    EXPECT_EQ(native.tracks[1].trackId, QStringLiteral("eng_no"));
    EXPECT_EQ(native.tracks[1].language, QStringLiteral("fr"));
    // The map is keyed by the prefixed id, not by the engine's plain "3".
    EXPECT_EQ(native.engineTracks.value(QStringLiteral("eng_3")), listed);
}

}  // namespace
}  // namespace tavro
