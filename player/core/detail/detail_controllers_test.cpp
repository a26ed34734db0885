// The detail controllers over the real item and children queries with a
// scripted source: loading, optimistic writes and their undoing, next-up,
// the season's episode list and its watched writes.
#include "player/core/detail/detail_controllers.h"
#include "player/core/detail/media_info_query.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeMediaSource;
using test::runTask;

class DetailControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        source->capabilitySet = {SourceCapability::favorites, SourceCapability::watchedState,
                                 SourceCapability::nextUp, SourceCapability::mediaInfo};
        ItemDetail heat;
        heat.summary = test::summary(source->id(), QStringLiteral("heat"));
        heat.summary.title = QStringLiteral("Heat");
        heat.summary.durationSeconds = 6000;
        heat.summary.userState.progressSeconds = 600;
        source->details[QStringLiteral("heat")] = heat;

        ItemDetail show;
        show.summary = test::summary(source->id(), QStringLiteral("show"), ItemKind::show);
        show.summary.title = QStringLiteral("The Show");
        show.summary.poster = ArtworkRef{QStringLiteral("sp")};
        source->details[QStringLiteral("show")] = show;
        ItemSummary s1 = test::summary(source->id(), QStringLiteral("s1"), ItemKind::season);
        s1.index = 1;
        source->childrenById[QStringLiteral("show")] = {s1};
        std::vector<ItemSummary> episodes;
        for (int i = 1; i <= 10; ++i) {
            ItemSummary e = test::summary(source->id(), QStringLiteral("e%1").arg(i), ItemKind::episode);
            e.index = i;
            episodes.push_back(e);
        }
        source->childrenById[QStringLiteral("s1")] = episodes;
    }

    template <typename P>
    auto watch(const P& provider) {
        auto sub = world.container().listen(provider, [](const auto&, const auto&) {});
        world.turn();
        return sub;
    }
    QStringList writes() const {
        QStringList out;
        for (const QString& e : source->events)
            if (e.startsWith(QStringLiteral("set")) && !e.endsWith(QStringLiteral(" done"))) out << e;
        return out;
    }

    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
    ItemRef heat{source->id(), ItemKind::movie, QStringLiteral("heat")};
    ItemRef show{source->id(), ItemKind::show, QStringLiteral("show")};
};

TEST_F(DetailControllersTest, AFilmLoadsAndItsWritesShowAtOnceAndUndoOnFailure) {
    world.start();
    auto movie = watch(sourceMovieProvider(heat));
    ASSERT_TRUE(movie.read().isData()) << movie.read().errorText().toStdString();
    EXPECT_EQ(movie.read().value().title, QStringLiteral("Heat"));
    EXPECT_EQ(movie.read().value().progress->percentage, 10.0);
    auto controller = world.container().notifier(sourceMovieProvider(heat));

    // The write shows before the source answers.
    source->delay(QStringLiteral("setFavorite"), 100ms);
    auto task = controller->toggleFavorite();
    EXPECT_TRUE(movie.read().value().isFavorite);
    clock.advance(100ms);
    world.turn();
    EXPECT_EQ(writes(), QStringList{QStringLiteral("setFavorite heat=1")});

    // A failed write puts the previous value back and reaches the caller.
    source->delay(QStringLiteral("setWatched"), 0ms);
    source->failAll(QStringLiteral("setWatched"), std::make_exception_ptr(SourceException(SourceErrorKind::server)));
    const auto before = movie.read().value();
    EXPECT_THROW(runTask(controller->setWatched(true)), SourceException);
    EXPECT_EQ(movie.read().value().progress, before.progress);

    source->succeed(QStringLiteral("setWatched"));
    runTask(controller->setWatched(true));
    EXPECT_TRUE(movie.read().value().progress->watched);
    EXPECT_EQ(movie.read().value().progress->positionSeconds, 600);
    EXPECT_EQ(movie.read().value().progress->percentage, 100.0);
    runTask(controller->setWatched(false));
    EXPECT_EQ(movie.read().value().progress, std::nullopt);
}

TEST_F(DetailControllersTest, AWriteTheSourceCannotDoFailsBeforeAnythingChanges) {
    source->withhold<Favorites>();
    source->delay(QStringLiteral("item"), 1s);
    world.start();
    auto movie = watch(sourceMovieProvider(heat));
    auto controller = world.container().notifier(sourceMovieProvider(heat));
    // Even while loading.
    try {
        runTask(controller->toggleFavorite());
        ADD_FAILURE() << "no error";
    } catch (const UnsupportedFacetError& e) {
        EXPECT_STREQ(e.what(), "the source does not support Favorites");
    }
    EXPECT_TRUE(movie.read().isLoading());
    clock.advance(1s);
    world.turn();
    ASSERT_TRUE(movie.read().isData());
    EXPECT_THROW(runTask(controller->toggleFavorite()), UnsupportedFacetError);
    EXPECT_FALSE(movie.read().value().isFavorite);
    EXPECT_TRUE(writes().isEmpty());

    // A show's favourite while the show is still loading does nothing.
    source->delay(QStringLiteral("item"), 1s);
    auto page = watch(sourceShowProvider(show));
    runTask(world.container().notifier(sourceShowProvider(show))->toggleFavorite());
    EXPECT_TRUE(page.read().isLoading());
}

TEST_F(DetailControllersTest, NextUpFollowsTheServerAndKeepsTheFavourite) {
    ItemSummary next = test::summary(source->id(), QStringLiteral("e4"), ItemKind::episode);
    next.parentIndex = 1;
    source->nextUpByShow[QStringLiteral("show")] = next;
    world.start();
    auto page = watch(sourceShowProvider(show));
    world.turn();
    ASSERT_TRUE(page.read().isData()) << page.read().errorText().toStdString();
    EXPECT_EQ(page.read().value().nextUpEpisodeId, QStringLiteral("e4"));
    EXPECT_EQ(page.read().value().nextUpSeasonNumber, 1);
    ASSERT_EQ(page.read().value().seasons.size(), 1u);

    auto controller = world.container().notifier(sourceShowProvider(show));
    runTask(controller->toggleFavorite());
    EXPECT_TRUE(page.read().value().isFavorite);

    // The server's next-up is gone on the refetch: the page loses it, keeps
    // the favourite it shows (the source still says not favourite).
    // A favourite toggled while the lookup runs stays.
    source->details[QStringLiteral("show")].isFavorite = true;
    source->nextUpByShow.clear();
    source->delay(QStringLiteral("nextUp"), 50ms);
    runTask(controller->refresh());
    world.turn();
    EXPECT_EQ(page.read().value().nextUpEpisodeId, QStringLiteral("e4")) << "kept across the refetch";
    ASSERT_TRUE(page.read().value().isFavorite);
    source->delay(QStringLiteral("setFavorite"), 100ms);
    auto unfavourite = controller->toggleFavorite();
    EXPECT_FALSE(page.read().value().isFavorite);
    clock.advance(50ms);
    world.turn();
    EXPECT_EQ(page.read().value().nextUpEpisodeId, std::nullopt);
    EXPECT_FALSE(page.read().value().isFavorite);
    clock.advance(50ms);
    world.turn();
}

TEST_F(DetailControllersTest, SeasonEpisodesAndTheirWatchedWrites) {
    world.start();
    auto list = watch(sourceSeasonProvider(SeasonKey{1, show}));
    world.turn();
    ASSERT_TRUE(list.read().isData()) << list.read().errorText().toStdString();
    ASSERT_EQ(list.read().value().size(), 10u);
    const EpisodeView fourth = list.read().value()[3];
    EXPECT_EQ(fourth.showTitle, QStringLiteral("The Show"));
    EXPECT_EQ(fourth.showPoster, (SourceArt{source->id(), ArtworkRef{QStringLiteral("sp")}}));
    auto controller = world.container().notifier(sourceSeasonProvider(SeasonKey{1, show}));

    runTask(controller->episode(fourth, EpisodeWatchedAction::thisAndPrevious));
    EXPECT_EQ(writes(), (QStringList{QStringLiteral("setWatched e1=1"), QStringLiteral("setWatched e2=1"),
                                     QStringLiteral("setWatched e3=1"), QStringLiteral("setWatched e4=1")}));
    // The refetch after the write answers with the source's (unchanged)
    // state, so look at the optimistic list through a failure instead.
    source->events.clear();
    source->failAll(QStringLiteral("setWatched"), std::make_exception_ptr(SourceException(SourceErrorKind::server)));
    world.turn();
    const auto before = list.read().value();
    EXPECT_THROW(runTask(controller->episode(list.read().value()[5], EpisodeWatchedAction::thisAndPrevious)),
                 SourceException);
    EXPECT_EQ(writes(), QStringList{QStringLiteral("setWatched e1=1")}) << "the first failure stops the rest";
    EXPECT_EQ(list.read().value(), before);

    // A season the show does not have.
    auto missing = watch(sourceSeasonProvider(SeasonKey{7, show}));
    world.turn();
    ASSERT_TRUE(missing.read().hasError());
    try {
        std::rethrow_exception(missing.read().error());
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::notFound);
    }
}

TEST_F(DetailControllersTest, OptimisticEpisodeMarksChangeExactlyTheChosenEpisodes) {
    world.start();
    auto list = watch(sourceSeasonProvider(SeasonKey{1, show}));
    world.turn();
    ASSERT_TRUE(list.read().isData());
    auto controller = world.container().notifier(sourceSeasonProvider(SeasonKey{1, show}));
    source->delay(QStringLiteral("setWatched"), 1s);
    auto running = controller->episode(list.read().value()[3], EpisodeWatchedAction::thisAndPrevious);
    std::vector<int> watched;
    const auto shown = list.read();
    for (const EpisodeView& e : shown.value())
        if (e.progress && e.progress->watched) watched.push_back(e.episodeNumber);
    EXPECT_EQ(watched, (std::vector<int>{1, 2, 3, 4}));
    for (int i = 0; i < 4; ++i) {
        clock.advance(1s);
        world.turn();
    }
}

TEST_F(DetailControllersTest, SimilarAndMediaInfoOfASource) {
    source->similarById[QStringLiteral("heat")] = {test::summary(source->id(), QStringLiteral("ronin"))};
    MediaFileInfo file;
    file.fileName = QStringLiteral("Heat.mkv");
    source->mediaInfoById[QStringLiteral("heat")] = {file};
    auto bare = world.addSource(QStringLiteral("bare"));
    bare->withhold<Similar>();
    world.start();
    auto similar = watch(sourceSimilarProvider(heat));
    world.turn();
    ASSERT_TRUE(similar.read().isData());
    EXPECT_EQ(test::idsOf(similar.read().value()), std::vector<QString>{QStringLiteral("ronin")});
    auto none = watch(sourceSimilarProvider(ItemRef{bare->id(), ItemKind::movie, QStringLiteral("x")}));
    ASSERT_TRUE(none.read().isData());
    EXPECT_TRUE(none.read().value().empty());
    EXPECT_EQ(bare->started(QStringLiteral("similar")), 0);

    const auto files = runTask(world.container().future(sourceMediaInfoProvider(heat)));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].fileName, QStringLiteral("Heat.mkv"));
    EXPECT_EQ(freshnessKeys(SourceTarget{show}).size(), 2u);
    EXPECT_EQ(freshnessKeys(SourceTarget{heat}).size(), 1u);
}

}  // namespace
}  // namespace tavro
