/*
 * Builds the flush provider in a container with an in-memory progress box, one fake source and a
 * fake clock, and checks when a run starts and what it pushes. Records and the source's status
 * have to be set up before start(), because building the provider runs the flush at once when the
 * source list is not empty. Later runs come from resume() or setStatus(). Results are read from
 * the source's pushes, the store and the captured log.
 */
#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/playback/playback_progress_test_support.h"
#include "player/core/playback/source_progress_flush.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::LogCapture;
using test::ProgressSource;

class SourceProgressFlushTest : public ::testing::Test {
protected:
    SourceProgressFlushTest() {
        source = std::make_shared<ProgressSource>(test::progressTestSource(QStringLiteral("a")));
        box = Box::inMemory(QStringLiteral("playback_progress"));
        store = std::make_shared<PersistentPlaybackProgressStore>(box);
    }

    void start(SourceList sources) {
        // The object map is separate from the source list, so the source can be found by its id
        // even when the list is empty.
        std::map<QString, std::shared_ptr<MediaSource>> objects{{source->id().value, source}};
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            thirdPartySourcesProvider.overrideWithValue(std::move(sources)),
            mediaSourceProvider.overrideWith([objects](Ref, const SourceId& id) -> std::shared_ptr<MediaSource> {
                auto it = objects.find(id.value);
                return it == objects.end() ? nullptr : it->second;
            }),
            playbackProgressBoxProvider.overrideWithValue(box),
            clockProvider.overrideWithValue(&clock),
            timerFactoryProvider.overrideWithValue(&clock),
        });
        // The provider disposes itself when nothing listens, so the subscription is kept in a
        // member for the length of the test.
        watch = container->listen(sourceProgressFlushProvider, [](const auto&, const auto&) {});
    }

    // The 10 and 100 saved here appear as "100 10" in the push text the tests expect.
    void addUnsynced(const QString& id) {
        store->save(LocalPlaybackProgress{source->id().value, id, QStringLiteral("movie"), 10, 100, clock.now(),
                                          std::nullopt});
    }

    std::shared_ptr<SourceProgressFlush> flush() { return container->read(sourceProgressFlushProvider); }
    void resume() {
        Q_EMIT container->read(appLifecycleSourceProvider)->changed(AppLifecycleState::resumed);
    }

    // Order matters: members are destroyed from the last to the first, so the subscription goes
    // before the container, and the container before the clock it points to.
    FakeClock clock;
    std::shared_ptr<ProgressSource> source;
    std::shared_ptr<Box> box;
    std::shared_ptr<PersistentPlaybackProgressStore> store;
    std::unique_ptr<ProviderContainer> container;
    ProviderSubscription<std::shared_ptr<SourceProgressFlush>> watch;
};

// No gate holds the push back, so the run has ended by the time start() returns and its effects
// can be checked directly.
TEST_F(SourceProgressFlushTest, RunsAtOnceAndLogsOnlyWhatItSynced) {
    addUnsynced(QStringLiteral("m1"));
    LogCapture log;
    start({source->source()});
    EXPECT_EQ(source->pushes, QStringList{QStringLiteral("m1 100 10 open")});
    EXPECT_TRUE(store->unsynced().empty());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[sourceProgressFlush] Synced 1 offline position(s)")});

    // Nothing left: a run that syncs nothing writes no line.
    resume();
    EXPECT_FALSE(flush()->isRunning());
    EXPECT_EQ(log.lines().size(), 1);
}

// The waiting record would be pushed by any run, so an empty push list shows that none started.
// The later run still finds the source, because it looks it up by the id in the record and not in
// the list.
TEST_F(SourceProgressFlushTest, AnEmptySourceListDoesNotRunAtOnce) {
    addUnsynced(QStringLiteral("m1"));
    start({});
    EXPECT_TRUE(source->pushes.isEmpty());
    // The application coming back still runs it.
    resume();
    EXPECT_EQ(source->pushes.size(), 1);
}

TEST_F(SourceProgressFlushTest, TriggersDuringARunAreDropped) {
    addUnsynced(QStringLiteral("m1"));
    // The gate keeps the push of m1 pending, so the run is still in flight when the next triggers
    // arrive.
    source->gate.emplace();
    start({source->source()});
    ASSERT_TRUE(flush()->isRunning());

    addUnsynced(QStringLiteral("m2"));
    resume();
    source->setStatus(SourceConnectionStatus::remote);
    source->gate->complete();
    EXPECT_FALSE(flush()->isRunning());
    // m2 came after the run read the records; the dropped triggers did not
    // start another.
    EXPECT_EQ(source->pushes, QStringList{QStringLiteral("m1 100 10 open")});
    EXPECT_EQ(store->unsynced().size(), 1u);

    // With the gate gone the next run ends at once. It pushes only m2, which takes the total from
    // 1 to 2.
    source->gate.reset();
    resume();
    EXPECT_EQ(source->pushes.size(), 2);
    EXPECT_TRUE(store->unsynced().empty());
}

TEST_F(SourceProgressFlushTest, OnlyAnOnlineStatusTriggersARun) {
    // Set before start(), so the immediate run finds the source unreachable and leaves the record
    // unsynced for the steps below.
    source->setStatus(SourceConnectionStatus::unreachable);
    addUnsynced(QStringLiteral("m1"));
    start({source->source()});
    EXPECT_TRUE(source->pushes.isEmpty());

    // A change to connecting reaches the status listener but is not online, so nothing runs; relay
    // counts as online and pushes the record.
    source->setStatus(SourceConnectionStatus::connecting);
    EXPECT_TRUE(source->pushes.isEmpty());
    source->setStatus(SourceConnectionStatus::relay);
    EXPECT_EQ(source->pushes.size(), 1);
}

TEST_F(SourceProgressFlushTest, AFailedRunIsLoggedAndClearsTheFlag) {
    addUnsynced(QStringLiteral("m1"));
    // With the box closed the run fails instead of syncing, and the failure ends up in the catch
    // block of trigger().
    box->close();
    LogCapture log;
    start({source->source()});
    EXPECT_FALSE(flush()->isRunning());
    // Asserted rather than expected, since the next check indexes the first line.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[sourceProgressFlush] "))) << log.joined().toStdString();
}

}  // namespace
}  // namespace tavro
