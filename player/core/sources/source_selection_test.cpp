/*
 * Checks how the source list, the locks, the active source and the all-servers set are derived
 * from stored account records. The fixture puts two accounts into an in-memory store, builds a
 * container over it and counts changes of the source list. The tests then drive notifiers and read
 * the derived providers again, so they rely on the fixture's starting records and on a started
 * write being done before the next read.
 */
#include "player/core/sources/source_selection.h"

#include "player/core/sources/sources_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::testRecord;

// The text has the form account:profile:server, so "j:owner:s1" is server s1 of account j.
SourceId sid(const char* text) {
    return SourceId{QString::fromLatin1(text)};
}

// Member order matters: `container` is built from `env` and `sub` listens on `container`, so
// destruction in reverse order ends the subscription first and releases `env` last. The
// constructor body runs after these initialisers, which is why `put` can already use `store`.
class SourceSelection : public ::testing::Test {
protected:
    SourceSelection() {
        // Account j has one open, one locked and one hidden server, and st has one open server.
        // With the lock closed, three of the four sources are listed.
        put(testRecord(QStringLiteral("j"), SourceKind::jellyfin, 1, {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")},
                       {{QStringLiteral("s2"), SourceLock::locked}, {QStringLiteral("s3"), SourceLock::hidden}}));
        put(testRecord(QStringLiteral("st"), SourceKind::stash, 2));
        sub = std::make_unique<ProviderSubscription<SourceList>>(
            container.listen(sourcesProvider, [this](const auto&, const auto&) { ++sourceChanges; }));
    }
    void put(const SourceAccountRecord& record) { test::startTask(store->putAccount(record)); }
    std::vector<QString> ids(const SourceList& list) {
        std::vector<QString> out;
        for (const auto& s : list) out.push_back(s.id().value);
        return out;
    }
    void unlock(bool open) { container.notifier(sourceLockProvider)->setState(open); }

    test::InMemorySources env;
    std::shared_ptr<Box>& box = env.box;
    std::shared_ptr<PersistentSourceStore>& store = env.store;
    ProviderContainer container{env.overrides()};
    std::unique_ptr<ProviderSubscription<SourceList>> sub;
    int sourceChanges = 0;
};

TEST_F(SourceSelection, LocksGateAndHideUntilUnlocked) {
    EXPECT_EQ(ids(container.read(sourcesProvider)), (std::vector<QString>{"j:owner:s1", "j:owner:s2", "st:owner:s1"}));
    // A locked source is gated but still listed, while a hidden one is gated and also left out of
    // the list above.
    EXPECT_EQ(container.read(gatedSourceIdsProvider), (QSet<SourceId>{sid("j:owner:s2"), sid("j:owner:s3")}));
    EXPECT_FALSE(container.read(windowSecureProvider));
    EXPECT_FALSE(container.read(sourcesLoadingProvider));
    unlock(true);
    EXPECT_EQ(container.read(sourcesProvider).size(), 4u);
    EXPECT_TRUE(container.read(gatedSourceIdsProvider).isEmpty());
    EXPECT_TRUE(container.read(windowSecureProvider));
}

TEST_F(SourceSelection, ActiveSourceFollowsSelectionUnlessGatedOrGone) {
    EXPECT_EQ(container.read(activeSourceIdProvider), sid("j:owner:s1"));
    container.notifier(selectedSourceIdProvider)->select(sid("st:owner:s1"));
    EXPECT_EQ(container.read(activeSourceIdProvider), sid("st:owner:s1"));
    // The selection is persisted too, under the key "active" of the box.
    EXPECT_EQ(box->get<QString>(QStringLiteral("active")), QStringLiteral("st:owner:s1"));
    // Selecting a gated or unknown id is accepted, but the active source then falls back to the
    // first one that is not gated, here s1 of j.
    container.notifier(selectedSourceIdProvider)->select(sid("j:owner:s2"));  // gated
    EXPECT_EQ(container.read(activeSourceIdProvider), sid("j:owner:s1"));
    container.notifier(selectedSourceIdProvider)->select(sid("gone:owner:s1"));
    EXPECT_EQ(container.read(activeSourceIdProvider), sid("j:owner:s1"));

    // Called directly, the function shows its limits: no sources gives no id, and when every
    // source is gated the first is still returned.
    EXPECT_EQ(activeSourceId({}, {}, std::nullopt), std::nullopt);
    const auto all = container.read(sourcesProvider);
    QSet<SourceId> everything;
    for (const auto& s : all) everything.insert(s.id());
    EXPECT_EQ(activeSourceId(all, everything, std::nullopt), all.front().id());
    // A source of the list needs no redirect, while an id that is not in it leads to the root.
    EXPECT_EQ(sourceRootRedirect(QStringLiteral("j:owner:s1"), all), std::nullopt);
    EXPECT_EQ(sourceRootRedirect(QStringLiteral("x:owner:s1"), all), QStringLiteral("/"));
}

TEST_F(SourceSelection, AllServersDefaultsChoicesAndSignIn) {
    // Without a choice by the user the jellyfin server is included and the stash one is not; s2
    // and s3 are missing because the lock is closed.
    EXPECT_EQ(ids(container.read(_allServersIncludedRecordsProvider)), (std::vector<QString>{"j:owner:s1"}));
    test::startTask(container.notifier(sourceRecordsProvider)->setIncludedInAllServers(sid("st:owner:s1"), true));
    test::startTask(container.notifier(sourceRecordsProvider)->setIncludedInAllServers(sid("j:owner:s1"), false));
    EXPECT_EQ(ids(container.read(_allServersIncludedRecordsProvider)), (std::vector<QString>{"st:owner:s1"}));
    // Needing a new sign-in outweighs inclusion: st leaves the included records and turns up in
    // the sign-in list, yet stays switchable.
    test::startTask(container.notifier(sourceRecordsProvider)->markNeedsReauth(QStringLiteral("st")));
    EXPECT_TRUE(container.read(_allServersIncludedRecordsProvider).empty());
    EXPECT_EQ(ids(container.read(allServersNeedSignInProvider)), (std::vector<QString>{"st:owner:s1"}));
    EXPECT_EQ(container.read(switchableSourcesProvider).size(), 3u);
    EXPECT_EQ(container.read(accountProfilesProvider(QStringLiteral("st"))).size(), 1u);
    EXPECT_FALSE(container.read(hasTavroProvider));
}

TEST_F(SourceSelection, WritesThatChangeNoSourceDoNotNotify) {
    container.read(sourcesProvider);
    // Taken after the first read, so that building the list initially is not counted.
    const int before = sourceChanges;
    // Moves the active source to st and back: two writes to the records, with an equal source list
    // after each.
    test::startTask(container.notifier(sourceRecordsProvider)->setActive(sid("st:owner:s1")));
    test::startTask(container.notifier(sourceRecordsProvider)->setActive(sid("j:owner:s1")));
    EXPECT_EQ(sourceChanges, before);
    test::startTask(container.notifier(sourceRecordsProvider)->removeAccount(QStringLiteral("st")));
    EXPECT_EQ(ids(container.read(sourcesProvider)), (std::vector<QString>{"j:owner:s1", "j:owner:s2"}));
    EXPECT_TRUE(container.read(switchableSourcesProvider).size() == 2u);
}

}  // namespace
}  // namespace tavro
