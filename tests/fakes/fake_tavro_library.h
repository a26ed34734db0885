#pragma once

// The library of the fake own server: films and shows of a small fixture
// (or one the test gives), answering the browse, listing and detail
// operations by name: MoviesFiltered and TvShowsFiltered sorted, filtered by
// category and paged by end cursor; UnwatchedListing and FavoritesListing
// paged by offset cursor; MovieDetail, TvShowDetail, EpisodeDetail,
// SeasonEpisodes, MovieMediaInfo and TrendingInLibrary; the home rows
// (continue watching, recently added), search by title, the calendar,
// collections and the registered devices of the fixture; and the marks the
// user changes (favourite toggles, watched marks, progress, continue-watching
// removals, device revocation and node registration), which change the
// fixture so that later reads see them.
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavro::test {

class FakeTavroLibrary {
public:
    using J = nlohmann::ordered_json;

    // {"movies": [...], "shows": [...]} in the server's own record form.
    FakeTavroLibrary();
    explicit FakeTavroLibrary(J fixture) : fixture_(std::move(fixture)) {}

    static J defaultFixture();
    const J& fixture() const { return fixture_; }
    J& fixture() { return fixture_; }

    // The data of `operation`, or none when the library does not answer it.
    std::optional<J> answer(const QString& operation, const J& variables) const;
    // The data of an operation that changes the fixture, or of the home
    // rows, search, calendar, collections and devices; none for others.
    std::optional<J> act(const QString& operation, const J& variables);

    // A film or show of the fixture by id (nullptr when there is none).
    J* itemById(const J& id);

private:
    J fixture_;
};

}  // namespace tavro::test
