// The scanner over a real WebDAV server (rclone): folders with awkward names
// walked through the server's own paths, videos and their subtitles kept
// under paths relative to the root, and an unchanged rescan that parses and
// writes nothing.
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_test_support.h"
#include "player/core/sources/files/scan/file_scanner.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/http/http_client.h"
#include "tests/support/child_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Makes the parent folders first, because opening a file for writing does not create them. Every
// file gets 1000 bytes, the size the test later expects in the record.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1000, 'x'));
}

TEST(FileScannerOverWebDav, WalksTheServerAndKeepsRelativePaths) {
    test::RcloneWebDav server(QStringLiteral("u"), QStringLiteral("p"));
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    const QString root = server.root();
    // The name holds a non-ASCII letter, spaces, "%" and "#". In a URL "%" starts an escape and
    // "#" a fragment, so a path encoded wrongly on the way would name something else.
    touch(root + QStringLiteral("/Films/Caf\u00e9 100% (2010)/a b #1.mkv"));
    touch(root + QStringLiteral("/Films/Caf\u00e9 100% (2010)/a b #1.en.srt"));
    touch(root + QStringLiteral("/Shows/Show/Season 1/Show.S01E02.mkv"));
    touch(root + QStringLiteral("/Shows/Show/notes.txt"));
    touch(root + QStringLiteral("/.hidden/x.mkv"));

    // The last two arguments are the strings given to the server, in the opposite order.
    auto backend = std::make_shared<WebDavBackend>(QUrl(server.url() + u'/'), std::make_shared<HttpClient>(),
                                                   QStringLiteral("p"), QStringLiteral("u"));
    auto names = std::make_shared<test::CountingNames>();
    auto index = std::make_shared<FileLibraryIndex>(Box::inMemory(QStringLiteral("files_index")), QStringLiteral("w0123456789abcdef"));
    const LibraryRoot libraryRoot{QStringLiteral("r1"), QStringLiteral("/"), FilesLibraryKind::mixed, QStringLiteral("DAV")};
    index->putRoot(libraryRoot);

    FileScanner scanner(backend, names, index, nullptr);
    const ScanDelta delta = runTask(scanner.scan(libraryRoot));
    QStringList paths;
    for (const IndexedFile& f : delta.added) paths << f.path;
    // Comparing whole lists checks the order as well, and shows that notes.txt and the video under
    // .hidden were left out.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("Films/Caf\u00e9 100% (2010)/a b #1.mkv"),
                                  QStringLiteral("Shows/Show/Season 1/Show.S01E02.mkv")}));
    ASSERT_EQ(delta.added.size(), 2u);
    EXPECT_EQ(delta.added[0].sidecars, std::vector<QString>{QStringLiteral("Films/Caf\u00e9 100% (2010)/a b #1.en.srt")});
    // The key comes from the root's id and the relative path alone, so a later scan finds the same
    // record again.
    EXPECT_EQ(delta.added[0].key, fileKeyOf(QStringLiteral("r1"), paths[0]));
    EXPECT_EQ(delta.added[0].size, 1000);
    EXPECT_TRUE(delta.skipped.empty());

    // The paths handed back are the server's own: they open again.
    const PlayableFile playable = runTask(backend->playable(QStringLiteral("/") + paths[0]));
    // The record's path has no leading "/", so one is put back before the backend is asked for it.
    EXPECT_TRUE(playable.url.startsWith(server.url()));

    // The count is taken before the second scan; if it stays the same, the parser was not called
    // again, not even with an empty batch.
    const int batches = static_cast<int>(names->batchSizes.size());
    const ScanDelta again = runTask(scanner.scan(libraryRoot));
    EXPECT_TRUE(again.added.empty() && again.changed.empty() && again.removed.empty());
    EXPECT_EQ(static_cast<int>(names->batchSizes.size()), batches);
}

}  // namespace
}  // namespace tavro
