/*
 * Runs the real client against a local fake relay and checks what it sends, how it reads the
 * answers and how it fails. Most tests share a fixture: they prepare the fake's data or replace a
 * route, run the coroutine to its end with runTask, then inspect the record or the recorded
 * request. The deadline test stands apart because it drives relay and client from one fake clock.
 * A replaced route, status or body stays in force for later calls of the same test, so the order
 * of the steps matters.
 */
#include "player/core/sources/files/match/relay_tmdb.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/http/http_client.h"
#include "tests/fakes/fake_relay_tmdb.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeRelayTmdb;
using test::FakeResponse;
using test::runTask;
using Json = nlohmann::ordered_json;

class RelayTmdbTest : public ::testing::Test {
protected:
    // Declared before `client`, so it is destroyed after it and the server outlives the client
    // that talks to it.
    FakeRelayTmdb relay;
    std::unique_ptr<RelayTmdb> client;

    void SetUp() override {
        ASSERT_TRUE(relay.start());
        // The added slash makes every fixture test also exercise the constructor's trimming;
        // without that, the paths would begin with "//".
        client = std::make_unique<RelayTmdb>(relay.origin() + u'/');
    }

    // The message of the RelayUnavailable the call fails with.
    template <typename T>
    QString failureOf(QCoro::Task<T> call) {
        try {
            // Only RelayUnavailable is caught. Any other exception escapes and fails the test,
            // which is how a wrong failure type shows up.
            runTask(std::move(call));
        } catch (const RelayUnavailable& e) {
            return e.message();
        }
        return QStringLiteral("(no failure)");
    }
};

TEST_F(RelayTmdbTest, SearchesSendEveryParameterEncodedAndReadTheirCandidates) {
    // Both "&" and "+" have a meaning of their own in a query, so a title holding them shows
    // whether the encoding is complete.
    relay.addMovie(603, QStringLiteral("Fast & Furious+"), 2009);
    const auto movies = runTask(client->searchMovies(QStringLiteral("Fast & Furious+"), 2009));
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies[0], (TmdbCandidate{603, QStringLiteral("Fast & Furious+"), std::nullopt, 2009, QStringLiteral("/p603.jpg")}));
    const auto request = relay.server().requests().last();
    // Compares the raw query: the space must arrive as %20, "&" as %26 and "+" as %2B, while the
    // separator before "year" stays a plain "&".
    EXPECT_EQ(request.query, "query=Fast%20%26%20Furious%2B&year=2009");

    runTask(client->searchShows(QStringLiteral("a b"), 2011));
    EXPECT_EQ(relay.server().requests().last().path, "/tmdb/tv/search");
    EXPECT_EQ(relay.server().requests().last().query, "query=a%20b&first_air_date_year=2011");
    // Without a year the parameter is left out altogether, not sent empty.
    runTask(client->searchShows(QStringLiteral("x")));
    EXPECT_EQ(relay.server().requests().last().query, "query=x");
}

TEST_F(RelayTmdbTest, CandidateFieldsFollowTheirRules) {
    relay.server().on("GET", "/tmdb/movies/search",
                      FakeResponse::json(Json{{"results", Json::array({
                                                              Json{{"id", 1}},
                                                              Json{{"id", 2}, {"title", "B"}, {"release_date", "199"}},
                                                              Json{{"id", 3}, {"release_date", "1999-02-03"}, {"original_title", "Orig"}},
                                                              Json{{"id", 4}, {"release_date", "abcd-01-01"}, {"poster_path", nullptr}},
                                                          })}}));
    const auto found = runTask(client->searchMovies(QStringLiteral("q"), std::nullopt));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].title, QString());  // no title reads as ""
    // "199" has three characters, one short of a year.
    EXPECT_EQ(found[1].year, std::nullopt);
    EXPECT_EQ(found[2].year, 1999);
    EXPECT_EQ(found[2].originalTitle, QStringLiteral("Orig"));
    // "abcd-01-01" is long enough but fails at its first character; the candidate itself is kept.
    EXPECT_EQ(found[3].year, std::nullopt);
}

TEST_F(RelayTmdbTest, DetailsAndSeasons) {
    relay.addMovie(10, QStringLiteral("Heat"), 1995, 170);
    const MatchedMovie movie = runTask(client->movie(10));
    EXPECT_EQ(movie.title, QStringLiteral("Heat"));
    EXPECT_EQ(movie.year, 1995);
    EXPECT_EQ(movie.runtimeMinutes, 170);
    EXPECT_EQ(movie.releaseDate, QStringLiteral("1995-01-01"));
    EXPECT_EQ(movie.backdropPath, std::nullopt);

    relay.addShow(20, QStringLiteral("Show"), 2011, {{1, 3}, {2, 2}}, 42);
    // Season 7 is unknown and sits between two known ones, so the request shows that a 404 neither
    // ends the loop nor shifts the order.
    const MatchedShow show = runTask(client->show(20, {2, 7, 1}));
    ASSERT_EQ(show.seasons.size(), 3u);  // exactly the asked seasons, in the asked order
    EXPECT_EQ(show.seasons[0].number, 2);
    EXPECT_EQ(show.seasons[1].number, 7);
    EXPECT_TRUE(show.seasons[1].episodes.empty());  // the relay does not know season 7
    EXPECT_EQ(show.seasons[2].episodes.size(), 3u);
    EXPECT_EQ(show.seasons[2].episodes[0].runtimeMinutes, 42);  // the series' runtime fills in
    EXPECT_EQ(show.overview, std::nullopt);                      // "" is no overview

    // Runtimes of 0 or missing are none; an episode's own 0 takes the series'.
    relay.server().on("GET", "/tmdb/movies/11", FakeResponse::json(Json{{"title", "Z"}, {"runtime", 0}}));
    EXPECT_EQ(runTask(client->movie(11)).runtimeMinutes, std::nullopt);
}

TEST_F(RelayTmdbTest, EveryFailureIsRelayUnavailableWithItsMessage) {
    relay.setStatus(503);
    EXPECT_EQ(failureOf(client->searchShows(QStringLiteral("x"))), QStringLiteral("/tmdb/tv/search: HTTP 503"));
    relay.setStatus(404);
    EXPECT_EQ(failureOf(client->movie(5)), QStringLiteral("/tmdb/movies/5: HTTP 404"));  // 404 fails except for seasons
    // Ends the forced status. The body checks that follow need a 200, since any other status fails
    // before the body is read.
    relay.setStatus(0);

    relay.setBody(QByteArray("[1,2]"));
    EXPECT_TRUE(failureOf(client->searchMovies(QStringLiteral("x"), std::nullopt))
                    .startsWith(QStringLiteral("/tmdb/movies/search: unreadable body: ")));
    // The byte 0xff can start neither JSON nor UTF-8 text, so parsing itself fails, unlike the
    // array above, which parses but has the wrong top.
    relay.setBody(QByteArray("\xff{}"));
    EXPECT_TRUE(failureOf(client->searchMovies(QStringLiteral("x"), std::nullopt)).contains(QStringLiteral("unreadable body")));
    relay.setBody(std::nullopt);

    struct Row {
        const char* name;
        Json body;
    };
    // Each body is a valid JSON object, so it passes getOrNull and must fail in the conversion.
    // The id 18446744073709551616 is 2^64 and is parsed from text because no C++ integer literal
    // can hold it.
    const Row rows[] = {
        {"id as text", Json{{"results", Json::array({Json{{"id", "7"}}})}}},
        {"id as a fraction", Json{{"results", Json::array({Json{{"id", 7.5}}})}}},
        {"id past 64 bits", Json::parse(R"({"results":[{"id":18446744073709551616}]})")},
        {"title as a number", Json{{"results", Json::array({Json{{"id", 7}, {"title", 5}}})}}},
        {"result not an object", Json{{"results", Json::array({7})}}},
    };
    for (const Row& row : rows) {
        relay.server().on("GET", "/tmdb/movies/search", FakeResponse::json(row.body));
        EXPECT_TRUE(failureOf(client->searchMovies(QStringLiteral("x"), std::nullopt)).startsWith(QStringLiteral("unexpected payload: ")))
            << row.name;
    }
    // The series answer stays good and only its season is replaced. Episode number 4294967296 is
    // 2^32: it passes as a 64-bit integer and must then fail the int range check.
    relay.addShow(30, QStringLiteral("S"), 2000, {{1, 1}});
    relay.server().on("GET", "/tmdb/tv/shows/30/1",
                      FakeResponse::json(Json{{"episodes", Json::array({Json{{"episode_number", 4294967296LL}}})}}));
    EXPECT_TRUE(failureOf(client->show(30, {1})).startsWith(QStringLiteral("unexpected payload: ")));

    // Nothing listens at the origin.
    RelayTmdb nowhere(QStringLiteral("http://127.0.0.1:1"));
    // Only the path prefix is compared, because the rest of the message is the transport's own
    // wording.
    EXPECT_TRUE(failureOf(nowhere.movie(1)).startsWith(QStringLiteral("/tmdb/movies/1: ")));
}

TEST(RelayTmdbDeadline, AnAnswerAfterTwentySecondsIsAFailure) {
    FakeClock clock;
    FakeRelayTmdb relay(clock);
    ASSERT_TRUE(relay.start());
    relay.addMovie(1, QStringLiteral("Late"), 2000);
    relay.setDelay(std::chrono::seconds(21));
    // With no client given, the constructor builds one on these timers, so the timeout runs on the
    // same fake clock as the relay's delay.
    RelayTmdb client(relay.origin(), nullptr, clock);
    auto probe = test::startTask(client.movie(1));
    // Time may move only once the request has reached the relay; advancing earlier would not count
    // against its delay.
    ASSERT_TRUE(test::spinUntil([&] { return relay.server().requests().size() == 1; }));
    clock.advance(std::chrono::seconds(19));
    EXPECT_FALSE(probe->done);
    // 19 + 1 reaches the limit of 20 seconds, one second before the relay would answer at 21.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return probe->done; }));
    EXPECT_THROW(probe->value(), RelayUnavailable);

    relay.setDelay(std::chrono::seconds(19));
    auto inTime = test::startTask(client.movie(1));
    // The count is 2 because the request that timed out is still in the log.
    ASSERT_TRUE(test::spinUntil([&] { return relay.server().requests().size() == 2; }));
    clock.advance(std::chrono::seconds(19));
    ASSERT_TRUE(test::spinUntil([&] { return inTime->done; }));
    EXPECT_EQ(inTime->value().title, QStringLiteral("Late"));
}

}  // namespace
}  // namespace tavro
