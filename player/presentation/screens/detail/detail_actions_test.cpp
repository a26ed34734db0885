// The wait of a detail page for its player: the player swapping itself for
// the next or previous episode (pop and push inside one turn, as episode
// switching and auto-advance do) again and again, the page leaving while the
// player plays, and the wait ending only when the player has left.
#include "player/presentation/screens/detail/detail_actions.h"

#include "player/core/navigation/navigator.h"
#include "player/core/router/app_router.h"
#include "player/core/sources/sources_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

using test::startTask;

QString episode(int n) {
    return QStringLiteral("/s/j:owner:s1/player/e%1?t=0").arg(n);
}

class PlayerWait : public ::testing::Test {
protected:
    PlayerWait() {
        test::startTask(container.notifier(sourceRecordsProvider)->putAccount(test::testRecord(
            QStringLiteral("j"), SourceKind::jellyfin, 1)));
        router = container.read(appRouterProvider);
        router->mount();
    }
    // What the player does on next, previous and auto-advance.
    void switchEpisode(int n) {
        if (router->canPop() && router->pop()) router->push(episode(n));
    }
    static void turn() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    test::InMemorySources env;
    ProviderContainer container{env.overrides()};
    std::shared_ptr<AppRouter> router;
    SourceTarget target{ItemRef{SourceId{QStringLiteral("j:owner:s1")}, ItemKind::episode, QStringLiteral("e0")}};
};

TEST_F(PlayerWait, EndsWhenThePlayerLeavesAfterAThousandEpisodeSwitches) {
    QObject page;
    auto wait = startTask(pushPlayer(container, &page, target, episode(0)));
    const int depth = router->rootNavigator()->depth();
    for (int n = 1; n <= 1000; ++n) {
        switchEpisode(n);
        // Some switches land while the page's wake-up is still queued.
        if (n % 3 == 0) turn();
        ASSERT_FALSE(wait->done) << n;
    }
    EXPECT_EQ(router->rootNavigator()->depth(), depth);
    router->pop();
    ASSERT_TRUE(test::spinUntil([&] { return wait->done; }));
    EXPECT_FALSE(wait->failed());
}

TEST_F(PlayerWait, APageGoneWhileItsPlayerPlaysIsNotTouched) {
    auto page = std::make_unique<QObject>();
    auto wait = startTask(pushPlayer(container, page.get(), target, episode(0)));
    switchEpisode(1);
    page.reset();
    turn();
    router->pop();
    ASSERT_TRUE(test::spinUntil([&] { return wait->done; }));
    EXPECT_FALSE(wait->failed());
}

}  // namespace
}  // namespace tavro
