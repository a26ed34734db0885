// The removal confirmation: its texts with and without downloads, a slow
// download service, and the dialog answering what closed it.
#include "player/presentation/screens/sources/confirm_remove_account.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// The texts take only the display name from this account, so "This device" opens the expected
// body.
const ProviderAccount kAccount{QStringLiteral("flocal"), SourceKind::files, QStringLiteral("This device"),
                               QStringLiteral("source/flocal"), QStringLiteral("owner"), false};

TEST(ConfirmRemoveAccount, Texts) {
    // An empty footprint has count 0, which selects the body without downloads; both nullopt
    // arguments fall back to the default wording.
    const auto none = removeAccountTexts(kAccount, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(none.title, QStringLiteral("Remove this account?"));
    EXPECT_EQ(none.body, QStringLiteral("This device and its servers are removed from this device. Nothing changes on the server."));
    EXPECT_EQ(none.confirm, QStringLiteral("Remove"));
    EXPECT_EQ(none.cancel, QStringLiteral("Cancel"));
    // 1536 / 1024 = 1.5, hence "1.5 KB", and the count of 1 checks the singular.
    const auto one = removeAccountTexts(kAccount, {1536, 1}, QStringLiteral("T"), QStringLiteral("Remove server"));
    EXPECT_EQ(one.title, QStringLiteral("T"));
    EXPECT_EQ(one.confirm, QStringLiteral("Remove server"));
    EXPECT_TRUE(one.body.endsWith(QStringLiteral("\n\nThis also deletes 1 download (1.5 KB)."))) << one.body.toStdString();
    // 3 GiB is 3221225472 bytes, beyond the range of a 32-bit int, so the product starts from a
    // long long. It lies above the GB limit and is written with two decimals.
    const auto many = removeAccountTexts(kAccount, {3LL * 1024 * 1024 * 1024, 4}, std::nullopt, std::nullopt);
    EXPECT_TRUE(many.body.endsWith(QStringLiteral("This also deletes 4 downloads (3.00 GB)."))) << many.body.toStdString();
}

TEST(ConfirmRemoveAccount, FootprintWaitsAtMostFiveSeconds) {
    FakeClock clock;
    // The query waits on this, so it gives no answer until complete() is called.
    Completer never;
    ProviderContainer container({
        timerFactoryProvider.overrideWithValue(&clock),
        downloadFootprintQueryProvider.overrideWithValue(DownloadFootprintQuery([never](QString) -> QCoro::Task<DownloadFootprint> {
            co_await never.future();
            co_return DownloadFootprint{10, 1};
        })),
    });
    auto probe = test::startTask(accountDownloadFootprint(container, QStringLiteral("flocal")));
    // The fake clock moves only when told to: after 4 s the task must still wait, and one more
    // second reaches the limit exactly.
    clock.advance(std::chrono::seconds(4));
    EXPECT_FALSE(probe->done);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(probe->done);
    // Zeros rather than {10, 1} show that the time-out answered, not the query.
    EXPECT_EQ(probe->value(), DownloadFootprint{});
    // Lets the suspended query finish while the clock and the container still exist.
    never.complete();
}

}  // namespace
}  // namespace tavro
