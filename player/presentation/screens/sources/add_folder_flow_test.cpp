// The road without any server: a fresh store, the folder screen driven by its
// keys, and what lands on disk: the local-folders account in the registry,
// its root in the box "files_index" (read back with sqlite3), and the new
// source's home as the next location.
#include "player/presentation/screens/sources/add_folder_view_model.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/style/style.h"

#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/l10n/app_texts.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Depth-first search of the visual tree, starting with `item` itself, which must not be null. The
// first match wins, and null means no item has that name.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

TEST(AddFolderFlow, StoresTheLocalAccountAndItsRoot) {
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "sqlite3 is not installed";
    // The graphics API has to be chosen before the first Quick window exists; software rendering
    // needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerSourcesScreens();
    // Declared before the box store and the container, so both folders are still there until those
    // two are destroyed.
    QTemporaryDir data, media;
    ASSERT_TRUE(data.isValid() && media.isValid());
    QFile(media.filePath(QStringLiteral("Heat (1995).mkv"))).open(QIODevice::WriteOnly);
    BoxStore boxes(data.path());
    QStringList went;
    // Accounts and the files index go to real boxes under `data`, since they are what the test
    // checks on disk. Secrets and the source cache stay in memory. The picker answers at once with
    // the media folder, so no dialog opens, and navigation is recorded in `went`.
    ProviderContainer container({
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
            std::make_shared<PersistentSourceStore>(boxes.open(QStringLiteral("source_accounts"))))),
        sourceSecretsProvider.overrideWithValue(
            std::make_shared<SourceSecrets>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()))),
        sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
        filesIndexBoxProvider.overrideWithValue(boxes.open(QStringLiteral("files_index"))),
        directoryPickerProvider.overrideWithValue(DirectoryPicker([&media](QObject*) -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(media.path());
        })),
        sourcesNavigationProvider.overrideWithValue(
            SourcesNavigation{[&went](const QString& l) { went << l; }, [](const QString&) {}, [] {}}),
    });
    auto registry = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});

    QQmlEngine engine;
    installAppStyle(engine);
    AppTexts::install(engine);
    // The container is attached before the view loads the screen, so the screen finds the
    // overridden providers from the start.
    ProviderScope::attach(engine, container);
    QQuickView view(&engine, nullptr);
    view.setSource(sourcesScreenUrl("AddFolderScreen.qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    QQuickItem* root = view.rootObject();
    QMetaObject::invokeMethod(findItem(root, QStringLiteral("add-folder-choose")), "clicked");
    // The picker is a coroutine, so the path is waited for rather than read right after the click.
    ASSERT_TRUE(test::spinUntil([&] {
        return findItem(root, QStringLiteral("add-folder-path"))->property("text").toString() == media.path();
    }));
    QQuickItem* save = findItem(root, QStringLiteral("add-folder-save"));
    ASSERT_TRUE(save->isEnabled());
    QMetaObject::invokeMethod(save, "clicked");
    // Saving is asynchronous too; the recorded navigation is the sign that it has finished, and
    // the registry and the disk are read after that.
    ASSERT_TRUE(test::spinUntil([&] { return !went.isEmpty(); }));
    EXPECT_EQ(went.first(), QStringLiteral("/s/flocal:owner:local"));

    const SourceSnapshot snapshot = test::runTask(container.future(sourceRecordsProvider));
    ASSERT_EQ(snapshot.records.size(), 1u);
    EXPECT_EQ(snapshot.records.front().account().id, kLocalFilesAccountId);
    EXPECT_EQ(snapshot.records.front().account().displayName, QStringLiteral("This device"));

    // A separate process reads the box file, so the check sees what was written to disk and not
    // what the store holds in memory.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {data.filePath(QStringLiteral("files_index.box")),
                                             QStringLiteral("select key from entries")});
    ASSERT_TRUE(sqlite.waitForFinished(30'000));
    const QString keys = QString::fromUtf8(sqlite.readAllStandardOutput());
    // sqlite3 prints one key to a line, so the pattern is tied to a line's start and end:
    // "flocal/root/r" and exactly twelve lower-case hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\\n)flocal/root/r[0-9a-f]{12}\\n")).match(keys).hasMatch())
        << keys.toStdString();
    // The shape alone would fit any folder; this ties the key to the id computed from the chosen
    // path.
    EXPECT_TRUE(keys.contains(QStringLiteral("flocal/root/") + filesRootId(media.path())));
}

}  // namespace
}  // namespace tavro
