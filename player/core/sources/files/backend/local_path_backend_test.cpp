// The local backends against a real folder tree: links, missing and
// unreadable children, probes of one root and of several.
#include "player/core/sources/files/backend/local_path_backend.h"

#include "tests/support/log_capture.h"
#include "player/core/sources/files/backend/backend_test_support.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/self_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tavro {
namespace {

using test::failureOf;
using test::runTask;

// A fatal assertion needs a void function and returns from this helper alone, so after a failed
// open the calling test still runs on. The bytes are flushed when the QFile goes out of scope, so
// the size on disk is right once the call returns.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// symlink does not ask whether the target exists, which lets the tests build dangling links and
// loops with the same helper. The target comes first, as in the system call.
void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), at.toLocal8Bit().constData()), 0);
}

// A fresh tree for each test: media holds the folder Films and a.mkv of 10 bytes, elsewhere holds
// the folder Shows and b.mkv of 5 bytes. Links from media into elsewhere therefore have targets
// outside the listed folder, and the two sizes tell the files apart.
class LocalPathBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        QDir(root).mkpath(QStringLiteral("media/Films"));
        QDir(root).mkpath(QStringLiteral("elsewhere/Shows"));
        writeFile(root + QStringLiteral("/media/a.mkv"), "0123456789");
        writeFile(root + QStringLiteral("/elsewhere/b.mkv"), "01234");
    }
    // Removes the whole tree when the fixture is destroyed, so it has to live as long as the test
    // body.
    QTemporaryDir dir;
    QString root;
};

TEST_F(LocalPathBackendTest, ListsFilesFoldersAndFollowsLinks) {
    const QString media = root + QStringLiteral("/media");
    link(root + QStringLiteral("/elsewhere/Shows"), media + QStringLiteral("/Shows"));
    link(root + QStringLiteral("/elsewhere/b.mkv"), media + QStringLiteral("/b.mkv"));
    link(root + QStringLiteral("/elsewhere/gone.mkv"), media + QStringLiteral("/dangling.mkv"));

    LocalPathBackend backend;
    QList<FileEntry> entries = runTask(backend.list(media));
    // The test relies on no order from the backend. Comparing QStrings puts capitals before small
    // letters, which gives Films, Shows, a.mkv, b.mkv.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Five names lie in media, but the link to gone.mkv has no target and is left out without
    // failing the listing.
    ASSERT_EQ(entries.size(), 4);

    EXPECT_EQ(entries[0].name, QStringLiteral("Films"));
    EXPECT_TRUE(entries[0].isDir);
    // The temporary folder may itself be reached through a link, so the expected identity is the
    // canonical path and not simply media plus the name.
    EXPECT_EQ(entries[0].identity, QDir(media + QStringLiteral("/Films")).canonicalPath());

    const FileEntry& shows = entries[1];
    EXPECT_EQ(shows.path, media + QStringLiteral("/Shows"));
    EXPECT_TRUE(shows.isDir);
    EXPECT_EQ(shows.size, 0);
    // A linked folder keeps the link's place as its path and takes the target's canonical path as
    // its identity. Two ways to the same folder thus share one identity, which a path comparison
    // would miss.
    EXPECT_EQ(shows.identity, QDir(root + QStringLiteral("/elsewhere/Shows")).canonicalPath());

    EXPECT_EQ(entries[2].toString(), QStringLiteral("FileEntry(") + media + QStringLiteral("/a.mkv, dir: false, size: 10)"));
    // Identities belong to folders: a plain file comes without one.
    EXPECT_EQ(entries[2].identity, std::nullopt);
    EXPECT_EQ(entries[2].modified.timeSpec(), Qt::UTC);
    // Both sides are compared as instants: the time from QFileInfo goes through milliseconds since
    // the epoch and the same fileTimeFromMs, so the local time zone plays no part.
    EXPECT_EQ(entries[2].modified,
              fileTimeFromMs(QFileInfo(media + QStringLiteral("/a.mkv")).lastModified().toMSecsSinceEpoch()));

    EXPECT_EQ(entries[3].name, QStringLiteral("b.mkv"));
    EXPECT_FALSE(entries[3].isDir);
    EXPECT_EQ(entries[3].size, 5);  // the target's size
}

// A walk's listing states only links and the files it asks for: the others
// keep their type but come without size and time; links are still followed.
TEST_F(LocalPathBackendTest, WalkListingStatesOnlyWhatItNeeds) {
    const QString media = root + QStringLiteral("/media");
    writeFile(media + QStringLiteral("/a.srt"), "subtitle");
    link(root + QStringLiteral("/elsewhere/Shows"), media + QStringLiteral("/Shows"));
    link(root + QStringLiteral("/elsewhere/b.mkv"), media + QStringLiteral("/b.mkv"));

    LocalPathBackend backend;
    QList<FileEntry> full = runTask(backend.list(media));
    // The filter sees a bare name. It turns down a.srt; the two links are followed whatever their
    // names are.
    QList<FileEntry> walked = runTask(backend.listForWalk(media, [](const QString& name) { return name.endsWith(".mkv"); }));
    const auto byName = [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; };
    std::sort(full.begin(), full.end(), byName);
    std::sort(walked.begin(), walked.end(), byName);
    ASSERT_EQ(walked.size(), 5);
    ASSERT_EQ(full.size(), walked.size());
    for (qsizetype i = 0; i < walked.size(); ++i) {
        const FileEntry& entry = walked[i];
        const bool unasked = entry.name == QStringLiteral("a.srt");
        // The full listing is the reference, changed just where a walk may differ. For a.srt that
        // means size 8 becomes 0 and the time becomes fileEpoch().
        FileEntry expected = full[i];
        if (unasked) {
            // Makes sure the full listing did read the size, so that the 0 expected of the walk is
            // a real difference.
            EXPECT_EQ(expected.size, 8);
            expected.size = 0;
            expected.modified = fileEpoch();
        }
        if (expected.isDir) expected.modified = entry.modified;  // a folder's time is nobody's business
        EXPECT_EQ(entry, expected) << entry.toString().toStdString();
    }
    // Sorted order is Films, Shows, a.mkv, a.srt, b.mkv, hence the indexes 2 and 4 for the two
    // videos.
    EXPECT_EQ(walked[2].name, QStringLiteral("a.mkv"));
    EXPECT_EQ(walked[2].size, 10);
    EXPECT_EQ(walked[4].name, QStringLiteral("b.mkv"));
    EXPECT_EQ(walked[4].size, 5);  // a link's target, stated
}

// Folders of a walk listed in one call: each answered in its place, a
// failure among them leaves the others listed, and a folder's identity from
// its parent's listing is what its subfolders' identities start from.
TEST_F(LocalPathBackendTest, ListsAWalksFoldersTogether) {
    const QString media = root + QStringLiteral("/media");
    const QString missing = root + QStringLiteral("/none");
    LocalPathBackend backend;
    const auto videos = [](const QString& name) { return name.endsWith(".mkv"); };
    // The missing folder stands between two requests for the same folder, so a failure that
    // shifted or cut off the results would show. The third request differs from the first by the
    // identity handed in for the folder.
    const std::vector<WalkListing> listings = runTask(backend.listFoldersForWalk(
        {WalkFolder{media, std::nullopt}, WalkFolder{missing, std::nullopt}, WalkFolder{media, QStringLiteral("/seen/as")}},
        videos));
    ASSERT_EQ(listings.size(), 3u);
    // The same folder listed by itself is the reference for both successful answers.
    QList<FileEntry> alone = runTask(backend.listForWalk(media, videos));
    for (const std::size_t i : {0u, 2u}) {
        QList<FileEntry> entries = listings[i].entries;
        ASSERT_FALSE(listings[i].failure);
        if (i == 2) {
            for (FileEntry& entry : entries)
                if (entry.isDir) {
                    // With an identity given, a subfolder's own is built by appending its name:
                    // Films becomes /seen/as/Films, although no such path exists on disk.
                    EXPECT_EQ(entry.identity, QStringLiteral("/seen/as/") + entry.name);
                    // Puts the canonical path back after the check, so the whole entry can be
                    // compared with the reference below.
                    entry.identity = QDir(entry.path).canonicalPath();
                }
        }
        EXPECT_EQ(entries, alone);
    }
    // The failure is carried in the folder's own slot and is not thrown by the task, otherwise the
    // other two answers would be lost.
    ASSERT_TRUE(listings[1].failure);
    EXPECT_EQ(listings[1].failure->toString(), QStringLiteral("BackendNotFound: ") + missing);
    EXPECT_TRUE(listings[1].entries.isEmpty());
}

TEST_F(LocalPathBackendTest, SkipsAChildThatCannotBeStatted) {
    const QString media = root + QStringLiteral("/media");
    // A link loop: stat answers ELOOP, a file-system error other than "missing".
    link(media + QStringLiteral("/loop2"), media + QStringLiteral("/loop1"));
    // Closes the loop: loop1 leads to loop2 and back. Both names exist in the folder, yet neither
    // can be resolved.
    link(media + QStringLiteral("/loop1"), media + QStringLiteral("/loop2"));

    // Has to exist before the listing runs, since the message is written while the children are
    // read.
    test::LogCapture log;
    LocalPathBackend backend;
    const QList<FileEntry> entries = runTask(backend.list(media));
    QStringList names;
    for (const auto& entry : entries) names << entry.name;
    names.sort();
    // Both loops are dropped and the rest is still listed: one bad child must not cost the user
    // the folder.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Films"), QStringLiteral("a.mkv")}));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[LocalPathBackend] Skipping ") + media + QStringLiteral("/loop1: ")))
        << log.joined().toStdString();
}

TEST_F(LocalPathBackendTest, MissingThingsAndFiles) {
    LocalPathBackend backend;
    const QString file = root + QStringLiteral("/media/a.mkv");
    const QString missing = root + QStringLiteral("/none");

    // Listing a file fails in the same way as listing a missing folder, with the bare path as
    // detail.
    const BackendFailure onFile = failureOf(backend.list(file));
    EXPECT_EQ(onFile.kind(), BackendFailureKind::notFound);
    EXPECT_EQ(onFile.detail(), file);
    EXPECT_EQ(failureOf(backend.list(missing)).toString(), QStringLiteral("BackendNotFound: ") + missing);

    // stat answers a missing path with an empty optional where list throws, so a caller can ask
    // for existence without handling a failure.
    EXPECT_EQ(runTask(backend.stat(missing)), std::nullopt);
    EXPECT_EQ(runTask(backend.stat(file))->size, 10);
    EXPECT_EQ(runTask(backend.playable(file)), (PlayableFile{file, {}}));
}

TEST_F(LocalPathBackendTest, Probes) {
    runTask(LocalPathBackend().probe());  // no root: nothing to check
    QDir(root).mkpath(QStringLiteral("empty"));
    // An empty folder passes: the probe asks whether the root is there, not whether it holds
    // anything.
    runTask(LocalPathBackend(root + QStringLiteral("/empty")).probe());

    const QString missing = root + QStringLiteral("/none");
    const BackendFailure failure = failureOf(LocalPathBackend(missing).probe());
    EXPECT_EQ(failure.kind(), BackendFailureKind::unreachable);
    EXPECT_EQ(failure.detail(), missing + QStringLiteral(" does not exist"));

    const BackendFailure onFile = failureOf(LocalPathBackend(root + QStringLiteral("/media/a.mkv")).probe());
    // A root that is a file counts as unreachable, while list on the same file reports notFound.
    EXPECT_EQ(onFile.kind(), BackendFailureKind::unreachable);
}

TEST_F(LocalPathBackendTest, FoldersProbeKeepsTheFirstFailure) {
    const QString a = root + QStringLiteral("/none-a");
    const QString b = root + QStringLiteral("/none-b");
    const LibraryRoot missingA{QStringLiteral("r1"), a, FilesLibraryKind::movies, QStringLiteral("A")};
    const LibraryRoot missingB{QStringLiteral("r2"), b, FilesLibraryKind::movies, QStringLiteral("B")};
    const LibraryRoot good{QStringLiteral("r3"), root + QStringLiteral("/media"), FilesLibraryKind::mixed,
                           QStringLiteral("media")};

    QList<LibraryRoot> roots;
    // The callback captures the list by reference, so assigning to roots below changes what the
    // next probe sees without a new backend.
    LocalFoldersBackend backend([&roots] { return roots; });
    runTask(backend.probe());  // no roots yet

    roots = {missingA, good, missingB};
    // The good root after missingA does not clear the failure, and missingB does not replace it:
    // the detail names none-a.
    EXPECT_EQ(failureOf(backend.probe()).detail(), a + QStringLiteral(" does not exist"));

    roots = {good};  // read again at every probe
    runTask(backend.probe());
}

TEST(LocalFailureMapping, Table) {
    const QString path = QStringLiteral("/x");
    // Has no detail, so it prints as plain "BackendUnreachable". That tells the caller's
    // replacement apart from a failure that the mapping builds itself.
    const auto missing = BackendFailure::unreachable();
    struct Row {
        std::optional<int> code;
        const char* message;
        bool withMissing;
        QString expected;
    };
    // Without a code the message text decides, as in the rows with std::nullopt. ENOENT gives
    // notFound unless the caller passes its own failure for a missing path, and EIO ends as
    // unreachable with path and message.
    const Row rows[] = {
        {EACCES, "Cannot open", false, QStringLiteral("BackendPermissionLost: /x")},
        {EPERM, "Cannot open", false, QStringLiteral("BackendPermissionLost: /x")},
        {std::nullopt, "Access is denied.", false, QStringLiteral("BackendPermissionLost: /x")},
        {ENOENT, "Cannot open", false, QStringLiteral("BackendNotFound: /x")},
        {ENOENT, "Cannot open", true, QStringLiteral("BackendUnreachable")},
        {std::nullopt, "The system cannot find the path", false, QStringLiteral("BackendNotFound: /x")},
        {EIO, "Cannot read I/O error", false, QStringLiteral("BackendUnreachable: /x: Cannot read I/O error")},
    };
    for (const Row& row : rows) {
        const auto failure = mapLocalFailure(row.code, QString::fromUtf8(row.message), path,
                                             row.withMissing ? std::optional(missing) : std::nullopt);
        EXPECT_EQ(failure.toString(), row.expected) << row.message;
    }
}

// Refusals need a user the kernel checks: as root the test runs again as
// "nobody" with only the suite below.
bool runningAsRoot() {
    // The effective user is the one whose rights count when a file is opened.
    return ::geteuid() == 0;
}

TEST(LocalPermissions, AsAnUnprivilegedUser) {
    if (!runningAsRoot()) GTEST_SKIP() << "runs directly: the suite Unprivileged does the work";
    // The child's own temporary folder: TMPDIR may be root's alone.
    const auto scratch = test::unprivilegedScratch();
    // Held until the test ends, because the child process creates its QTemporaryDir below this
    // folder through TMPDIR.
    ASSERT_TRUE(scratch) << "no temporary folder that another user can reach";
    const QStringList unprivileged = test::asUnprivilegedUser();
    if (unprivileged.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "setpriv is not available";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch->path());
    // In the child runningAsRoot() is false, so the Unprivileged suite does its checks there
    // instead of skipping.
    EXPECT_EQ(test::runSelf(QStringLiteral("Unprivileged"), environment, unprivileged), 0);
}

TEST(Unprivileged, RefusedFoldersAndRoots) {
    if (runningAsRoot()) GTEST_SKIP() << "needs a user without CAP_DAC_OVERRIDE";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QDir(root).mkpath(QStringLiteral("open/locked"));
    // Mode 0, set below, takes read and search rights from the owner too, so the listing is
    // refused although this process made the folder.
    QDir(root).mkpath(QStringLiteral("closed"));
    writeFile(root + QStringLiteral("/open/a.mkv"), "x");
    ::chmod((root + QStringLiteral("/closed")).toLocal8Bit().constData(), 0);

    LocalPathBackend backend;
    const BackendFailure listing = failureOf(backend.list(root + QStringLiteral("/closed")));
    EXPECT_EQ(listing.toString(), QStringLiteral("BackendPermissionLost: ") + root + QStringLiteral("/closed"));

    const LibraryRoot missing{QStringLiteral("r1"), root + QStringLiteral("/none"), FilesLibraryKind::movies, {}};
    const LibraryRoot open{QStringLiteral("r2"), root + QStringLiteral("/open"), FilesLibraryKind::movies, {}};
    const LibraryRoot closed{QStringLiteral("r3"), root + QStringLiteral("/closed"), FilesLibraryKind::movies, {}};
    LocalFoldersBackend folders([&] { return QList<LibraryRoot>{missing, open, closed}; });
    // The missing root comes first and would give unreachable, yet the refused one, third in the
    // list, is reported: lost permission outranks the first failure.
    const BackendFailure probe = failureOf(folders.probe());
    EXPECT_EQ(probe.kind(), BackendFailureKind::permissionLost);
    EXPECT_EQ(probe.detail(), root + QStringLiteral("/closed"));

    ::chmod((root + QStringLiteral("/closed")).toLocal8Bit().constData(), 0700);
}

}  // namespace
}  // namespace tavro
