// The account page's body as the application draws it, in the two states the
// real application cannot be put in on purpose: protected servers locked
// away, and a folder scan under way (<build>/ui-captures/connections/).
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/sources_test_support.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/settable_files_progress.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Reads the literal as UTF-8, which the middle dot in the expected "Movies · /media/films" needs.
QString q(const char* text) { return QString::fromUtf8(text); }

// Each test calls start() once and then shoot(), since shoot() relies on the container and the
// style that start() attaches to the engine. Members are destroyed in reverse order, so the engine
// goes before the container its scope points at, and the container before the sources.
class AccountPageShots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The graphics API has to be chosen before the first window is made, so it is set for the
        // whole suite and not in start().
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerAppQmlTypes();
    }
    // The records are stored before the container exists, so whatever provider reads the store
    // first already finds the accounts.
    void start(std::vector<SourceAccountRecord> records) {
        for (const auto& r : records) test::runTask(sources.store->putAccount(r));
        auto overrides = sources.overrides();
        // Boxes in memory keep the files index and the playback progress off the disk and apart
        // between tests.
        overrides.push_back(filesIndexBoxProvider.overrideWithValue(Box::inMemory(q("files_index"))));
        overrides.push_back(filesProgressStoreProvider.overrideWithValue(std::shared_ptr<PlaybackProgressStore>(
            std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(q("playback_progress"))))));
        // The scan notifier is swapped for one whose state a test sets by hand, so no folder is
        // walked and the progress stands still while the picture is taken.
        overrides.push_back(
            filesScanProvider.overrideWith(test::settableFilesScan));
        container = std::make_unique<ProviderContainer>(overrides);
        installAppStyle(engine);
        AppTexts::install(engine);
        ProviderScope::attach(engine, *container);
    }
    // The body of `accountId` in a 640-wide window, once `ready` holds.
    QStringList shoot(const char* accountId, const char* name, const std::function<bool(QQuickItem*)>& ready) {
        // The view is declared before the body, so the body is destroyed first, while the content
        // item it hangs from is still there.
        QQuickView view(&engine, nullptr);
        view.setColor(QColor(0x0c, 0x0c, 0x0c));
        view.resize(640, 480);
        QQmlComponent component(&engine);
        // The id is pasted into the QML text without escaping, so it must hold no quotes or
        // backslashes.
        component.setData(("import QtQuick\nimport Tavro.Connections\nAccountDetailBody { width: 640; height: 480; "
                           "accountId: \"" + QByteArray(accountId) + "\" }"),
                          QUrl());
        std::unique_ptr<QQuickItem> body(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(body) << component.errorString().toStdString();
        // With no body the caller gets an empty list, and its text expectations fail in place of a
        // crash on a null item.
        if (!body) return {};
        body->setParentItem(view.contentItem());
        view.show();
        // A timeout is recorded but does not stop the run: the capture is still taken, showing
        // what the page looked like when `ready` did not hold.
        EXPECT_TRUE(test::spinUntil([&] { return ready(body.get()); })) << name;
        test::settleScene(200);
        test::keepCapture(view.grabWindow(), q("connections"), q("account-") + q(name));
        return test::shownTexts(view.contentItem(), true);
    }
    QQuickItem* named(QQuickItem* root, const QString& key) { return test::findQuickItem(root, key); }

    test::InMemorySources sources;
    std::unique_ptr<ProviderContainer> container;
    QQmlEngine engine;
};

TEST_F(AccountPageShots, LockedServersAreLeftOutUntilUnlocked) {
    // "open" has no lock entry, "kids" is locked and "secret" is hidden, so the page meets one
    // server of each sort.
    start({test::testRecord(q("jf"), SourceKind::jellyfin, 1, {q("open"), q("kids"), q("secret")},
                            {{q("kids"), SourceLock::locked}, {q("secret"), SourceLock::hidden}})});
    // Waiting for the locked server's row matters for the check on "secret": on a page with no
    // rows yet, its absence would prove nothing.
    const QStringList texts = shoot("jf", "locked", [&](QQuickItem* root) {
        return named(root, q("manage-server-kids")) != nullptr;
    });
    // The open and the locked server are listed; the hidden one waits for an unlock.
    EXPECT_TRUE(texts.contains(q("Server open"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(q("Server kids"))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(q("Server secret"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(q("Change address or sign in"))) << texts.join(u'|').toStdString();
}

TEST_F(AccountPageShots, AScanShowsItsProgressInPlaceOfRescan) {
    start({test::testRecord(q("w0123456789abcdef"), SourceKind::files, 1, {q("s1")})});
    const QString accountId = q("w0123456789abcdef");
    // The page lists the folder from the index, so the root goes in there directly; its id "r1"
    // returns in the row's name, "manage-root-r1".
    container->read(filesIndexProvider(accountId))
        ->putRoot(LibraryRoot{q("r1"), q("/media/films"), FilesLibraryKind::movies, q("Films")});
    // Scan states are kept by source, so the account and server ids here must be those of the
    // record above, or the page would watch another scan.
    const SourceId source = SourceId::of(accountId, q("owner"), q("s1"));
    ScanState running;
    running.running = true;
    running.filesDone = 5;
    running.filesTotal = 40;
    // The unchecked cast holds because start() put the settable notifier behind this provider. The
    // state is set before the page is built, so its first frame can already show the scan.
    std::static_pointer_cast<test::SettableFilesScan>(container->notifier(filesScanProvider(source)))->set(running);
    // Both signs are needed: the disabled rescan button shows that the scan state has arrived, and
    // the root's row that the index has been read.
    const QStringList texts = shoot("w0123456789abcdef", "scanning", [&](QQuickItem* root) {
        QQuickItem* rescan = named(root, q("manage-rescan-w0123456789abcdef"));
        return rescan && !rescan->isEnabled() && named(root, q("manage-root-r1"));
    });
    EXPECT_TRUE(texts.contains(q("Scanning 5 of 40"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(q("Movies · /media/films"))) << texts.join(u'|').toStdString();
}

}  // namespace
}  // namespace tavro
