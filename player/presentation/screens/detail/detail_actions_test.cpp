// The wait of a detail page for its player: the player swapping itself for
// the next or previous episode (pop and push inside one turn, as episode
// switching and auto-advance do) while pages wait, and the page leaving while
// its player plays.
#include "player/presentation/screens/detail/detail_actions.h"

#include "player/core/navigation/navigator.h"
#include "player/core/router/app_router.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/sources_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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

TEST_F(PlayerWait, EveryWaitEndsThroughEpisodeSwitchesInTheSameTurn) {
    QObject page;
    const int depth = router->rootNavigator()->depth();
    std::vector<std::shared_ptr<test::TaskProbe<void>>> waits;
    for (int n = 0; n < 300; ++n) {
        waits.push_back(startTask(pushPlayer(container, &page, target, episode(n))));
        // Pop and push in one turn: two route changes while the page waits.
        switchEpisode(n + 1000);
        // Some waits wake before the player goes, some after.
        if (n % 2 == 0) turn();
        router->pop();
    }
    ASSERT_TRUE(test::spinUntil([&] {
        return std::all_of(waits.begin(), waits.end(), [](const auto& w) { return w->done; });
    }));
    for (const auto& w : waits) EXPECT_FALSE(w->failed());
    EXPECT_EQ(router->rootNavigator()->depth(), depth);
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
