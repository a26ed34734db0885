/*
 * Tests the track list functions together with the preference and intent rules from
 * subtitle_selection.h. Most cases draw on the shared kServer tracks, and tests that involve the
 * engine pair them with tracks built by engine(), whose ids carry the engine prefix. Where both
 * sides meet, an index map links an engine id to the number that is the server track's id. Cases
 * refer to kServer by position as well as by id, so reordering its entries changes what they test.
 */
#include "player/presentation/screens/player/tracks/subtitle_selection.h"
#include "player/presentation/screens/player/tracks/subtitle_tracks.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// The flags run embedded, deliverable, forced, hearing impaired; the calls below pass them as bare
// true and false, so their order matters.
SubtitleTrack server(QString id, QString language, QString format, bool embedded, bool deliverable,
                     bool forced = false, bool hi = false, std::optional<QString> title = {}) {
    SubtitleTrack t;
    t.trackId = id;
    t.language = language;
    t.format = format;
    t.embedded = embedded;
    t.deliverable = deliverable;
    t.forced = forced;
    t.hearingImpaired = hi;
    t.title = title;
    return t;
}

// The default language "und" is compatible with any other language, so a test that cares about
// language has to pass one.
SubtitleTrack engine(QString engineId, std::optional<QString> language = QStringLiteral("und")) {
    SubtitleTrack t;
    t.trackId = kEngineSubtitlePrefix + engineId;
    t.language = language;
    t.format = QStringLiteral("srt");
    t.embedded = t.deliverable = true;
    return t;
}

QStringList ids(const std::vector<SubtitleTrack>& tracks) {
    QStringList out;
    for (const auto& t : tracks) out << t.trackId;
    return out;
}

// A file with two embedded text streams (3 and 4), one embedded bitmap
// stream (5), a bitmap with a name for an id, an undeliverable text track
// and one external file.
const std::vector<SubtitleTrack> kServer = {
    server("3", "eng", "subrip", true, true),        server("4", "spa", "subrip", true, true),
    server("5", "eng", "hdmv_pgs_subtitle", true, false), server("pgs-x", "fra", "pgs", true, false),
    server("6", "deu", "ass", true, false),          server("ext1", "eng", "srt", false, true),
};

TEST(SubtitleTrackList, DirectPlayShowsTheEngineTracksThenExternalFiles) {
    const std::vector<SubtitleTrack> engineTracks = {engine("1"), engine("2", QStringLiteral("spa"))};
    // Nothing was added by the screen, so both engine tracks pass through unchanged; "ext1" then
    // follows as the one server track that is not embedded.
    const auto presented = presentSubAddedAsServerTracks({}, engineTracks, kServer);
    EXPECT_EQ(ids(resolveSubtitleTracks(true, presented, kServer)), (QStringList{"eng_1", "eng_2", "ext1"}));
    // An empty presented list leads to the server's tracks even in direct play. "5" and "pgs-x"
    // are bitmaps, which are not allowed there, and "6" is not deliverable.
    EXPECT_EQ(ids(resolveSubtitleTracks(true, {}, kServer)), (QStringList{"3", "4", "ext1"}))
        << "before the engine lists anything: deliverable text, no bitmaps";
    // Sidecars are allowed outside direct play, so "5" joins the list by its numeric id while
    // "pgs-x" stays out.
    EXPECT_EQ(ids(resolveSubtitleTracks(false, presented, kServer)), (QStringList{"3", "4", "5", "ext1"}))
        << "HLS: deliverable text and numeric bitmap streams";
}

TEST(SubtitleTrackList, AnAddedTrackStandsAsItsServerTrack) {
    // eng_1 and eng_2 have no record and are shown as they are; eng_3 turns into server track "4",
    // and eng_4 disappears because its server track is external.
    const std::vector<SubtitleTrack> engineTracks = {engine("1"), engine("2"), engine("3"), engine("4")};
    const std::vector<SubAddedTrack> added = {{"eng_3", QStringLiteral("4")},     // embedded server stream
                                              {"eng_4", QStringLiteral("ext1")},  // external: dropped
                                              {"eng_9", QStringLiteral("3")}};    // no longer listed
    // Three records go in, but eng_9 is not among the engine's tracks, which leaves two.
    EXPECT_EQ(subAddedMpvTracks(added, engineTracks).size(), 2u);
    EXPECT_EQ(ids(presentSubAddedAsServerTracks(added, engineTracks, kServer)), (QStringList{"eng_1", "eng_2", "4"}));
    // Both records lead to server track "4", so eng_4 finds it already placed and adds nothing.
    const std::vector<SubAddedTrack> twice = {{"eng_3", QStringLiteral("4")}, {"eng_4", QStringLiteral("4")}};
    EXPECT_EQ(ids(presentSubAddedAsServerTracks(twice, engineTracks, kServer)), (QStringList{"eng_1", "eng_2", "4"}))
        << "a server track is placed once";
    EXPECT_TRUE(presentSubAddedAsServerTracks({{"eng_3", QStringLiteral("4")}}, {engine("3")}, kServer).empty())
        << "only added tracks: the engine has none of its own";
}

TEST(SubtitleTrackList, IdsAndSelections) {
    EXPECT_EQ(mpvIdOfSubtitleTrack(QStringLiteral("eng_12")), QStringLiteral("12"));
    EXPECT_FALSE(mpvIdOfSubtitleTrack(QStringLiteral("12")));
    EXPECT_EQ(decimalIntegerOf(QStringLiteral("-3")), -3);
    EXPECT_FALSE(decimalIntegerOf(QStringLiteral("3a")));
    // The leading space must be refused, although Qt's own number parsing would skip it.
    EXPECT_FALSE(decimalIntegerOf(QStringLiteral(" 3")));
    EXPECT_FALSE(decimalIntegerOf(QStringLiteral("")));
    // The current target is kServer[0]: picking it again starts nothing, while picking kServer[1]
    // does.
    const SubtitleSelectionTarget a = TargetTrack{kServer[0]};
    EXPECT_FALSE(shouldStartSubtitleSelection(true, a, TargetTrack{kServer[0]}));
    EXPECT_TRUE(shouldStartSubtitleSelection(true, a, TargetTrack{kServer[1]}));
    EXPECT_FALSE(shouldStartSubtitleSelection(true, SubtitleSelectionTarget(TargetOff{}), TargetOff{}));
    // Having no target yet differs from having chosen off, so the first pick of off still starts.
    EXPECT_TRUE(shouldStartSubtitleSelection(true, std::nullopt, TargetOff{}));
    // An unmounted screen refuses even a pick that would otherwise start.
    EXPECT_FALSE(shouldStartSubtitleSelection(false, std::nullopt, TargetOff{}));
}

TEST(SubtitlePreferenceRules, BuildingAndFindingTheStoredPreference) {
    // The mode is matched without regard to case: "off", "Track" and "TRACK" are understood here,
    // while "AUTO" gives no preference.
    EXPECT_EQ(subtitlePreferenceFrom({}, {}, {}, QStringLiteral("off"), {}), SubtitlePreference(PreferOff{}));
    // The language keeps its leading space in the stored preference, and the flag that was not
    // given becomes false.
    EXPECT_EQ(subtitlePreferenceFrom(true, {}, QStringLiteral(" en"), QStringLiteral("Track"), QStringLiteral("SDH")),
              SubtitlePreference(PreferTrack{" en", true, false, QStringLiteral("SDH")}));
    // A language of spaces only counts as missing, so no track preference can be built from it.
    EXPECT_FALSE(subtitlePreferenceFrom({}, {}, QStringLiteral("  "), QStringLiteral("TRACK"), {}));
    EXPECT_FALSE(subtitlePreferenceFrom({}, {}, QStringLiteral("en"), QStringLiteral("AUTO"), {}));

    // The list mixes in entries a reader must survive: a bare number, a file without a preference,
    // a repeated id and a preference that is a string instead of an object.
    const Json data = parseJson(std::string_view(
        R"({"episode":{"files":[3,{"id":"f0"},{"id":"f1","preferredSubtitle":{"mode":"OFF"}},{"id":"f1","preferredSubtitle":{"mode":"TRACK"}},{"id":"f2","preferredSubtitle":"x"}]}})"));
    // The id f1 occurs twice, with OFF and then TRACK; the first entry decides.
    EXPECT_EQ(preferredSubtitleJsonForFile(data, QStringLiteral("f1"), QStringLiteral("episode")),
              parseJson(std::string_view(R"({"mode":"OFF"})")));
    EXPECT_FALSE(preferredSubtitleJsonForFile(data, QStringLiteral("f0"), QStringLiteral("episode")));
    EXPECT_FALSE(preferredSubtitleJsonForFile(data, QStringLiteral("f2"), QStringLiteral("episode")));
    // The last argument selects the top-level object to search, and this data holds only
    // "episode".
    EXPECT_FALSE(preferredSubtitleJsonForFile(data, QStringLiteral("f1"), QStringLiteral("movie")));
}

TEST(SubtitlePreferenceRules, MatchScoresFlagsTitleAndNotForced) {
    // Tracks a, b and c share a language, with b spelling it "en", and differ in what the scoring
    // looks at: a is forced, b is for the hearing impaired, c has neither flag but a title.
    const std::vector<SubtitleTrack> tracks = {
        server("a", "eng", "srt", false, true, true, false),
        server("b", "en", "srt", false, true, false, true),
        server("c", "eng", "srt", false, true, false, false, QStringLiteral("Full")),
        server("d", "und", "srt", false, true),
        server("e", "spa", "srt", false, true),
    };
    // "en" also matches tracks marked "eng". With no flag asked for, the track that has neither
    // flag wins, although it is listed third.
    EXPECT_EQ(matchSubtitlePreference(PreferTrack{"en"}, tracks)->trackId, QStringLiteral("c"));
    EXPECT_EQ(matchSubtitlePreference(PreferTrack{"eng", true}, tracks)->trackId, QStringLiteral("a"));
    EXPECT_EQ(matchSubtitlePreference(PreferTrack{"eng", false, true}, tracks)->trackId, QStringLiteral("b"));
    // Track d is itself marked "und", so this shows that equal text is not enough when the
    // language is undetermined.
    EXPECT_FALSE(matchSubtitlePreference(PreferTrack{"und"}, tracks)) << "und never matches";
    EXPECT_FALSE(matchSubtitlePreference(PreferTrack{"fra"}, tracks));
}

TEST(SubtitlePreferenceRules, TargetsPreferTheServerMatchOrItsEngineTwin) {
    // Engine track 1 is server stream 3 and engine track 2 is server stream 4.
    const SubtitleStreamIndices indices = {{"1", 3}, {"2", 4}};
    const std::vector<SubtitleTrack> direct = {engine("1", QStringLiteral("eng")), engine("2", QStringLiteral("spa")),
                                               kServer[5]};
    // The best server match for "spa" is stream 4. The direct list does not hold that track, but
    // the indices tie it to engine track 2, so eng_2 is the target.
    EXPECT_EQ(preferenceTarget(PreferTrack{"spa"}, kServer, indices, direct)->trackId, QStringLiteral("eng_2"));
    EXPECT_EQ(preferenceTarget(PreferTrack{"spa"}, kServer, {}, direct)->trackId, QStringLiteral("eng_2"))
        << "without indices the selectable list's own best";
    // The list outside direct play holds the server tracks themselves, so no twin is needed, and
    // "3" is chosen over "ext1", which has the same language.
    EXPECT_EQ(preferenceTarget(PreferTrack{"eng"}, kServer, indices, selectableTracks(kServer, true))->trackId,
              QStringLiteral("3"));
    // Off can be restored on any stream; a missing preference and one without a matching track
    // both end in the same notice.
    EXPECT_EQ(carriedPreferenceRestore(PreferOff{}, kServer, indices, direct), SubtitleRestore(RestoreOff{}));
    EXPECT_EQ(carriedPreferenceRestore(std::nullopt, kServer, indices, direct),
              SubtitleRestore(RestoreUnavailable{SubtitleNotice::notCarried}));
    EXPECT_EQ(carriedPreferenceRestore(PreferTrack{"fra"}, kServer, indices, direct),
              SubtitleRestore(RestoreUnavailable{SubtitleNotice::notCarried}));
}

TEST(SubtitlePreferenceRules, WaitingForTheEngineAndLanguages) {
    const auto embeddedServer = kServer[0];
    // This is the one combination that waits. Each call after it changes a single argument, which
    // shows that every condition is needed.
    EXPECT_TRUE(preferenceWaitsForMpv(false, false, true, embeddedServer));
    EXPECT_FALSE(preferenceWaitsForMpv(true, false, true, embeddedServer)) << "backstop fired";
    EXPECT_FALSE(preferenceWaitsForMpv(false, true, true, embeddedServer)) << "engine lists its tracks";
    EXPECT_FALSE(preferenceWaitsForMpv(false, false, false, embeddedServer)) << "HLS";
    EXPECT_FALSE(preferenceWaitsForMpv(false, false, true, kServer[5])) << "external file";
    EXPECT_FALSE(preferenceWaitsForMpv(false, false, true, engine("1"))) << "engine track";
    // Case and surrounding spaces are ignored, and an undetermined or missing language is
    // compatible with any other.
    EXPECT_TRUE(subtitleLanguagesCompatible(QStringLiteral(" ENG "), QStringLiteral("eng")));
    EXPECT_TRUE(subtitleLanguagesCompatible(QStringLiteral("und"), QStringLiteral("spa")));
    EXPECT_TRUE(subtitleLanguagesCompatible(std::nullopt, QStringLiteral("spa")));
    EXPECT_FALSE(subtitleLanguagesCompatible(QStringLiteral("eng"), QStringLiteral("spa")));
}

TEST(SubtitleIntents, CapturedBeforeASwitch) {
    struct Case {
        const char* name;
        std::optional<SubtitleTrack> track;
        std::optional<int> index;
        bool userChose;
        bool preferenceApplied;
        std::optional<SubtitleIntent> expected;
    };
    // For an engine track the index names its server stream: index 4 leads to kServer[1], whose id
    // is "4" and language "spa". A "fra" track at that index contradicts the stream, and index 9
    // matches no server id, so both are unmappable.
    const std::vector<Case> cases = {
        {"preference applied, not a user pick", kServer[0], {}, false, true, IntentPreference{}},
        {"user chose off", {}, {}, true, true, IntentOff{}},
        {"nothing chosen, nothing shown", {}, {}, false, false, std::nullopt},
        {"a server track", kServer[1], {}, true, false, IntentTrack{kServer[1]}},
        {"engine track mapped to its stream", engine("2", QStringLiteral("spa")), 4, true, false, IntentTrack{kServer[1]}},
        {"engine track whose language differs", engine("2", QStringLiteral("fra")), 4, true, false, IntentUnmappable{}},
        {"engine track without an index", engine("2"), {}, true, false, IntentUnmappable{}},
        {"engine track of a stream the server lacks", engine("7"), 9, true, false, IntentUnmappable{}},
    };
    // The checks do not stop at a failure, so the row's name in the message tells which case
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ(subtitleIntentBeforeSwitch(c.track, c.index, kServer, c.userChose, c.preferenceApplied), c.expected)
            << c.name;
}

TEST(SubtitleIntents, RestoredOnTheNewStream) {
    const SubtitleStreamIndices indices = {{"1", 3}, {"2", 4}};
    // This list holds 3, 4, 5 and ext1, so an intent for server track "4" finds the same id in it.
    const std::vector<SubtitleTrack> hls = selectableTracks(kServer, true);
    const std::vector<SubtitleTrack> direct = {engine("1", QStringLiteral("eng")), engine("2", QStringLiteral("spa")),
                                               kServer[5]};
    // Without an "eng_" track in the list, a bitmap intent gets the notice imageOnlyAtOriginal;
    // when engine tracks are there but none stands for the bitmap, the notice is notCarried.
    const std::vector<SubtitleTrack> directNoEngine = {kServer[5]};
    struct Case {
        const char* name;
        SubtitleIntent intent;
        std::vector<SubtitleTrack> selectable;
        SubtitleRestore expected;
    };
    const std::vector<Case> cases = {
        {"off", IntentOff{}, hls, RestoreOff{}},
        {"preference", IntentPreference{}, hls, RestoreUnavailable{SubtitleNotice::notCarried}},
        {"unmappable", IntentUnmappable{}, hls, RestoreUnavailable{SubtitleNotice::notCarried}},
        {"same id", IntentTrack{kServer[1]}, hls, RestoreTrack{kServer[1]}},
        {"the engine twin in direct play", IntentTrack{kServer[1]}, direct, RestoreTrack{engine("2")}},
        {"an external file missing", IntentTrack{server("ext9", "eng", "srt", false, true)}, hls,
         RestoreUnavailable{SubtitleNotice::notCarried}},
        {"a bitmap without engine tracks", IntentTrack{kServer[2]}, directNoEngine,
         RestoreUnavailable{SubtitleNotice::imageOnlyAtOriginal}},
        {"a bitmap the engine lacks", IntentTrack{kServer[2]}, direct, RestoreUnavailable{SubtitleNotice::notCarried}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveSubtitleIntent(c.intent, indices, c.selectable), c.expected) << c.name;

    // A restore is consumed once what is shown agrees with it: the same track, or no track for
    // off. An unavailable restore is not consumed even when nothing is shown.
    EXPECT_TRUE(subtitleRestoreConsumed(RestoreTrack{kServer[1]}, kServer[1]));
    EXPECT_FALSE(subtitleRestoreConsumed(RestoreTrack{kServer[1]}, kServer[0]));
    EXPECT_TRUE(subtitleRestoreConsumed(RestoreOff{}, std::nullopt));
    EXPECT_FALSE(subtitleRestoreConsumed(RestoreOff{}, kServer[0]));
    EXPECT_FALSE(subtitleRestoreConsumed(RestoreUnavailable{}, std::nullopt));
}

}  // namespace
}  // namespace tavro
