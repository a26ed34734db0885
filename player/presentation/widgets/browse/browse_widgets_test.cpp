// The pure rules of the shared browse views: the entries of an item's
// context menu and where they lead, and what a continue-watching card says.
#include "player/presentation/widgets/browse/continue_watching_card.h"
#include "player/presentation/widgets/browse/media_context.h"

#include "player/domain/source_navigation.h"
#include "player/l10n/localizations.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

const SourceId kSource{QStringLiteral("acc:owner:s1")};

ItemRef ref(ItemKind kind, const char* id) {
    return ItemRef{kSource, kind, QString::fromLatin1(id)};
}

QStringList namesOf(const std::vector<MediaContextAction>& actions) {
    QStringList names;
    for (const auto action : actions) names << toName(action);
    return names;
}

TEST(MediaContext, EntriesFollowTheKindAndWhatTheTargetCarries) {
    const ItemRef show = ref(ItemKind::show, "sh");
    struct Case {
        const char* name;
        MediaContextTarget target;
        QStringList actions;
    };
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
    EXPECT_EQ(mediaContextLocation(MediaContextAction::goToShow, {episode, show, std::nullopt}),
              detailLocation(SourceTarget{episode}));
    EXPECT_EQ(mediaContextLocation(MediaContextAction::goToShow, {ref(ItemKind::season, "s1"), show, std::nullopt}),
              detailLocation(SourceTarget{show}));
    EXPECT_EQ(mediaContextLocation(MediaContextAction::goToShow, {movie, std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(mediaContextLocation(MediaContextAction::movieDetails, {movie, std::nullopt, std::nullopt}),
              QStringLiteral("/s/acc:owner:s1/movie/m1"));
    EXPECT_EQ(mediaContextLocation(MediaContextAction::play, {movie, std::nullopt, std::nullopt}), std::nullopt);

    const auto entries = mediaContextEntries({episode, show, show}, *currentAppLocalizations());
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
    EXPECT_EQ(continueWatchingTitle(episode), QStringLiteral("The Show"));
    EXPECT_TRUE(continueWatchingHasCaption(episode, QString()));
    episode.durationSeconds = 2400;
    episode.userState.progressSeconds = 600;
    EXPECT_EQ(continueWatchingCaption(episode, QStringLiteral("Den +1"), *texts),
              QStringLiteral("S1:E1 \u00b7 Pilot \u00b7 30m left \u00b7 Den +1"));

    ItemSummary movie;
    movie.ref = ref(ItemKind::movie, "m");
    movie.title = QStringLiteral("Heat");
    movie.subtitle = QStringLiteral("1995");
    EXPECT_TRUE(continueWatchingEpisodeParts(movie).isEmpty());
    EXPECT_FALSE(continueWatchingHasCaption(movie, QString()));
    EXPECT_TRUE(continueWatchingHasCaption(movie, QStringLiteral("Den")));
    EXPECT_EQ(continueWatchingTitle(movie), QStringLiteral("Heat"));
}

}  // namespace
}  // namespace tavro
