/*
 * Checks the move of boxes from an old folder to a new one, and the shared opening of the store,
 * with real box files in temporary directories. Helpers write boxes through a BoxStore, close it
 * and read entry counts back from the files, so the move tests judge what is on disk. The fixture
 * gives each test a fresh source folder, a target path and the captured log, since the move
 * reports its failures only there. The last test works on the store of the whole process and
 * resets it at its end.
 */
#include "player/core/storage/app_store.h"

#include "player/foundation/boxes/box_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"
#include "tests/support/missing_tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// A failed ASSERT leaves only this helper, not the test that called it; the failure is still
// recorded.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A box file with `count` entries, written through the store.
void makeBox(const QString& directory, const QString& name, int count) {
    BoxStore store(directory);
    auto box = store.open(name);
    for (int i = 0; i < count; ++i) box->put(QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i));
    store.closeAll();
}

qint64 entriesIn(const QString& directory, const QString& name) {
    return BoxFile::entryCount(directory + u'/' + BoxStore::dataFileName(name));
}

const auto never = [](const QString&) { return false; };

class BoxMove : public ::testing::Test {
protected:
    QString from() const { return documents.path(); }
    // Two levels below a fresh directory, so the target does not exist until the move or makeBox
    // creates it; its absence shows that nothing was moved.
    QString to() const { return support.path() + q("/tavro/tavro_player"); }
    QTemporaryDir documents;
    QTemporaryDir support;
    test::LogCapture log;
};

TEST_F(BoxMove, MovesKnownBoxesAndClearsStaleLocks) {
    makeBox(from(), q("source_accounts"), 3);
    makeBox(from(), q("graphqlClientStore"), 1);
    // A lock with no box beside it counts as stale, while an unknown name is left alone even with
    // the .box ending.
    touch(from() + q("/sidebar_layout.lock"));
    touch(from() + q("/unrelated.box"));

    migratePersistentBoxes(from(), never, to());
    EXPECT_EQ(entriesIn(to(), q("source_accounts")), 3);
    EXPECT_TRUE(QFileInfo::exists(to() + q("/graphqlclientstore.box")));
    EXPECT_FALSE(QFileInfo::exists(from() + q("/source_accounts.box")));
    EXPECT_FALSE(QFileInfo::exists(from() + q("/sidebar_layout.lock")));
    EXPECT_TRUE(QFileInfo::exists(from() + q("/unrelated.box")));

    // Once moved, a second run finds nothing to do.
    migratePersistentBoxes(from(), never, to());
    EXPECT_EQ(entriesIn(to(), q("source_accounts")), 3);
}

TEST_F(BoxMove, SameFolderOrMissingSourceMovesNothing) {
    makeBox(from(), q("source_accounts"), 1);
    // The two slashes make the strings differ though the folder is the same. Paths have to be
    // compared in normalised form, or the box would be taken for its own target.
    migratePersistentBoxes(from() + q("//"), never, from());
    EXPECT_TRUE(QFileInfo::exists(from() + q("/source_accounts.box")));
    migratePersistentBoxes(from() + q("/missing"), never, to());
    EXPECT_FALSE(QFileInfo::exists(to()));
    // Trailing slashes go, but the root keeps its one slash instead of becoming an empty path.
    EXPECT_EQ(_normalize(q("/")), q("/"));
    EXPECT_EQ(_normalize(q("/a///")), q("/a"));
}

TEST_F(BoxMove, TheTargetWinsUnlessItIsEmptyAndTheSourceIsNot) {
    makeBox(from(), q("source_accounts"), 2);
    makeBox(to(), q("source_accounts"), 1);
    touch(from() + q("/source_accounts.lock"));
    makeBox(from(), q("tavro_fetch_log"), 4);
    makeBox(to(), q("tavro_fetch_log"), 0);  // left empty by a move that failed last time

    migratePersistentBoxes(from(), never, to());
    // With 1 entry against the source's 2 the target is still kept: the larger count does not
    // decide. Only a target with 0 entries gives way, as below with 0 against 4.
    EXPECT_EQ(entriesIn(to(), q("source_accounts")), 1);
    EXPECT_TRUE(QFileInfo::exists(from() + q("/source_accounts.box")));
    // The lock stays because its box stayed, unlike the lone lock in the first test.
    EXPECT_TRUE(QFileInfo::exists(from() + q("/source_accounts.lock")));
    EXPECT_EQ(entriesIn(to(), q("tavro_fetch_log")), 4);
    EXPECT_FALSE(QFileInfo::exists(from() + q("/tavro_fetch_log.box")));
}

TEST_F(BoxMove, OpenBoxesStayWhereTheyAre) {
    makeBox(from(), q("cast_session"), 1);
    migratePersistentBoxes(from(), [](const QString& name) { return name == u"cast_session"; }, to());
    EXPECT_TRUE(QFileInfo::exists(from() + q("/cast_session.box")));
    EXPECT_TRUE(log.joined().contains(q("[BoxStore] Box \"cast_session\" is already open; leaving it where it is")));
}

TEST_F(BoxMove, CommittedEntriesInTheWriteAheadLogMoveWithTheBox) {
    // A copy taken while the box is open: its last writes live in "-wal" only.
    QTemporaryDir live;
    BoxStore store(live.path());
    auto box = store.open(q("playback_progress"));
    for (int i = 0; i < 50; ++i) box->put(QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i));
    const QString name = BoxStore::dataFileName(q("playback_progress"));
    // Without a non-empty log here, the test could pass on the box file alone and prove nothing
    // about folding.
    ASSERT_TRUE(QFileInfo(live.path() + u'/' + name + q("-wal")).size() > 0);
    for (const char* suffix : {"", "-wal"})
        ASSERT_TRUE(QFile::copy(live.path() + u'/' + name + q(suffix), from() + u'/' + name + q(suffix)));

    migratePersistentBoxes(from(), never, to());
    EXPECT_EQ(entriesIn(to(), q("playback_progress")), 50);
    EXPECT_FALSE(QFileInfo::exists(from() + u'/' + name + q("-wal")));
}

TEST_F(BoxMove, AcrossFileSystemsTheBoxArrivesByCopy) {
    // A tmpfs mount is a file system of its own, so a rename from there to an ordinary temporary
    // directory fails and the copy path has to do the work.
    if (!QFileInfo(q("/dev/shm")).isWritable()) TAVRO_SKIP_MISSING_TOOL() << "no tmpfs at /dev/shm";
    QTemporaryDir shm(q("/dev/shm/tavro-move-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    makeBox(shm.path(), q("download_tasks"), 7);
    // A "box" that cannot be read fails half-way; the next box still moves.
    QDir(shm.path()).mkdir(q("downloaded_media.box"));

    migratePersistentBoxes(shm.path(), never, to());
    EXPECT_EQ(entriesIn(to(), q("download_tasks")), 7);
    EXPECT_FALSE(QFileInfo::exists(shm.path() + q("/download_tasks.box")));
    EXPECT_TRUE(QFileInfo::exists(shm.path() + q("/downloaded_media.box")));
    EXPECT_FALSE(QFileInfo::exists(to() + q("/downloaded_media.box")));
    EXPECT_TRUE(QDir(to()).entryList({q("*.migrating")}, QDir::Files).isEmpty());
    EXPECT_TRUE(log.joined().contains(q("[BoxStore] Failed to migrate box \"downloaded_media\": ")));

    // _move alone: the copy keeps the bytes.
    touch(shm.path() + q("/plain"), "0123456789");
    // Needs the target folder, which the move above has already created.
    _move(shm.path() + q("/plain"), to() + q("/plain"));
    EXPECT_EQ(contents(to() + q("/plain")), QByteArray("0123456789"));
    EXPECT_FALSE(QFileInfo::exists(shm.path() + q("/plain")));
}

TEST_F(BoxMove, InitIsSharedAndRetriedAfterAFailure) {
    int lookups = 0;
    bool failing = true;
    // The lambdas capture by reference, so clearing `failing` later changes what these same
    // locations return, and `lookups` counts the runs that asked for the folder.
    setAppStoreLocations(AppStoreLocations{
        [&] {
            ++lookups;
            if (failing) throw std::runtime_error("no data directory");
            return to();
        },
        [&]() -> std::optional<QString> { return from(); },
    });
    makeBox(from(), q("sidebar_layout"), 2);

    // A failed run is not kept: every caller tries again.
    auto first = test::startTask(initAppStore());
    auto second = test::startTask(initAppStore());
    ASSERT_TRUE(first->done && second->done);
    EXPECT_TRUE(first->failed());
    EXPECT_TRUE(second->failed());
    // One lookup for each failed run makes 2. The third call adds one and the fourth shares its
    // result, hence 3 below.
    EXPECT_EQ(lookups, 2);
    EXPECT_FALSE(appStoreReady());

    // A successful one is.
    failing = false;
    auto third = test::startTask(initAppStore());
    auto fourth = test::startTask(initAppStore());
    ASSERT_TRUE(third->done && fourth->done);
    EXPECT_FALSE(third->failed());
    EXPECT_FALSE(fourth->failed());
    EXPECT_EQ(lookups, 3);
    EXPECT_EQ(appBoxStore().root(), to());
    // The 2 entries were written to the documents folder, so finding them here shows that the move
    // ran before the box was opened.
    EXPECT_EQ(appBoxStore().open(q("sidebar_layout"))->size(), 2);
    EXPECT_TRUE(appBoxStore().adapters().isRegistered(200));
    EXPECT_TRUE(appBoxStore().adapters().isRegistered(201));
    resetAppStore();
    EXPECT_THROW(appBoxStore(), std::logic_error);
}

}  // namespace
}  // namespace tavro
