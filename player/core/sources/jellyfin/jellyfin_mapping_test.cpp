// Jellyfin answers as domain records.
#include "player/core/sources/jellyfin/jellyfin_mapping.h"
#include "player/domain/json_fields.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Passed to each mapping call here that takes a source id. The expected ItemRefs are built from
// the same value, so a mapper that dropped or replaced the caller's id would fail the equality
// checks on them.
const SourceId sid{QStringLiteral("acc:user:srv")};

Json parse(const char* text) {
    return Json::parse(text);
}

TEST(JellyfinMappingTest, KindsOfItemsAndLibraries) {
    // Two server types may share one kind: "Video" and "MusicVideo" both become video, "Folder"
    // and "CollectionFolder" both become folder. BoxSet, Playlist and Audio must give no kind, not
    // fall back to some default.
    const std::vector<std::pair<const char*, std::optional<ItemKind>>> items{
        {"Movie", ItemKind::movie},          {"Series", ItemKind::show},   {"Season", ItemKind::season},
        {"Episode", ItemKind::episode},      {"Video", ItemKind::video},   {"MusicVideo", ItemKind::video},
        {"Folder", ItemKind::folder},        {"CollectionFolder", ItemKind::folder},
        {"BoxSet", std::nullopt},            {"Playlist", std::nullopt},   {"Audio", std::nullopt},
    };
    // The type is streamed into the message because a failing row in a loop is otherwise hard to
    // tell from its neighbours.
    for (const auto& [type, kind] : items) EXPECT_EQ(jellyfinItemKind(QString::fromUtf8(type)), kind) << type;
    EXPECT_EQ(jellyfinItemKind(std::nullopt), std::nullopt);

    // Absence means something different here than for items: an item without a type has no kind,
    // while a library without a collection type is a videos library. Only named collections such
    // as music and livetv are turned away.
    const std::vector<std::pair<std::optional<QString>, std::optional<LibraryKind>>> libraries{
        {QStringLiteral("movies"), LibraryKind::movies}, {QStringLiteral("tvshows"), LibraryKind::shows},
        {std::nullopt, LibraryKind::videos},             {QStringLiteral("homevideos"), LibraryKind::videos},
        {QStringLiteral("mixed"), LibraryKind::videos},  {QStringLiteral("music"), std::nullopt},
        {QStringLiteral("livetv"), std::nullopt},
    };
    for (const auto& [type, kind] : libraries) EXPECT_EQ(jellyfinLibraryKind(type), kind);
}

TEST(JellyfinMappingTest, TicksRoundHalvesAwayFromZero) {
    // One second is 10,000,000 ticks, so 44,999,999 is 4.4999999 and gives 4, while 45,000,000 is
    // exactly 4.5 and gives 5. The negative row gives -5, which tells rounding away from zero from
    // rounding upward (-4). A floating-point number counts as a number, digits inside a text do
    // not. The last row would be 900,000,000,000 seconds, far above the int limit of
    // 2,147,483,647, and must become none instead of wrapping.
    const std::vector<std::pair<Json, std::optional<int>>> rows{
        {Json(44'999'999), 4},        {Json(45'000'000), 5},     {Json(4'999'999), 0},   {Json(-45'000'000), -5},
        {Json(72'000'000'000), 7200}, {Json(45'000'000.0), 5},   {Json("45000000"), std::nullopt},
        {Json(nullptr), std::nullopt},
        // Beyond int seconds.
        {Json(std::int64_t(9'000'000'000'000'000'000)), std::nullopt},
    };
    for (const auto& [ticks, seconds] : rows) EXPECT_EQ(jellyfinSeconds(ticks), seconds) << ticks.dump();
}

TEST(JellyfinMappingTest, InstantsAndSubtitleExtensions) {
    // Dates are read by the shared json::instantOf, not by a function of the mapping header; it is
    // checked here with the shapes of date the mapping has to accept.
    const auto instant = [](const char* text) { return json::instantOf(Json(text)); };
    EXPECT_EQ(instant("2019-05-03T00:00:00.0000000Z"),
              QDateTime(QDate(2019, 5, 3), QTime(0, 0), Qt::UTC));
    // Seven fractional digits are more than QDateTime holds: .1234567 is expected as 123 ms, the
    // rest cut off.
    EXPECT_EQ(instant("2024-01-02T10:20:30.1234567Z"), QDateTime(QDate(2024, 1, 2), QTime(10, 20, 30, 123), Qt::UTC));
    // An offset is applied, so 12:20:30 at +02:00 is 10:20:30 UTC. QDateTime equality compares the
    // moment, so this does not pin which time zone the result is kept in.
    EXPECT_EQ(instant("2024-01-02T12:20:30+02:00"), QDateTime(QDate(2024, 1, 2), QTime(10, 20, 30), Qt::UTC));
    EXPECT_EQ(instant("yesterday"), std::nullopt);
    EXPECT_EQ(json::instantOf(Json(5)), std::nullopt);

    // Codec names match whatever their case, as "WebVTT" and "ASS" show. The fallback also takes
    // in PGSSUB and a missing codec, so a result of "srt" does not prove that the stream is
    // SubRip.
    for (const auto& [codec, extension] : std::vector<std::pair<std::optional<QString>, QString>>{
             {QStringLiteral("WebVTT"), QStringLiteral("vtt")}, {QStringLiteral("vtt"), QStringLiteral("vtt")},
             {QStringLiteral("ASS"), QStringLiteral("ass")},    {QStringLiteral("ssa"), QStringLiteral("ssa")},
             {QStringLiteral("subrip"), QStringLiteral("srt")}, {QStringLiteral("PGSSUB"), QStringLiteral("srt")},
             {std::nullopt, QStringLiteral("srt")}})
        EXPECT_EQ(jellyfinSubtitleExtension(codec), extension);
}

TEST(JellyfinMappingTest, EpisodeSummary) {
    const auto s = jellyfinSummary(sid, parse(R"({
        "Id": "ep1", "Type": "Episode", "Name": "Pilot", "SeriesName": "Show",
        "ParentIndexNumber": 2, "IndexNumber": 5, "SeriesId": "sh1", "SeriesPrimaryImageTag": "stag",
        "ImageTags": {"Primary": "ptag"}, "BackdropImageTags": ["btag"],
        "RunTimeTicks": 26000000000, "PremiereDate": "2019-05-03T00:00:00.0000000Z",
        "DateCreated": "2020-01-01T00:00:00.0000000Z",
        "UserData": {"Played": false, "PlaybackPositionTicks": 45000000, "LastPlayedDate": "2021-02-03T04:05:06.7000000Z"},
        "ProviderIds": {"Tmdb": "123", "Imdb": "", "Tvdb": 7}
    })"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ref, (ItemRef{sid, ItemKind::episode, QStringLiteral("ep1")}));
    EXPECT_EQ(s->subtitle, QStringLiteral("S2 · E5"));
    EXPECT_EQ(s->showTitle, QStringLiteral("Show"));
    // An episode's poster is its show's: the path is built from SeriesId and
    // SeriesPrimaryImageTag, although the episode has a Primary image of its own.
    EXPECT_EQ(s->poster, (ArtworkRef{QStringLiteral("/Items/sh1/Images/Primary?tag=stag")}));
    // For an episode its own Primary image is preferred as the backdrop, ahead of the "btag" entry
    // in BackdropImageTags.
    EXPECT_EQ(s->backdrop, (ArtworkRef{QStringLiteral("/Items/ep1/Images/Primary?tag=ptag")}));
    EXPECT_EQ(s->durationSeconds, 2600);
    // 45,000,000 ticks are 4.5 seconds, so the resume position follows the same
    // half-away-from-zero rule as the duration.
    EXPECT_EQ(s->userState.progressSeconds, 5);
    EXPECT_EQ(s->index, 5);
    EXPECT_EQ(s->parentIndex, 2);
    EXPECT_EQ(s->airDate, QStringLiteral("2019-05-03"));
    // The item lists no media sources, and the default version is then the item's own id.
    EXPECT_EQ(s->defaultVersionId, QStringLiteral("ep1"));
    EXPECT_EQ(s->addedAt, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(s->lastPlayedAt, QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6, 700), Qt::UTC));
    // The Tvdb id is the number 7, not a text; it is skipped and leaves the rest of the record
    // intact.
    EXPECT_EQ(s->externalIds, (ExternalIds{QStringLiteral("123"), std::nullopt, std::nullopt}));

    // Without a season number: no subtitle, the index stays.
    const auto loose = jellyfinSummary(sid, parse(R"({"Id": "e", "Type": "Episode", "IndexNumber": 5,
                                                      "UserData": {"PlaybackPositionTicks": 4999999}})"));
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->subtitle, std::nullopt);
    EXPECT_EQ(loose->index, 5);
    EXPECT_EQ(loose->title, QStringLiteral("Untitled"));
    // 4,999,999 ticks round to 0 seconds, and a position of 0 is reported as no progress, so the
    // item does not look as if it had been started.
    EXPECT_EQ(loose->userState.progressSeconds, std::nullopt);
}

TEST(JellyfinMappingTest, ArtworkFallbacks) {
    struct Row {
        const char* item;
        std::optional<QString> poster;
        std::optional<QString> backdrop;
    };
    // The rows walk the order of choice. A poster is the Primary image, then Thumb; a movie's
    // backdrop is the first entry of BackdropImageTags, then Thumb. A tag that is not a text, such
    // as the 5 or the 3, counts as missing. The episode has a SeriesId but no series image tag, so
    // its poster falls back to its own Primary.
    const std::vector<Row> rows{
        {R"({"Id": "m", "Type": "Movie"})", std::nullopt, std::nullopt},
        {R"({"Id": "m", "Type": "Movie", "ImageTags": {"Thumb": "t"}})", QStringLiteral("/Items/m/Images/Thumb?tag=t"),
         QStringLiteral("/Items/m/Images/Thumb?tag=t")},
        {R"({"Id": "m", "Type": "Movie", "ImageTags": {"Primary": "p", "Thumb": 5}, "BackdropImageTags": ["b", "c"]})",
         QStringLiteral("/Items/m/Images/Primary?tag=p"), QStringLiteral("/Items/m/Images/Backdrop?tag=b")},
        // A movie's own primary is no backdrop; an episode's is.
        {R"({"Id": "m", "Type": "Movie", "ImageTags": {"Primary": "p"}, "BackdropImageTags": [3]})",
         QStringLiteral("/Items/m/Images/Primary?tag=p"), std::nullopt},
        {R"({"Id": "e", "Type": "Episode", "SeriesId": "s", "ImageTags": {"Primary": "p"}})",
         QStringLiteral("/Items/e/Images/Primary?tag=p"), QStringLiteral("/Items/e/Images/Primary?tag=p")},
    };
    for (const auto& row : rows) {
        const auto s = jellyfinSummary(sid, parse(row.item));
        ASSERT_TRUE(s) << row.item;
        // The reference is unwrapped to its text to match the table. The has_value test must come
        // first, since dereferencing an empty optional is undefined behaviour.
        EXPECT_EQ(s->poster.has_value() ? std::optional<QString>(s->poster->value) : std::nullopt, row.poster) << row.item;
        EXPECT_EQ(s->backdrop.has_value() ? std::optional<QString>(s->backdrop->value) : std::nullopt, row.backdrop)
            << row.item;
    }
}

TEST(JellyfinMappingTest, DetailWithVersionsStreamsAndCast) {
    // The answer mixes good entries with ones that must drop out singly: the genre 3, a media
    // source without an Id, and the text "junk". Each is left out without failing the item, so two
    // of the four sources remain.
    const auto d = jellyfinDetail(sid, parse(R"({
        "Id": "mv", "Type": "Movie", "Name": "Film", "Overview": "About",
        "Genres": ["Drama", 3, "Crime"], "Tags": ["t1"], "CommunityRating": 7.5, "OfficialRating": "PG-13",
        "Studios": [{"Name": "Studio A"}, {"Name": "Studio B"}],
        "People": [{"Name": "Ann", "Type": "Actor", "Role": "Lead", "Id": "p1", "PrimaryImageTag": "pt"},
                   {"Name": "Dan", "Type": "Director"}, {"Name": "Bo", "Type": "Actor"}],
        "RemoteTrailers": [{"Url": "https://trailers.example/1"}, {"Url": "https://trailers.example/2"}],
        "UserData": {"IsFavorite": true},
        "MediaSources": [
          {"Id": "v1", "Container": "mov,mp4,m4a", "Bitrate": 2500499, "RunTimeTicks": 60000000,
           "MediaStreams": [
             {"Type": "Video", "Codec": "h264", "Height": 1080, "Index": 0},
             {"Type": "Audio", "Codec": "aac", "Language": "eng", "DisplayTitle": "English", "IsDefault": true, "Index": 1},
             {"Type": "Subtitle", "Codec": "WebVTT", "IsExternal": true, "Index": 2},
             {"Type": "Subtitle", "Codec": "PGSSUB", "Index": 3},
             {"Type": "Subtitle", "Codec": "srt", "Index": "4"}]},
          {"Id": "v2", "Bitrate": 2500500},
          {"Container": "mkv"},
          "junk"]
    })"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->genres, (std::vector<QString>{QStringLiteral("Drama"), QStringLiteral("Crime")}));
    // The director is in this list but not in the cast below, which takes only people of type
    // Actor.
    EXPECT_EQ(d->people, (std::vector<QString>{QStringLiteral("Ann"), QStringLiteral("Dan"), QStringLiteral("Bo")}));
    EXPECT_EQ(d->studio, QStringLiteral("Studio A"));
    EXPECT_EQ(d->rating, 7.5);
    EXPECT_EQ(d->trailerUrl, QStringLiteral("https://trailers.example/1"));
    EXPECT_TRUE(d->isFavorite);
    // ASSERT ends the test here on a wrong size, so the indexing below never reads past the end.
    ASSERT_EQ(d->cast.size(), 2u);
    EXPECT_EQ(d->cast[0], (Person{QStringLiteral("Ann"), QStringLiteral("Lead"), ArtworkRef{QStringLiteral("/Items/p1/Images/Primary?tag=pt")}}));
    EXPECT_EQ(d->cast[1], (Person{QStringLiteral("Bo"), std::nullopt, std::nullopt}));

    ASSERT_EQ(d->versions.size(), 2u);
    const MediaVersion& v = d->versions[0];
    // The server may list several names for one container; only the part before the first comma is
    // kept.
    EXPECT_EQ(v.container, QStringLiteral("mov"));
    EXPECT_EQ(v.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(v.audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(v.height, 1080);
    // Bits per second are rounded to the nearest thousand: 2,500,499 gives 2500, and 2,500,500 in
    // the second version gives 2501.
    EXPECT_EQ(v.bitrateKbps, 2500);
    EXPECT_EQ(d->versions[1].bitrateKbps, 2501);
    EXPECT_EQ(v.durationSeconds, 6);
    // The path needs both ids: the item's in the path and the media source's in the query, which
    // picks the version.
    EXPECT_EQ(v.streamPath, QStringLiteral("/Videos/mv/stream?static=true&mediaSourceId=v1"));
    // Five streams go in and three come out. The video stream supplies the version's codec and
    // height but is not listed, and the last subtitle is dropped because its Index is the text "4"
    // rather than a number.
    ASSERT_EQ(v.streams.size(), 3u);
    EXPECT_EQ(v.streams[0], (MediaStreamInfo{QStringLiteral("1"), MediaStreamKind::audio, QStringLiteral("aac"),
                                             QStringLiteral("eng"), QStringLiteral("English"), true, std::nullopt}));
    // An external subtitle reports the extension it is fetched with, so "WebVTT" becomes "vtt",
    // the same ending as in its path.
    EXPECT_EQ(v.streams[1].codec, QStringLiteral("vtt"));
    EXPECT_EQ(v.streams[1].externalPath, QStringLiteral("/Videos/mv/v1/Subtitles/2/Stream.vtt"));
    // An embedded subtitle keeps the server's codec name unchanged and has no path; the "srt"
    // fallback is not applied to it.
    EXPECT_EQ(v.streams[2].codec, QStringLiteral("PGSSUB"));
    EXPECT_EQ(v.streams[2].externalPath, std::nullopt);
}

TEST(JellyfinMappingTest, EpisodeDetailRefersToShowAndSeason) {
    const auto d = jellyfinDetail(sid, parse(R"({"Id": "e", "Type": "Episode", "SeriesId": "s", "SeasonId": "se"})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->show, (ItemRef{sid, ItemKind::show, QStringLiteral("s")}));
    EXPECT_EQ(d->season, (ItemRef{sid, ItemKind::season, QStringLiteral("se")}));
    // A SeriesId alone is not enough: the reference to a show depends on the item being an
    // episode.
    const auto movie = jellyfinDetail(sid, parse(R"({"Id": "m", "Type": "Movie", "SeriesId": "s"})"));
    EXPECT_EQ(movie->show, std::nullopt);
}

TEST(JellyfinMappingTest, WrongTypesFailTheMappingAndNeverCrash) {
    // Members read as texts or numbers must be of that type.
    for (const char* item : {R"({"Id": 5, "Type": "Movie"})", R"({"Id": "m", "Type": "Movie", "Name": 3})",
                             R"({"Id": "m", "Type": "Movie", "ProductionYear": "1999"})",
                             R"({"Id": "m", "Type": "Movie", "Overview": []})"})
        EXPECT_THROW(jellyfinSummary(sid, parse(item)), JsonFormatError) << item;
    // An object where the list of sources belongs fails the whole detail, unlike a bad entry
    // inside the list, which is merely skipped.
    EXPECT_THROW(jellyfinDetail(sid, parse(R"({"Id": "m", "Type": "Movie", "MediaSources": {}})")), JsonFormatError);
    // Members tested for their type are skipped; numbers beyond int are none.
    const auto s = jellyfinSummary(sid, parse(R"({"Id": "m", "Type": "Movie", "ImageTags": [], "UserData": 4,
        "ProviderIds": "x", "PremiereDate": 5, "RunTimeTicks": "long", "ProductionYear": 99999999999})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->year, std::nullopt);
    EXPECT_EQ(s->durationSeconds, std::nullopt);
    // Required members missing: no record.
    EXPECT_EQ(jellyfinSummary(sid, parse(R"({"Type": "Movie"})")), std::nullopt);
    // An answer that is not an object at all gives no record and does not throw.
    EXPECT_EQ(jellyfinSummary(sid, parse(R"([1, 2])")), std::nullopt);
}

TEST(JellyfinMappingTest, LibrariesAndSegments) {
    // A null CollectionType reads like an absent one, which makes this a videos library.
    const auto library = jellyfinLibrary(sid, parse(R"({"Id": "l1", "Name": "Home", "CollectionType": null})"));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->kind, LibraryKind::videos);
    EXPECT_EQ(library->title, QStringLiteral("Home"));
    ASSERT_EQ(library->sortOptions.size(), 4u);
    // The position is checked as well as the id, so reordering the shared sort options breaks this
    // test.
    EXPECT_EQ(library->sortOptions[3].id, QStringLiteral("CommunityRating"));
    EXPECT_EQ(library->filterOptions[1].name, FilterName::inProgress);
    EXPECT_EQ(jellyfinLibrary(sid, parse(R"({"Id": "l2", "CollectionType": "music"})")), std::nullopt);

    // Segment times are in milliseconds, 10,000 ticks each. Recap has no segment type here, the
    // first Outro starts and ends at the same tick, and 7 is not an object, so three of the six
    // entries survive, in the order given.
    const auto segments = jellyfinSegments(parse(R"({"Items": [
        {"Type": "Intro", "StartTicks": 0, "EndTicks": 900000000},
        {"Type": "Recap", "StartTicks": 0, "EndTicks": 10000},
        {"Type": "Outro", "StartTicks": 50000, "EndTicks": 50000},
        {"Type": "Outro", "StartTicks": 12345678, "EndTicks": 22345678},
        {"Type": "Commercial", "EndTicks": 20000}, 7]})"));
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], (MediaSegment{SegmentType::intro, 0, 90000}));
    // Fractions are cut here, not rounded as they are for seconds: 12,345,678 ticks are 1234.5678
    // ms and give 1234.
    EXPECT_EQ(segments[1], (MediaSegment{SegmentType::credits, 1234, 2234}));
    // A missing StartTicks counts as 0, so the segment runs from the beginning to 2 ms.
    EXPECT_EQ(segments[2], (MediaSegment{SegmentType::commercial, 0, 2}));
}

}  // namespace
}  // namespace tavro
