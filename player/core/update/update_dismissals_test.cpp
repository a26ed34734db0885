// The dismissed update prompts: the keys stored as true; a box that cannot
// be opened reads as none.
#include "player/core/update/update_dismissals.h"

#include "player/foundation/state/provider_container.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Runs the provider over an in-memory box, so the result depends on nothing but the three stored
// values.
TEST(UpdateDismissalsTest, OnlyKeysStoredAsTrueAreDismissed) {
    auto box = Box::inMemory(QStringLiteral("update_dismissals"));
    box->put(QStringLiteral("2.5.0"), true);
    box->put(QStringLiteral("2.4.1"), false);
    // The text "true" is not the boolean true, so this key must stay out of the set.
    box->put(QStringLiteral("odd"), QStringLiteral("true"));
    ProviderContainer container({updateDismissalBoxProvider.overrideWithValue(box)});
    EXPECT_EQ(test::runTask(container.future(updateDismissalProvider)), (QSet<QString>{QStringLiteral("2.5.0")}));
}

TEST(UpdateDismissalsTest, ABoxThatCannotOpenMeansNoneDismissed) {
    ProviderContainer container({updateDismissalBoxProvider.overrideWith([](Ref) -> QCoro::Task<std::shared_ptr<Box>> {
        // The unreachable co_return below makes this lambda a coroutine, so the error surfaces
        // when the task is awaited instead of escaping from the call itself.
        throw std::runtime_error("disk full");
        co_return std::shared_ptr<Box>();
    })});
    EXPECT_EQ(test::runTask(container.future(updateDismissalProvider)), QSet<QString>{});
}

}  // namespace
}  // namespace tavro
