/*
 * Checks the conversions, display texts and copy rules of the detail views on values built by
 * hand. Default-constructed views stand for missing data, then single fields are set to reach the
 * other branch.
 */
#include "player/domain/detail_view.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(DetailView, RuntimeAndCodes) {
    // 5370 s is exactly 89.5 minutes and rounds up; one second less falls below the half and
    // rounds down.
    EXPECT_EQ(runtimeMinutesOf(5370), 90);
    EXPECT_EQ(runtimeMinutesOf(5369), 89);
    EXPECT_EQ(runtimeMinutesOf(std::nullopt), std::nullopt);
    MovieView movie;
    EXPECT_EQ(movie.runtimeDuration(), std::nullopt);
    movie.runtimeMinutes = 90;
    EXPECT_EQ(movie.runtimeDuration(), std::chrono::minutes(90));

    EpisodeView e;
    // Both numbers default to 0, so even an untouched episode has a padded code.
    EXPECT_EQ(e.episodeCode(), QStringLiteral("S00E00"));
    e.seasonNumber = 1;
    e.episodeNumber = 102;
    e.showTitle = QStringLiteral("Show");
    EXPECT_EQ(e.episodeCode(), QStringLiteral("S01E102"));
    EXPECT_EQ(e.fullTitle(), QStringLiteral("Show - S01E102"));
}

TEST(DetailView, LastWatchedAtAndRating) {
    MovieView movie;
    EXPECT_EQ(movie.lastWatchedAt(), std::nullopt);
    // A progress with unreadable time text must give the same result as no progress at all.
    movie.progress = Progress{10, 100, 10, false, QStringLiteral("not a time")};
    EXPECT_EQ(movie.lastWatchedAt(), std::nullopt);
    movie.progress->lastWatchedAt = QStringLiteral("2024-01-05T10:20:30.000Z");
    ASSERT_TRUE(movie.lastWatchedAt());
    // The trailing Z marks the text as UTC, so the expected epoch seconds hold in whatever time
    // zone the test runs.
    EXPECT_EQ(movie.lastWatchedAt()->toSecsSinceEpoch(), 1704450030);

    ShowView show;
    EXPECT_EQ(show.ratingDisplay(), QString());
    EXPECT_EQ(show.yearDisplay(), QString());
    show.rating = 8;
    show.year = 2001;
    EXPECT_EQ(show.ratingDisplay(), QStringLiteral("8.0"));
    EXPECT_EQ(show.yearDisplay(), QStringLiteral("2001"));
}

TEST(DetailView, CopyWith) {
    MovieView movie;
    movie.progress = Progress{5, 10, 50, false, std::nullopt};
    const Progress watched{10, 10, 100, true, std::nullopt};
    // With both a new progress and the clear flag given, the flag wins.
    EXPECT_EQ(movie.copyWith(std::nullopt, watched, true).progress, std::nullopt);
    EXPECT_EQ(movie.copyWith(std::nullopt, watched).progress, watched);
    EXPECT_EQ(movie.copyWith(true).progress, movie.progress);
    EXPECT_TRUE(movie.copyWith(true).isFavorite);

    ShowView show;
    show.nextUpEpisodeId = QStringLiteral("e1");
    EXPECT_EQ(show.copyWith(true).nextUpEpisodeId, QStringLiteral("e1"));
    // An absent favorite is skipped while the later arguments still apply.
    EXPECT_EQ(show.copyWith(std::nullopt, QStringLiteral("e2"), 3).nextUpSeasonNumber, 3);

    EpisodeView episode;
    episode.progress = watched;
    const auto withFiles = episode.copyWith(std::vector<MediaFile>{MediaFile{}});
    EXPECT_EQ(withFiles.files.size(), 1u);
    // Replacing the files must leave the progress alone.
    EXPECT_EQ(withFiles.progress, watched);
    EXPECT_EQ(episode.copyWith(std::nullopt, std::nullopt, true).progress, std::nullopt);
}

TEST(DetailView, FeaturesFromCapabilities) {
    // searchable maps to no feature, and downloadable alone yields two; the sets compare without
    // regard to order.
    EXPECT_EQ(detailFeaturesOf({SourceCapability::downloadable, SourceCapability::searchable}),
              (DetailFeatures{DetailFeature::download, DetailFeature::seasonDownload}));
    EXPECT_EQ(detailFeaturesOf({SourceCapability::watchedState, SourceCapability::favorites, SourceCapability::mediaInfo}),
              (DetailFeatures{DetailFeature::watched, DetailFeature::favorite, DetailFeature::mediaInfo}));
}

}  // namespace
}  // namespace tavro
