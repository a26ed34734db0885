/*
 * Pins down the text form of the stored backup metadata and the answers the store gives over it.
 * The cases write through a setter and compare the raw string under its key, or put a raw string
 * and read it through a getter, so both directions of a format are covered. The last case goes
 * through a real box, to show that entries survive a reopen and that memory takes over when no box
 * is open.
 */
#include "player/core/backup/backup_meta_store.h"
#include "player/foundation/boxes/box_store.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace tavro {
namespace {

BackupMetaStore memoryStore() { return BackupMetaStore(std::make_shared<InMemoryBackupMetaStorage>()); }

TEST(BackupMetaStoreTest, StampsKeepTheFirstTimeOfAContent) {
    BackupMetaStore meta = memoryStore();
    EXPECT_EQ(meta.stamp("setting:x", "fp1", 100), 100);
    EXPECT_EQ(meta.stamp("setting:x", "fp1", 200), 100);
    EXPECT_EQ(meta.stamp("setting:x", "fp2", 300), 300);
    EXPECT_EQ(meta.storage().get("stamp:setting:x"), R"({"fp":"fp2","at":300})");
    meta.stamp("account:a1", "f", 1);
    meta.stamp("group", "f", 1);
    // Three keys carry stamps by now, setting:x, account:a1 and group, and the list names just the
    // account.
    EXPECT_EQ(meta.stampedKeys(), QStringList{"account:a1"});

    test::LogCapture log;
    meta.storage().put("stamp:setting:y", "not json");
    // An entry that cannot be parsed counts as no entry, so the new time 400 is stored and
    // returned, and the failure only reaches the log.
    EXPECT_EQ(meta.stamp("setting:y", "fp", 400), 400);
    EXPECT_TRUE(log.joined().contains("[Backup] Unreadable stamp for setting:y: JsonDecodeError")) << log.joined().toStdString();
    EXPECT_EQ(meta.readStamp("setting:y")->at, 400);
}

TEST(BackupMetaStoreTest, EveryKeyShapeReadsBackAsWritten) {
    BackupMetaStore meta = memoryStore();
    meta.setSlotClaim("s1", {"n2", "n1"});
    // The ids are joined in sorted order, so the text does not depend on the order in which the
    // set was built.
    EXPECT_EQ(meta.storage().get("claim:s1"), "n1,n2");
    // An empty part between two commas is dropped on reading, so this is two ids and not three.
    meta.storage().put("claim:s2", "a,,b");
    EXPECT_EQ(meta.slotClaims().at("s2"), (QSet<QString>{"a", "b"}));
    meta.setSlotClaim("s1", {});
    EXPECT_FALSE(meta.storage().get("claim:s1"));

    meta.storage().put("unfinished:a", "abc");
    // Text that is not a number still marks the account as unfinished, with time 0; an absent key
    // reads as none.
    EXPECT_EQ(meta.unfinishedAt("a"), 0);
    EXPECT_FALSE(meta.unfinishedAt("b"));
    meta.startAccount("b", 77);
    EXPECT_EQ(meta.unfinishedAt("b"), 77);

    meta.storage().put("seq:s3", "4");
    EXPECT_EQ(meta.mergedVersion("s3"), "4");
    meta.setMergedVersion("s3", "5");
    EXPECT_EQ(meta.mergedVersion("s3"), "5");
    // A version set without a store name is not found under a named one; named stores have keys of
    // their own, such as merged:gdrive:s3.
    EXPECT_FALSE(meta.mergedVersion("s3", QStringLiteral("gdrive")));
    meta.setMergedVersion("s3", "t9", QStringLiteral("gdrive"));
    meta.setMergedVersion("s3", "t8", QStringLiteral("icloud"));
    EXPECT_EQ(meta.storage().get("merged:gdrive:s3"), "t9");
    meta.clearMergedSeqs(QStringLiteral("icloud"));
    EXPECT_FALSE(meta.mergedVersion("s3", QStringLiteral("icloud")));
    EXPECT_EQ(meta.mergedVersion("s3", QStringLiteral("gdrive")), "t9");
    // Without a name this clears just the entries that were set without one, so gdrive keeps t9.
    meta.clearMergedSeqs();
    EXPECT_FALSE(meta.mergedVersion("s3"));
    EXPECT_EQ(meta.mergedVersion("s3", QStringLiteral("gdrive")), "t9");

    meta.setPendingRemoval("node1", {std::nullopt, "s9"});
    EXPECT_EQ(meta.storage().get("removal:node1"), R"({"slot":"s9","name":null})");
    EXPECT_EQ(meta.pendingRemovals().at("node1"), (PendingRemoval{std::nullopt, "s9"}));

    meta.storage().put("relayDormant", "true");
    EXPECT_FALSE(meta.relayDormant());
    meta.setRelayDormant(true);
    EXPECT_TRUE(meta.relayDormant());
    meta.setRelayDormant(false);
    EXPECT_FALSE(meta.storage().get("relayDormant"));
    meta.setCloudLastSuccessMs("gdrive", 12);
    EXPECT_EQ(meta.cloudLastSuccessMs("gdrive"), 12);
    meta.storage().put("cloudLastSuccess:icloud", "x");
    EXPECT_FALSE(meta.cloudLastSuccessMs("icloud"));
}

TEST(BackupMetaStoreTest, OffersSortByAccountAndSkipCorruptEntries) {
    BackupMetaStore meta = memoryStore();
    meta.putPending({"zeta", "plex", "Z", "Desk", 5});
    meta.putPending({"alpha", "jellyfin", "A", "Desk", 6});
    // The entry has only its account id, so it is left out of the list and named in the log, while
    // the two complete offers still come back.
    meta.storage().put("pending:broken", R"({"accountId":"broken"})");
    test::LogCapture log;
    const auto offers = meta.pendingAccounts();
    ASSERT_EQ(offers.size(), 2);
    EXPECT_EQ(offers[0].accountId, "alpha");
    EXPECT_EQ(offers[1].accountId, "zeta");
    EXPECT_TRUE(log.joined().contains("[Backup] Unreadable pending offer pending:broken: BackupFieldError"));

    meta.dismiss("zeta", 5);
    EXPECT_EQ(meta.dismissedAt("zeta"), 5);
    EXPECT_FALSE(meta.pendingAccount("zeta"));
    meta.startAccount("alpha", 1);
    meta.setSlotName("s", "Desk");
    meta.clearOffers();
    // Clearing takes the dismissal, the unfinished mark and the broken offer with it; the slot
    // name is not part of an offer and stays.
    EXPECT_EQ(meta.storage().keys(), QStringList{"name:s"});
}

TEST(BackupMetaStoreTest, UsesTheBoxWhenItOpenedAndMemoryOtherwise) {
    QTemporaryDir dir;
    {
        BoxStore store(dir.path());
        // Before openBackupMetaBox() has run there is no open meta box, so the function answers
        // with memory.
        EXPECT_TRUE(dynamic_cast<InMemoryBackupMetaStorage*>(backupMetaStorageFromBox(store).get()));
        openBackupMetaBox(store);
        BackupMetaStore meta(backupMetaStorageFromBox(store));
        meta.setNodeToSlot("n1", "s1");
        store.closeAll();
    }
    BoxStore again(dir.path());
    openBackupMetaBox(again);
    EXPECT_EQ(BackupMetaStore(backupMetaStorageFromBox(again)).nodeToSlot().at("n1"), "s1");

    // A box that cannot open is logged by type and replaced by memory.
    test::LogCapture log;
    QFile blocker(dir.filePath("a_file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The directory path names a plain file, so no box can be created below it.
    BoxStore broken(dir.filePath("a_file"));
    openBackupMetaBox(broken);
    EXPECT_TRUE(log.joined().contains("[Backup] Meta box did not open: BoxException")) << log.joined().toStdString();
    BackupMetaStore fallback(backupMetaStorageFromBox(broken));
    fallback.setRelayDormant(true);
    EXPECT_TRUE(fallback.relayDormant());
}

}  // namespace
}  // namespace tavro
