/*
 * Checks how long a media source object lives: when an entry builds it, which changes leave it in
 * place and when it is released. Objects come from a fake builder and write numbered events to a
 * shared log, so comparing the whole log checks both the order and the absence of extra builds or
 * disposals. Following starts after the build, and it ends before the disposal. The last test uses
 * the real builder instead, to show when a source gets no object at all.
 */
#include "player/core/sources/factories/factories_test_support.h"
#include "tests/support/log_capture.h"

namespace tavro {
namespace {

using test::conn;
using test::sid;
using test::testRecord;

class MediaSourceEntry : public test::FactoryTest {
protected:
    void SetUp() override {
        storeRecord(testRecord(QStringLiteral("a"), SourceKind::jellyfin, 1, {QStringLiteral("s1"), QStringLiteral("s2")}));
        start({fakeBuilder()});
    }
    // The transform receives a const list, so the change is made on a copy, and the returned copy
    // replaces the list. The update has run to its end when this returns, so a test can read the
    // entries straight away.
    void updateServers(std::function<void(std::vector<SourceServer>&)> change) {
        SourceRecordsNotifier::ServersTransform transform = [change](const std::vector<SourceServer>& servers) {
            auto copy = servers;
            change(copy);
            return copy;
        };
        run(registry()->updateServers(QStringLiteral("a"), transform));
    }
    // A gone server stays in the record but drops out of the source list, which is what the
    // entries react to.
    void setGone(const QString& serverId, bool gone) {
        updateServers([serverId, gone](std::vector<SourceServer>& servers) {
            for (auto& s : servers) {
                if (s.id == serverId) s.gone = gone;
            }
        });
    }
};

TEST_F(MediaSourceEntry, RecordChangesKeepTheObject) {
    auto watched = container->listen(mediaSourceProvider(sid("a:owner:s1")), [](const auto&, const auto&) {});
    const auto first = watched.read();
    ASSERT_TRUE(first);
    const int n = test::numberOf(first);
    EXPECT_EQ(*events, (QStringList{QStringLiteral("build #%1 a:owner:s1").arg(n), QStringLiteral("follow #%1").arg(n)}));
    EXPECT_EQ(reconnector->knownIds(), QSet<SourceId>{sid("a:owner:s1")});

    // Changes the name, the addresses and then the sign-in flag. The entry selects only whether
    // its id is listed, and that answer stays true through all three, so the log keeps its two
    // events.
    updateServers([](std::vector<SourceServer>& servers) {
        servers[0].name = QStringLiteral("Renamed");
        servers[0].connections.push_back(conn("http://10.0.0.9:8096", true));
    });
    auto profile = registry();
    run(profile->markNeedsReauth(QStringLiteral("a")));
    ASSERT_EQ(container->read(sourcesProvider).front().server.name, QStringLiteral("Renamed"));

    EXPECT_EQ(watched.read().get(), first.get());
    EXPECT_EQ(object("a:owner:s1").get(), first.get());
    EXPECT_EQ(events->size(), 2) << events->join(u'\n').toStdString();
}

// Removal must dispose the object even when nobody watches its entry.
TEST_F(MediaSourceEntry, RemovingTheAccountDetachesThenDisposesWatchedOrNot) {
    auto watched = container->listen(mediaSourceProvider(sid("a:owner:s1")), [](const auto&, const auto&) {});
    const int w = test::numberOf(watched.read());
    const int u = test::numberOf(object("a:owner:s2"));  // read once, then left alone
    events->clear();

    // Both entries release their object from their own listener on the source list, so s2 is
    // disposed without a read. The rebuild that follows finds the id unlisted and gives null.
    run(registry()->removeAccount(QStringLiteral("a")));

    EXPECT_EQ(*events, (QStringList{QStringLiteral("unfollow #%1").arg(w), QStringLiteral("dispose #%1").arg(w),
                                    QStringLiteral("unfollow #%1").arg(u), QStringLiteral("dispose #%1").arg(u)}));
    EXPECT_TRUE(reconnector->knownIds().isEmpty());
    EXPECT_EQ(watched.read(), nullptr);
    EXPECT_EQ(object("a:owner:s2"), nullptr);
    // The listener and the entry's own disposal both call the same release function; a shared flag
    // turns the second call into nothing.
    EXPECT_EQ(events->size(), 4);  // nothing disposed twice, nothing rebuilt
}

TEST_F(MediaSourceEntry, AnIdThatLeavesAndReturnsGetsAFreshObject) {
    auto watched = container->listen(mediaSourceProvider(sid("a:owner:s2")), [](const auto&, const auto&) {});
    const int first = test::numberOf(watched.read());
    events->clear();

    // The entry stays watched throughout, so it turns null when the id leaves and builds again
    // when it returns. The new number proves that the disposed object was not brought back.
    setGone(QStringLiteral("s2"), true);
    EXPECT_EQ(watched.read(), nullptr);
    setGone(QStringLiteral("s2"), false);
    const auto second = watched.read();
    ASSERT_TRUE(second);
    const int n = test::numberOf(second);
    EXPECT_NE(n, first);
    EXPECT_EQ(*events, (QStringList{QStringLiteral("unfollow #%1").arg(first), QStringLiteral("dispose #%1").arg(first),
                                    QStringLiteral("build #%1 a:owner:s2").arg(n), QStringLiteral("follow #%1").arg(n)}));
    EXPECT_EQ(reconnector->knownIds(), QSet<SourceId>{sid("a:owner:s2")});
}

TEST_F(MediaSourceEntry, InvalidatingDisposesTheOldObjectBeforeBuildingTheNext) {
    auto watched = container->listen(mediaSourceProvider(sid("a:owner:s1")), [](const auto&, const auto&) {});
    const int w = test::numberOf(watched.read());
    const int u = test::numberOf(object("a:owner:s2"));
    events->clear();

    container->invalidate(mediaSourceProvider(sid("a:owner:s1")));  // watched: rebuilt at once
    const int w2 = test::numberOf(watched.read());
    container->invalidate(mediaSourceProvider(sid("a:owner:s2")));  // unwatched: rebuilt on its next read
    const int u2 = test::numberOf(object("a:owner:s2"));

    // In both cases the old object is unfollowed and disposed before the new one is built, so two
    // objects for one id are not in use together.
    EXPECT_EQ(*events, (QStringList{QStringLiteral("unfollow #%1").arg(w), QStringLiteral("dispose #%1").arg(w),
                                    QStringLiteral("build #%1 a:owner:s1").arg(w2), QStringLiteral("follow #%1").arg(w2),
                                    QStringLiteral("unfollow #%1").arg(u), QStringLiteral("dispose #%1").arg(u),
                                    QStringLiteral("build #%1 a:owner:s2").arg(u2), QStringLiteral("follow #%1").arg(u2)}));
}

TEST_F(MediaSourceEntry, UnknownIdsHaveNoObjectAndTheContainerEndDisposesTheRest) {
    EXPECT_EQ(object("a:owner:nope"), nullptr);
    const int n = test::numberOf(object("a:owner:s1"));
    events->clear();
    // Ending the container runs the disposal of the entry, which releases an object whose id is
    // still listed. The unknown id adds no event.
    container.reset();
    EXPECT_EQ(*events, (QStringList{QStringLiteral("unfollow #%1").arg(n), QStringLiteral("dispose #%1").arg(n)}));
}

// Without a kind's client, or with closed file storage, a source gets no object.
class NoObject : public test::FactoryTest {};

TEST_F(NoObject, KindsWithoutClientOrStorage) {
    storeRecord(testRecord(QStringLiteral("j"), SourceKind::jellyfin, 1));
    storeRecord(testRecord(QStringLiteral("t"), SourceKind::tavro, 2));
    storeRecord(testRecord(QStringLiteral("f"), SourceKind::files, 3));
    auto closed = std::make_shared<FilesKit>();
    int storageChecks = 0;
    int filesBuilt = 0;
    auto events = this->events;
    // Closed storage stops the files source in canBuildSource, before the builder runs. That is
    // why filesBuilt stays 0 and the log holds lines for the other two kinds only.
    closed->storageOpen = [&storageChecks](Ref) {
        ++storageChecks;
        return false;
    };
    closed->build = [&filesBuilt, events](Ref, Source source, std::function<void()>) {
        ++filesBuilt;
        return std::make_shared<test::FakeMediaSource>(source, events);
    };
    // No builder override here, so the default one runs, and the kits of the other kinds keep
    // their null default.
    start({filesKitProvider.overrideWithValue(closed)});

    test::LogCapture log;
    EXPECT_EQ(object("j:owner:s1"), nullptr);
    EXPECT_EQ(object("t:owner:s1"), nullptr);
    EXPECT_EQ(object("f:owner:s1"), nullptr);
    EXPECT_EQ(filesBuilt, 0);
    EXPECT_EQ(storageChecks, 1);
    EXPECT_EQ(log.lines(), (QStringList{
                               "[Sources] No client for SourceKind.jellyfin in this build; j:owner:s1 gets no media source",
                               "[Sources] No client for SourceKind.tavro in this build; t:owner:s1 gets no media source"}));
    EXPECT_TRUE(reconnector->knownIds().isEmpty());
}

}  // namespace
}  // namespace tavro
