// The pure rules of the shared browse views: the entries of an item's
// context menu and where they lead, what a continue-watching card says, and
// the column counts of the grids.
#include "player/presentation/widgets/browse/browse_grid.h"
#include "player/presentation/widgets/browse/continue_watching_card.h"
#include "player/presentation/widgets/browse/home_hero.h"
#include "player/presentation/widgets/browse/media_context.h"

#include "player/domain/source_navigation.h"
#include "player/l10n/localizations.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Its text reappears in the detail path expected below, "/s/acc:owner:s1/movie/m1".
const SourceId kSource{QStringLiteral("acc:owner:s1")};

ItemRef ref(ItemKind kind, const char* id) {
    return ItemRef{kSource, kind, QString::fromLatin1(id)};
}

// Names instead of enum values let the cases be written as string lists and make a failure
// readable.
QStringList namesOf(const std::vector<MediaContextAction>& actions) {
    QStringList names;
    for (const auto action : actions) names << toName(action);
    return names;
}

TEST(BrowseGrids, ColumnThresholdsAreStrict) {
    struct Case {
        double width;
        int posters;
        int collections;
    };
    // Each threshold is paired with the next whole number, so a `>` turned into `>=` fails here:
    // 400 gives 2 posters and 401 gives 3. Collections stay at 2 until 801. The last row checks
    // that counts stop growing at 8 and 6.
    const Case cases[] = {{0, 2, 2},       {400, 2, 2},     {401, 3, 2},     {600, 3, 2},   {601, 4, 2},
                          {800, 4, 2},     {801, 5, 3},     {1000, 5, 3},    {1001, 6, 4},  {1200, 6, 4},
                          {1201, 7, 5},    {1300, 7, 5},    {1400, 7, 5},    {1401, 8, 6},  {3000, 8, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(browseGridColumns(c.width), c.posters) << c.width;
        EXPECT_EQ(collectionsGridColumns(c.width), c.collections) << c.width;
    }
}

TEST(MediaContext, EntriesFollowTheKindAndWhatTheTargetCarries) {
    const ItemRef show = ref(ItemKind::show, "sh");
    struct Case {
        const char* name;
        MediaContextTarget target;
        QStringList actions;
    };
    // The second field is the show, the third the entry that can be removed. An episode offers
    // "goToShow" even without a show, and the third field alone adds "removeFromContinueWatching",
    // as the movie rows prove.
    const Case cases[] = {
        {"movie", {ref(ItemKind::movie, "m"), std::nullopt, std::nullopt}, {"play", "movieDetails"}},
        {"episode", {ref(ItemKind::episode, "e"), std::nullopt, std::nullopt}, {"play", "goToShow"}},
        {"episode in continue watching", {ref(ItemKind::episode, "e"), show, show},
         {"play", "goToShow", "removeFromContinueWatching"}},
        {"video", {ref(ItemKind::video, "v"), std::nullopt, std::nullopt}, {"play"}},
        {"removable movie", {ref(ItemKind::movie, "m"), std::nullopt, ref(ItemKind::movie, "m")},
         {"play", "movieDetails", "removeFromContinueWatching"}},
    };
    for (const Case& c : cases) EXPECT_EQ(namesOf(mediaContextActionsFor(c.target)), c.actions) << c.name;
}

TEST(MediaContext, GoToShowOfAnEpisodeOpensTheEpisodesOwnPage) {
    const ItemRef episode = ref(ItemKind::episode, "e1");
    const ItemRef show = ref(ItemKind::show, "sh");
    const ItemRef movie = ref(ItemKind::movie, "m1");
    // The episode's own page wins even though the target carries its show; the season below leads
    // to the show instead.
    EXPECT_EQ(mediaContextLocation(MediaContextAction::goToShow, {episode, show, std::nullopt}),
              detailLocation(SourceTarget{episode}));
    EXPECT_EQ(mediaContextLocation(MediaContextAction::goToShow, {ref(ItemKind::season, "s1"), show, std::nullopt}),
              detailLocation(SourceTarget{show}));
    // Without a show there is nowhere to go, so the result is empty, not a fallback to the movie's
    // page.
    EXPECT_EQ(mediaContextLocation(MediaContextAction::goToShow, {movie, std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(mediaContextLocation(MediaContextAction::movieDetails, {movie, std::nullopt, std::nullopt}),
              QStringLiteral("/s/acc:owner:s1/movie/m1"));
    // Playing is not a navigation, so it has no location.
    EXPECT_EQ(mediaContextLocation(MediaContextAction::play, {movie, std::nullopt, std::nullopt}), std::nullopt);

    const auto entries = mediaContextEntries({episode, show, show}, *currentAppLocalizations());
    // Stops the test here on a wrong size, as the lines below index into the list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Go to show"));
    EXPECT_EQ(entries[2].toMap().value(QStringLiteral("key")).toString(),
              QStringLiteral("media-menu-removeFromContinueWatching"));
}

TEST(ContinueWatchingCard, TimeLeftRoundsHalvesAwayFromZeroAndClampsTheProgress) {
    struct Case {
        std::optional<int> duration;
        std::optional<int> progress;
        std::optional<int> minutes;
    };
    // Minutes left are the duration less the progress, which is first held within 0 and the
    // duration: 4000 of 3600 leaves 0, and -50 leaves the full 60. Missing progress counts as 0. A
    // zero or missing duration gives no answer, not 0 minutes.
    const Case cases[] = {
        {3600, 3510, 2},   // 90 s: 1.5 minutes
        {3600, 3530, 1},   // 70 s
        {3600, 4000, 0},   // past the end
        {3600, std::nullopt, 60},
        {3600, -50, 60},   // before the start
        {0, 10, std::nullopt},
        {std::nullopt, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        ItemSummary item;
        item.durationSeconds = c.duration;
        item.userState.progressSeconds = c.progress;
        // The -1 only stands for a missing value in the failure message; it is not passed to the
        // function.
        EXPECT_EQ(continueWatchingMinutesLeft(item), c.minutes)
            << c.duration.value_or(-1) << " / " << c.progress.value_or(-1);
    }
}

TEST(ContinueWatchingCard, CaptionsOfEpisodesMoviesAndLabels) {
    const auto texts = currentAppLocalizations();
    ItemSummary episode;
    episode.ref = ref(ItemKind::episode, "e");
    episode.title = QStringLiteral("Pilot");
    episode.subtitle = QStringLiteral("S1:E1");
    episode.showTitle = QStringLiteral("The Show");
    EXPECT_EQ(continueWatchingEpisodeParts(episode), (QStringList{QStringLiteral("S1:E1"), QStringLiteral("Pilot")}));
    // An episode's card is headed by its show; its own title moves to the caption parts.
    EXPECT_EQ(continueWatchingTitle(episode), QStringLiteral("The Show"));
    // The episode parts are enough for a caption, with neither a label nor a duration set yet.
    EXPECT_TRUE(continueWatchingHasCaption(episode, QString()));
    // 2400 - 600 = 1800 seconds, the "30m left" expected below.
    episode.durationSeconds = 2400;
    episode.userState.progressSeconds = 600;
    EXPECT_EQ(continueWatchingCaption(episode, QStringLiteral("Den +1"), *texts),
              QStringLiteral("S1:E1 \u00b7 Pilot \u00b7 30m left \u00b7 Den +1"));

    ItemSummary movie;
    movie.ref = ref(ItemKind::movie, "m");
    movie.title = QStringLiteral("Heat");
    movie.subtitle = QStringLiteral("1995");
    // A movie's subtitle, here the year, is not a caption part, so without a label or time left
    // there is no caption at all.
    EXPECT_TRUE(continueWatchingEpisodeParts(movie).isEmpty());
    EXPECT_FALSE(continueWatchingHasCaption(movie, QString()));
    EXPECT_TRUE(continueWatchingHasCaption(movie, QStringLiteral("Den")));
    EXPECT_EQ(continueWatchingTitle(movie), QStringLiteral("Heat"));
}

TEST(HomeHeroGeometry, MaskEdgeAndGradientAsNumbers) {
    const auto mask = home_hero::maskCurve();
    ASSERT_EQ(mask.stops.size(), 12u);
    ASSERT_EQ(mask.opacities.size(), 12u);
    EXPECT_EQ(mask.stops[0], 0.0);
    EXPECT_EQ(mask.stops[1], 0.55);
    // After the flat start, stops 1 to 11 split 0.55 .. 1 into ten steps of 0.045: 0.55 + 5 *
    // 0.045 = 0.775.
    EXPECT_DOUBLE_EQ(mask.stops[6], 0.775);
    EXPECT_EQ(mask.stops[11], 1.0);
    EXPECT_EQ(mask.opacities[0], 1.0);
    EXPECT_EQ(mask.opacities[1], 1.0);
    EXPECT_DOUBLE_EQ(mask.opacities[6], 0.5);  // smoothstep(0.5) = 0.5
    // Stop 3 lies two tenths into the fade: smoothstep(0.2) = 0.2² * (3 - 0.4) = 0.104, so the
    // opacity is 0.896.
    EXPECT_DOUBLE_EQ(mask.opacities[3], 1 - 0.04 * 2.6);
    EXPECT_EQ(mask.opacities[11], 0.0);

    // L + P + 248 + 36 + the free width, clamped to 0 .. 560.
    EXPECT_EQ(home_hero::textRightEdge(72, 32, 248, 1600), 72 + 32 + 248 + 36 + 560);
    // The free width is 700 - 72 - 64 - 248 - 36 = 280, inside the clamp, so the edge is 668. The
    // padding counts twice here because it is taken off on both sides.
    EXPECT_EQ(home_hero::textRightEdge(72, 32, 248, 700), 72 + 32 + 248 + 36 + (700 - 72 - 64 - 248 - 36));
    // The free width would be -124 and is clamped to 0, so the edge is 304, past the window's own
    // 200.
    EXPECT_EQ(home_hero::textRightEdge(0, 20, 248, 200), 20 + 248 + 36);

    struct Case {
        double inset, padding, width;
        std::vector<double> stops, opacities;
    };
    // Wide: the text ends at 948, 652 free on the right: the image clears fully.
    const double c = 948.0 / 1600;
    // No margins and little room: the text reaches the right edge, dark all across.
    // Between: 120 free on the right of 1068.
    const double m = 948.0 / 1068, t = (1 - 120.0 / 320) * 0.68;
    // The last opacity falls with the room right of the text and reaches 0 from 320 on. The first
    // row has 652 free and ends at 0. The second has none, so its stops meet at 1 and the opacity
    // stays 0.68. The third has 120 free: (1 - 0.375) * 0.68 = 0.425. The third stop and its
    // opacity lie halfway between their neighbours.
    for (const Case& k : {Case{72, 32, 1600, {0, c, c + (1 - c) / 2, 1}, {0.78, 0.68, 0.34, 0}},
                          Case{0, 0, 500, {0, 1, 1, 1}, {0.78, 0.68, 0.68, 0.68}},
                          Case{72, 32, 1068, {0, m, m + (1 - m) / 2, 1}, {0.78, 0.68, (0.68 + t) / 2, t}}}) {
        const auto g = home_hero::leftGradient(k.inset, k.padding, k.width);
        // Guards the indexing in the loop below.
        ASSERT_EQ(g.stops.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // The expected stops are quotients worked out in another way, so they are compared
            // within a tolerance, not bit for bit.
            EXPECT_NEAR(g.stops[i], k.stops[i], 1e-9) << k.width << " stop " << i;
            EXPECT_NEAR(g.opacities[i], k.opacities[i], 1e-9) << k.width << " opacity " << i;
        }
    }
}

}  // namespace
}  // namespace tavro
