/*
 * Runs the orphan download sweep against in-memory sources and an in-memory database, and checks
 * which media rows survive. The fixture puts its own service into a provider container, so the
 * sweep and the assertions work on the same database. Time is the fake clock of the sources, which
 * moves only as the test turns the event loop.
 */
#include "player/core/downloads/download_providers.h"
#include "player/core/downloads/download_service_fixture.h"

#include "player/core/sources/source_registry.h"
#include "player/core/sources/sources_test_support.h"

#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

class OrphanSweep : public testing::Test {
protected:
    void SetUp() override {
        db = inMemoryDownloadDatabase();
        service = createNativeDownloadService({&sources.clock, &sources.clock, &speed});
        service->setDatabase(db);
        auto overrides = sources.overrides();
        // The cast to the base pointer gives the override the provider's value type, while the
        // fixture keeps the concrete type.
        overrides.push_back(downloadManagerProvider.overrideWithValue(std::shared_ptr<DownloadService>(service)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    void TearDown() override { service->dispose(); }
    void downloaded(const QString& id, const QString& source) {
        runTask(db->saveMedia(finishedDownload(id, id, source, sources.clock.now())));
    }
    // Alternates event processing with 10 ms steps of the fake clock, at most 500 times, so a wait
    // gives up after 5 simulated seconds. The condition is read once more at the end, so a change
    // made by the last turn still counts.
    bool turnUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            QCoreApplication::processEvents();
            sources.clock.advance(10ms);
        }
        return done();
    }
    QStringList mediaIds() const {
        QStringList ids;
        for (const auto& m : db->getAllMedia()) ids << m.id;
        // Sorted so that comparisons do not depend on the order the database returns.
        ids.sort();
        return ids;
    }

    // Declared first because the speed tracker is built from its clock; the container, declared
    // last, is destroyed first.
    InMemorySources sources;
    DownloadSpeedTracker speed{sources.clock};
    std::shared_ptr<DownloadDatabase> db;
    std::shared_ptr<NativeDownloadService> service;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(OrphanSweep, RemovesTheDownloadsOfAccountsThatAreGone) {
    runTask(sources.store->putAccount(testRecord(QStringLiteral("a"))));
    runTask(sources.store->putAccount(testRecord(QStringLiteral("b"))));
    downloaded(QStringLiteral("ofA"), QStringLiteral("a:owner:s1"));
    downloaded(QStringLiteral("ofB"), QStringLiteral("b:owner:s1"));
    downloaded(QStringLiteral("ofGone"), QStringLiteral("gone:owner:s1"));
    // This source has no account prefix and matches neither account, yet the row must survive both
    // sweeps.
    downloaded(QStringLiteral("legacy"), QStringLiteral("tavro"));

    LogCapture log;
    auto sweep = container->listen(orphanDownloadSweepProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(turnUntil([&] { return mediaIds().size() == 3; })) << mediaIds().join(u',').toStdString();
    EXPECT_EQ(mediaIds(), (QStringList{QStringLiteral("legacy"), QStringLiteral("ofA"), QStringLiteral("ofB")}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[downloads] Removed 1 download(s) of accounts that no longer exist")));

    // Removing an account sweeps again; a change that leaves the set of
    // accounts as it was does not.
    auto registry = container->notifier(sourceRecordsProvider);
    runTask(registry->markNeedsReauth(QStringLiteral("b")));
    downloaded(QStringLiteral("ofGone2"), QStringLiteral("gone:owner:s1"));
    // A condition that never holds uses up all 500 turns, giving an unwanted sweep time to show
    // itself by deleting the orphan just added.
    turnUntil([] { return false; });
    EXPECT_TRUE(db->getMedia(QStringLiteral("ofGone2")));
    runTask(registry->removeAccount(QStringLiteral("a")));
    ASSERT_TRUE(turnUntil([&] { return !db->getMedia(QStringLiteral("ofA")); }));
    // Checked without further turns: the sweep that drops the removed account's row must also have
    // taken the orphan left over from before.
    EXPECT_FALSE(db->getMedia(QStringLiteral("ofGone2")));
    EXPECT_TRUE(db->getMedia(QStringLiteral("ofB")));
    EXPECT_TRUE(db->getMedia(QStringLiteral("legacy")));
}

}  // namespace
