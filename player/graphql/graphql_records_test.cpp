/*
 * Checks the generated GraphQL records against JSON: reading an answer and writing it back,
 * refusing malformed answers, leaving out variables that were not given, and comparing and
 * hashing. The movie tests start from the one valid answer that movieAnswer parses, and each
 * failure case damages a single member of it. Variables are compared as dumped text, so the order
 * of their members counts as well as the values.
 */
#include "graphql_records.h"

#include <gtest/gtest.h>

namespace tavro::gql {
namespace {

// A valid answer that holds the edge cases: null optional members, a null inside the lists genres
// and files, a whole number for rating, and a file size above the 32-bit range.
Json movieAnswer() {
    return Json::parse(R"({
      "movie": {"id": "m1", "title": "Heat", "originalTitle": null, "year": 1995, "overview": "x", "runtime": 170,
        "genres": ["Crime", null], "contentRating": "R", "rating": 8, "tmdbId": 949, "imdbId": "tt0113277",
        "category": "MOVIE", "monitored": true, "addedAt": "2024-01-02T03:04:05Z",
        "artwork": {"posterUrl": "/p.jpg", "backdropUrl": null, "thumbnailUrl": null, "__typename": "Artwork"},
        "progress": {"positionSeconds": 60, "durationSeconds": 10200, "percentage": 0.5, "watched": false,
                     "lastWatchedAt": null, "__typename": "Progress"},
        "files": [null, {"id": "f1", "resolution": "1080p", "codec": "h264", "audioCodec": "aac", "hdrFormat": null,
                  "size": 5000000000, "bitrate": 8000000, "directPlaySupported": true, "streamUrl": null,
                  "directPlayUrl": null, "subtitles": [], "__typename": "MediaFile"}],
        "isFavorite": false, "cast": [], "trailerUrl": null, "__typename": "Movie"},
      "__typename": "RootQueryType"})");
}

TEST(GraphqlRecords, ReadAndWriteBackInSelectionOrder) {
    const Json answer = movieAnswer();
    const Query_MovieDetail detail = Query_MovieDetail::fromJson(answer);
    ASSERT_TRUE(detail.movie);
    EXPECT_EQ(detail.movie->rating, 8.0);  // any number is a real
    EXPECT_EQ(detail.movie->category, Enum_MediaCategory::MOVIE);
    ASSERT_EQ(detail.movie->files->size(), 2u);
    // The null entry keeps its place as an empty element, so the real file stays at index 1.
    EXPECT_FALSE((*detail.movie->files)[0]);
    EXPECT_EQ((*detail.movie->files)[1]->size, 5'000'000'000);
    const Json back = detail.toJson();
    EXPECT_EQ(back["movie"]["files"][1].dump(), answer["movie"]["files"][1].dump());
    // Sorted by name, addedAt would come first; id in front shows that members keep the order of
    // the selection.
    EXPECT_EQ(back["movie"].begin().key(), "id");
    EXPECT_EQ(Query_MovieDetail::fromJson(back), detail);
    EXPECT_EQ(qHash(Query_MovieDetail::fromJson(back)), qHash(detail));
}

TEST(GraphqlRecords, StrictReadsFailTheWholeRecord) {
    // With erase set, the member that pointer names is removed and value is not used; otherwise
    // value replaces it.
    const struct {
        const char* pointer;
        Json value;
        bool erase;
    } rows[] = {
        {"/movie/monitored", Json(), true},           // required member missing
        {"/movie/monitored", Json(nullptr), false},   // required member null
        {"/movie/year", Json("1995"), false},         // text for an integer
        {"/movie/runtime", Json(170.5), false},       // fraction for an integer
        {"/movie/title", Json(3), false},             // number for a text
        {"/movie/files/1/id", Json(), true},          // nested required
        {"/__typename", Json(), true},                // root __typename
        {"/movie/artwork/__typename", Json(), true},  // fragment __typename
    };
    for (const auto& row : rows) {
        // Each row damages a fresh answer, so a failure can come only from its own change.
        Json answer = movieAnswer();
        const Json::json_pointer pointer(row.pointer);
        // A member is erased through its parent: /movie/files/1/id splits into /movie/files/1 and
        // id, and /__typename has the root as its parent.
        if (row.erase)
            answer[pointer.parent_pointer()].erase(pointer.back());
        else
            answer[pointer] = row.value;
        EXPECT_THROW(Query_MovieDetail::fromJson(answer), GqlTypeError) << row.pointer;
    }
    // An enumeration value that is not known does not fail the record. It reads as _unknown and
    // the received text is not kept, so writing gives $unknown rather than DOCUMENTARY.
    Json unknownCategory = movieAnswer();
    unknownCategory["movie"]["category"] = "DOCUMENTARY";
    EXPECT_EQ(Query_MovieDetail::fromJson(unknownCategory).movie->category, Enum_MediaCategory::_unknown);
    EXPECT_EQ(Codec<Enum_MediaCategory>::write(Enum_MediaCategory::_unknown), Json("$unknown"));
    // Enumerations compare case-sensitively.
    EXPECT_EQ(enum_StreamingCandidateStrategyFromWire(QStringLiteral("direct_play")),
              Enum_StreamingCandidateStrategy::_unknown);
}

TEST(GraphqlRecords, VariablesLeaveOutWhatWasNotGiven) {
    // An argument that is not given is absent from the JSON, not null, since GraphQL tells the two
    // apart.
    const Variables_Mutation_UpdateMovieProgress without(QStringLiteral("m1"), 30);
    EXPECT_EQ(without.toJson().dump(), R"({"movieId":"m1","positionSeconds":30})");
    const Variables_Mutation_UpdateMovieProgress with(QStringLiteral("m1"), 30, 600);
    EXPECT_EQ(with.toJson().dump(), R"({"movieId":"m1","positionSeconds":30,"durationSeconds":600})");
    EXPECT_NE(without, with);

    const Variables_Mutation_StartStreamingSession a(QStringLiteral("f"), Enum_StreamingStrategy::HLS_COPY, std::nullopt,
                                                     std::nullopt, 12, Enum_PlaylistMode::FULL);
    const Variables_Mutation_StartStreamingSession b(QStringLiteral("f"), Enum_StreamingStrategy::HLS_COPY, std::nullopt,
                                                     std::nullopt, 12, Enum_PlaylistMode::FULL);
    // Differs from a only in the third argument, 8000 against none, which is enough to make the
    // two unequal.
    const Variables_Mutation_StartStreamingSession c(QStringLiteral("f"), Enum_StreamingStrategy::HLS_COPY, 8000,
                                                     std::nullopt, 12, Enum_PlaylistMode::FULL);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    // The two absent arguments leave no trace between strategy and startPosition.
    EXPECT_EQ(a.toJson().dump(), R"({"fileId":"f","strategy":"HLS_COPY","startPosition":12,"playlistMode":"FULL"})");

    const Variables_Mutation_SetSubtitlePreference off(QStringLiteral("f"), Enum_SubtitlePreferenceMode::OFF);
    EXPECT_EQ(off.toJson().dump(), R"({"fileId":"f","mode":"OFF"})");
    const Variables_Query_SubtitleSearch search(QStringLiteral("f"), {QStringLiteral("en"), QStringLiteral("de")});
    EXPECT_EQ(search.toJson().dump(), R"({"mediaFileId":"f","languages":["en","de"]})");
}

TEST(GraphqlRecords, ListsCompareElementByElement) {
    const Json token = Json::parse(R"({"refreshMediaToken": {"token": "t", "expiresAt": "2030-01-01T00:00:00Z",
        "permissions": ["stream", "download"], "__typename": "MediaToken"}, "__typename": "RootMutationType"})");
    // Same permissions in another order: the lists already differ at index 0, so the records are
    // unequal.
    Json reordered = token;
    reordered["refreshMediaToken"]["permissions"] = Json::array({"download", "stream"});
    EXPECT_NE(Mutation_RefreshMediaToken::fromJson(token), Mutation_RefreshMediaToken::fromJson(reordered));
    EXPECT_EQ(Mutation_RefreshMediaToken::fromJson(token), Mutation_RefreshMediaToken::fromJson(token));
}

}  // namespace
}  // namespace tavro::gql
