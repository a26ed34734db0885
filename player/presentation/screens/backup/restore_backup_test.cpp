// The restore screen over two devices on the fake relay and cloud stores in
// memory: which body it shows, the recovery-key lookup and its failures, the
// cloud searches, the restore itself; each state's screenshot with its
// visible texts (<build>/ui-captures/backup/restore-*.png and .txt).
#include "player/presentation/screens/backup/restore_backup_view_model.h"

#include "player/core/backup/backup_controller_test_support.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/backup/backup_screens.h"
#include "player/presentation/screens/backup/google/google_sign_in.h"
#include "player/presentation/screens/sources/sources_navigation_test_support.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/scripted_qr_scanner.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::ControllerWorld;
using test::runTask;
using test::spinUntil;

TEST(RestoreFailureOf, EngineErrorsMapByKindAndStore) {
    using E = BackupRelayError;
    using F = RestoreFailure;
    const std::optional<BackupStoreKind> none;
    const struct {
        E kind;
        std::optional<BackupStoreKind> store;
        F expected;
    } cases[] = {
        {E::notFound, none, F::notFound},
        {E::unavailable, BackupStoreKind::gdrive, F::unavailable},
        {E::network, BackupStoreKind::icloud, F::network},
        {E::cloudUnavailable, BackupStoreKind::icloud, F::iCloudUnavailable},
        {E::signedOut, BackupStoreKind::icloud, F::iCloudUnavailable},
        {E::signedOut, BackupStoreKind::gdrive, F::other},
        {E::cloudUnavailable, none, F::other},
        {E::server, BackupStoreKind::relay, F::other},
        {E::rateLimited, none, F::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toName(restoreFailureOf(c.kind, c.store)), toName(c.expected))
            << toName(c.kind).toStdString() << " / " << (c.store ? toName(*c.store).toStdString() : "none");
}

class RestoreScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerBackupScreens();
    }
    // Device B's container over its controller; navigation is recorded.
    void useController(std::shared_ptr<BackupController> controller,
                       std::shared_ptr<test::ScriptedQrScanner> scanner = nullptr, std::vector<Override> overrides = {}) {
        overrides.push_back(backupControllerProvider.overrideWithValue(std::move(controller)));
        overrides.push_back(navigation.override());
        if (scanner) overrides.push_back(qrScannerProvider.overrideWithValue(std::static_pointer_cast<QrScanner>(scanner)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        ProviderScope::attach(engine, *container);
    }
    // A shows its screen over B's controller with the route's `store`.
    std::unique_ptr<QQuickView> show(const QString& store = QString()) {
        auto view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setInitialProperties({{QStringLiteral("store"), store}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(640, 640);
        view->setSource(backupScreenUrl("RestoreBackupScreen.qml"));
        EXPECT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        return view;
    }
    RestoreBackupViewModel* model(QQuickView& view) {
        return view.rootObject()->property("model").value<RestoreBackupViewModel*>();
    }
    bool shown(QQuickView& view, const char* key) {
        QQuickItem* item = test::findQuickItem(view.contentItem(), QString::fromLatin1(key));
        return item && test::isShownOnScreen(item);
    }
    // Clicks the middle of the shown item named `key`; false while it is not shown.
    bool click(QQuickView& view, const char* key) {
        QQuickItem* item = test::findQuickItem(view.contentItem(), QString::fromLatin1(key));
        if (!item || !test::isShownOnScreen(item) || !item->isEnabled()) return false;
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        return true;
    }
    // Keeps picture and texts of what the view shows now.
    QStringList shoot(QQuickView& view, const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = view.grabWindow();
        test::keepCapture(image, QStringLiteral("backup"), QStringLiteral("restore-") + name);
        const QStringList texts = test::shownTexts(view.contentItem(), true);
        QFile dump(qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/backup/restore-") + name +
                   QStringLiteral(".txt"));
        if (dump.open(QIODevice::WriteOnly)) dump.write(texts.join(u'\n').toUtf8());
        EXPECT_GT(test::colourCount(image), 4u) << name.toStdString();
        return texts;
    }

    test::RecordedNavigation navigation;
    std::unique_ptr<ProviderContainer> container;
    QQmlEngine engine;
    [[maybe_unused]] bool styled = (installAppStyle(engine), true);
    AppTexts* texts = AppTexts::install(engine);
};

TEST_F(RestoreScreen, AKeyTypedLooselyFindsTheBackupAndTheRestoreJoinsIt) {
    ControllerWorld a;
    a.snapshot->local << std::make_shared<AccountBackupRecord>(QStringLiteral("account:acc-1"), 5, false,
                                                              Json::object({{"id", "acc-1"}}), QMap<QString, QString>{});
    const RecoveryKey key = a.relay->prepareEnable();
    runTask(a.relay->confirmEnable(key));
    runTask(a.relay->flush());

    ControllerWorld b(a.relayServer.origin());
    useController(b.make({BackupStoreKind::relay}));
    auto view = show();
    RestoreBackupViewModel& m = *model(*view);
    // No cloud offered: straight to the key, and no Back to the stores.
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-key-field"); }));
    EXPECT_EQ(m.body(), QStringLiteral("keyEntry"));
    EXPECT_FALSE(shown(*view, "restore-key-back"));
    EXPECT_FALSE(shown(*view, "restore-scan-button"));
    shoot(*view, QStringLiteral("entry"));

    // A key of the wrong length is malformed, under the field only; typing clears it.
    m.setKeyText(key.display().left(20));
    m.find();
    EXPECT_FALSE(m.busy());
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-key-malformed"); }));
    EXPECT_FALSE(shown(*view, "restore-error"));
    shoot(*view, QStringLiteral("malformed"));
    m.setKeyText(m.keyText() + QStringLiteral("X"));
    EXPECT_FALSE(m.failure());

    // Lower case, hyphens for blanks, broken over two lines.
    QString loose = key.display().toLower().replace(u' ', u'-');
    loose.insert(30, u'\n');
    m.setKeyText(loose);
    m.find();
    ASSERT_TRUE(spinUntil([&] { return m.body() == QStringLiteral("relayPreview"); }));
    EXPECT_FALSE(m.failure());
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-confirm-button"); }));
    EXPECT_EQ(m.summaryText(), QStringLiteral("1 source, 0 watch records, from 1 device"));
    EXPECT_EQ(m.devicesText(), QStringLiteral("Desk"));
    const QStringList seen = shoot(*view, QStringLiteral("preview"));
    EXPECT_TRUE(seen.contains(QStringLiteral("Restore"))) << seen.join(u'|').toStdString();

    // Back keeps the key; the lookup again, then the restore.
    m.back();
    EXPECT_EQ(m.body(), QStringLiteral("keyEntry"));
    EXPECT_EQ(m.keyText(), loose.toUpper());
    m.find();
    ASSERT_TRUE(spinUntil([&] { return m.body() == QStringLiteral("relayPreview"); }));
    bool restored = false;
    QObject::connect(&m, &RestoreBackupViewModel::restored, [&] { restored = true; });
    m.restore();
    ASSERT_TRUE(spinUntil([&] { return !navigation.went.isEmpty(); }));
    EXPECT_TRUE(restored);
    EXPECT_EQ(navigation.went, QStringList{QStringLiteral("/")});
    EXPECT_TRUE(b.snapshot->applied.join(u'|').contains(QStringLiteral("account:acc-1")))
        << b.snapshot->applied.join(u'|').toStdString();
    // Now in the backup, the screen says only that.
    EXPECT_EQ(m.body(), QStringLiteral("alreadyOn"));
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-already-on"); }));
    EXPECT_FALSE(shown(*view, "restore-key-field"));
    shoot(*view, QStringLiteral("already-on"));
}

// Where the device has a camera scanner: its first code, once, closes the
// scanner, fills the key field and finds the backup.
TEST_F(RestoreScreen, AScannedKeyFindsTheBackup) {
    ControllerWorld a;
    const RecoveryKey key = a.relay->prepareEnable();
    runTask(a.relay->confirmEnable(key));
    ControllerWorld b(a.relayServer.origin());
    auto scanner = std::make_shared<test::ScriptedQrScanner>();
    useController(b.make({BackupStoreKind::relay}), scanner);
    auto view = show();
    RestoreBackupViewModel& m = *model(*view);
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-scan-button"); }));

    m.openScanner();
    ASSERT_TRUE(scanner->running);
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-scanner-close"); }));
    shoot(*view, QStringLiteral("scanner"));
    scanner->detect(QString());
    EXPECT_TRUE(m.scannerOpen()) << "a capture without text is no code";
    scanner->detect(key.display().toLower().replace(u' ', u'-'));
    EXPECT_FALSE(scanner->running);
    EXPECT_FALSE(m.scannerOpen());
    EXPECT_EQ(m.keyText(), key.display().replace(u' ', u'-'));
    ASSERT_TRUE(spinUntil([&] { return m.body() == QStringLiteral("relayPreview"); }));
    EXPECT_FALSE(shown(*view, "restore-scanner-close"));
    scanner->detect(QStringLiteral("later"));
    EXPECT_EQ(scanner->starts, 1);
    EXPECT_NE(m.keyText(), QStringLiteral("LATER"));

    // Closed before a code: the key stays as it was.
    m.back();
    m.openScanner();
    ASSERT_TRUE(scanner->running);
    m.closeScanner();
    EXPECT_FALSE(scanner->running);
    EXPECT_EQ(m.body(), QStringLiteral("keyEntry"));
}

// A device whose only source was its local folder (which never travels)
// backs up settings and watch state: shown as a backup to restore, with no
// source among its counts.
TEST_F(RestoreScreen, ABackupOfSettingsAndWatchStateOnlyIsOfferedForRestore) {
    ControllerWorld a;
    a.snapshot->local << std::make_shared<WatchBackupRecord>(QStringLiteral("tmdb:movie:1"), 5, false, false, 40, 60)
                      << std::make_shared<WatchBackupRecord>(QStringLiteral("tmdb:movie:2"), 5, false, true,
                                                             std::nullopt, std::nullopt);
    const RecoveryKey key = a.relay->prepareEnable();
    runTask(a.relay->confirmEnable(key));

    ControllerWorld b(a.relayServer.origin());
    useController(b.make({BackupStoreKind::relay}));
    auto view = show();
    RestoreBackupViewModel& m = *model(*view);
    m.setKeyText(key.display());
    m.find();
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-confirm-button"); }));
    EXPECT_FALSE(m.previewEmpty());
    EXPECT_EQ(m.summaryText(), QStringLiteral("0 sources, 2 watch records, from 1 device"));
    EXPECT_TRUE(shown(*view, "restore-icon-done"));
    EXPECT_TRUE(shown(*view, "restore-merge-note"));
    EXPECT_FALSE(shown(*view, "restore-nothing"));
    shoot(*view, QStringLiteral("settings-and-watch-state"));
    m.restore();
    ASSERT_TRUE(spinUntil([&] { return !navigation.went.isEmpty(); }));
    const QString applied = b.snapshot->applied.join(u'|');
    EXPECT_TRUE(applied.contains(QStringLiteral("setting:theme_preset")) && applied.contains(QStringLiteral("tmdb:movie:2")))
        << applied.toStdString();
}

// A device that had only its local folder and watched nothing backs up its
// settings alone, or nothing yet when it changed none: the preview says
// which, not "0 sources, 0 watch records". The key is typed and Find
// pressed as a person does.
TEST_F(RestoreScreen, ABackupWithoutSourcesOrWatchRecordsSaysWhatItHolds) {
    const struct {
        const char* name;
        bool settings;
        const char* summary;
    } cases[] = {
        {"settings-only", true, "Settings, from 1 device"},
        {"nothing-yet", false, "No servers, watch history or settings yet, from 1 device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld a;  // its snapshot: one setting
        if (!c.settings) a.snapshot->local.clear();
        const RecoveryKey key = a.relay->prepareEnable();
        runTask(a.relay->confirmEnable(key));

        ControllerWorld b(a.relayServer.origin());
        useController(b.make({BackupStoreKind::relay}));
        auto view = show();
        ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-key-field"); }));
        ASSERT_TRUE(click(*view, "restore-key-field"));
        for (const QChar ch : key.display()) QTest::keyClick(view.get(), ch.toLatin1());
        ASSERT_TRUE(click(*view, "restore-find-button"));
        ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-confirm-button"); }));
        const QStringList seen = shoot(*view, QString::fromLatin1(c.name));
        EXPECT_TRUE(seen.contains(QString::fromLatin1(c.summary))) << seen.join(u'|').toStdString();
        EXPECT_FALSE(seen.join(u'|').contains(QStringLiteral("0 sources"))) << seen.join(u'|').toStdString();
    }
}

TEST_F(RestoreScreen, AKeyOfNoBackupIsNotFoundAndARestoreAfterJoiningElsewhereIsAlreadyOn) {
    ControllerWorld a;
    const RecoveryKey key = a.relay->prepareEnable();
    runTask(a.relay->confirmEnable(key));
    ControllerWorld b(a.relayServer.origin());
    useController(b.make({BackupStoreKind::relay}));
    RestoreBackupViewModel m(*container, std::nullopt);

    m.setKeyText(RecoveryKey::generate().display());
    m.find();
    ASSERT_TRUE(spinUntil([&] { return !m.busy(); }));
    EXPECT_EQ(m.failureName(), QStringLiteral("notFound"));
    EXPECT_EQ(m.failureText(), QStringLiteral("No backup matches this key"));

    // The preview is on screen when the device joins a backup by other means.
    m.setKeyText(key.display());
    m.find();
    ASSERT_TRUE(spinUntil([&] { return m.body() == QStringLiteral("relayPreview"); }));
    const RestorePreview elsewhere = runTask(b.relay->previewRestore(key.display()));
    runTask(b.relay->commitRestore(elsewhere));
    EXPECT_EQ(m.body(), QStringLiteral("alreadyOn"));
    m.restore();
    ASSERT_TRUE(spinUntil([&] { return !m.busy() && m.failure(); }));
    EXPECT_EQ(m.failureName(), QStringLiteral("alreadyOn"));
    EXPECT_TRUE(navigation.went.isEmpty());
}

// Without a relay service a recovery key cannot be looked up: whatever was
// typed, the screen says so at once.
TEST_F(RestoreScreen, WithoutARelayServiceAKeyIsNotLookedUp) {
    ControllerWorld b{QString()};
    useController(b.make({BackupStoreKind::relay}));
    RestoreBackupViewModel m(*container, std::nullopt);
    for (const QString& typed : {RecoveryKey::generate().display(), QStringLiteral("not a key")}) {
        m.setKeyText(typed);
        m.find();
        EXPECT_FALSE(m.busy());
        EXPECT_EQ(m.failureName(), QStringLiteral("noRelayService"));
        EXPECT_EQ(m.failureText(),
                  QStringLiteral("This build has no relay service, so backups on the Tavro relay can't be used here."));
    }
}

TEST_F(RestoreScreen, CloudStoresAreOfferedAndSearched) {
    ControllerWorld a;
    auto ca = a.make();
    runTask(ca->enableCloud(BackupStoreKind::icloud));
    runTask(ca->flush());

    ControllerWorld b;
    b.icloud = a.icloud;  // the same iCloud account
    useController(b.make());
    {
        // Clouds offered: the stores first, iCloud before Drive, the first focused.
        auto view = show(QStringLiteral("relay"));
        RestoreBackupViewModel& m = *model(*view);
        ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-entry-icloud"); }))
            << m.body().toStdString() << " " << m.clouds().join(u',').toStdString();
        EXPECT_EQ(m.clouds(), (QStringList{QStringLiteral("icloud"), QStringLiteral("gdrive")}));
        EXPECT_TRUE(shown(*view, "restore-entry-gdrive"));
        // One under the other.
        const auto top = [&](const char* key) {
            return test::findQuickItem(view->contentItem(), QString::fromLatin1(key))->mapToScene({0, 0}).y();
        };
        EXPECT_TRUE(spinUntil([&] {
            return top("restore-entry-icloud") < top("restore-entry-gdrive") && top("restore-entry-gdrive") < top("restore-entry-key");
        }, std::chrono::seconds(2)));
        EXPECT_TRUE(shown(*view, "restore-entry-key"));
        ASSERT_TRUE(spinUntil([&] { return test::findQuickItem(view->contentItem(), QStringLiteral("restore-entry-icloud"))->hasActiveFocus(); }));
        // A "relay" route starts no search.
        QCoreApplication::processEvents();
        EXPECT_FALSE(m.busy());
        shoot(*view, QStringLiteral("stores"));
        // The key entry has a Back to the stores.
        m.chooseKey();
        ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-key-back"); }));
        m.back();
        EXPECT_EQ(m.body(), QStringLiteral("stores"));
    }
    {
        // An "icloud" route searches iCloud once the screen is up.
        auto view = show(QStringLiteral("icloud"));
        RestoreBackupViewModel& m = *model(*view);
        ASSERT_TRUE(spinUntil([&] { return m.body() == QStringLiteral("cloudPreview"); }));
        EXPECT_EQ(m.devicesText(), QStringLiteral("Desk"));
        ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-confirm-button"); }));
        shoot(*view, QStringLiteral("cloud-preview"));
    }
    {
        // A store holding only what cannot be read: nothing to restore.
        b.icloud->slots.clear();
        b.icloud->slots[QStringLiteral("slot-x")] = {QByteArray("not a payload"), QStringLiteral("Junk"), 1};
        auto view = show(QStringLiteral("icloud"));
        RestoreBackupViewModel& m = *model(*view);
        ASSERT_TRUE(spinUntil([&] { return m.body() == QStringLiteral("cloudPreview"); }));
        ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-nothing"); }));
        EXPECT_TRUE(m.previewEmpty());
        EXPECT_FALSE(shown(*view, "restore-confirm-button"));
        EXPECT_EQ(m.unreadableText(), QStringLiteral("One device's backup couldn't be read and is skipped."));
        shoot(*view, QStringLiteral("cloud-unreadable"));
    }
    {
        // A search that answers after Back changes nothing.
        Completer signedIn;
        RestoreBackupViewModel m(*container, std::nullopt);
        m.setGoogleSignIn([signedIn]() -> QCoro::Task<bool> {
            co_await signedIn.wait();
            co_return true;
        });
        m.findCloud(QStringLiteral("gdrive"));
        EXPECT_TRUE(m.busy());
        m.back();
        EXPECT_FALSE(m.busy());
        signedIn.complete();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(m.body(), QStringLiteral("stores"));
        EXPECT_FALSE(m.busy());
        EXPECT_FALSE(m.failure());
        EXPECT_TRUE(b.drive->calls.isEmpty()) << b.drive->calls.join(u',').toStdString();
    }
}

// Restoring from Drive signs in to Google first: a cancelled sign-in leaves
// the stores on screen with no failure and asks nothing of Drive; once signed
// in, Drive's backup is previewed.
TEST_F(RestoreScreen, TheDriveSearchSignsInToGoogleFirst) {
    ControllerWorld a;
    runTask(a.make()->enableCloud(BackupStoreKind::gdrive));
    ControllerWorld b;
    b.drive = a.drive;  // the same Google account
    int signIns = 0;
    bool refuse = true;
    std::optional<QString> account;
    GoogleSignInMethod method;
    method.currentAccount = [&]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(account); };
    method.signIn = [&]() -> QCoro::Task<void> {
        ++signIns;
        if (refuse) throw BackupRelayException(BackupRelayError::signedOut);
        account = QStringLiteral("ada@example.com");
        co_return;
    };
    useController(b.make(), nullptr, {googleSignInMethodProvider.overrideWithValue(std::optional(method))});
    auto view = show();
    RestoreBackupViewModel& m = *model(*view);
    b.drive->calls.clear();

    ASSERT_TRUE(spinUntil([&] { return click(*view, "restore-entry-gdrive"); }));
    ASSERT_TRUE(spinUntil([&] { return signIns == 1 && !m.busy(); }));
    EXPECT_EQ(m.body(), QStringLiteral("stores"));
    EXPECT_FALSE(m.failure());
    EXPECT_FALSE(b.drive->calls.contains(QStringLiteral("list"))) << b.drive->calls.join(u',').toStdString();

    refuse = false;
    ASSERT_TRUE(spinUntil([&] { return click(*view, "restore-entry-gdrive"); }));
    ASSERT_TRUE(spinUntil([&] { return m.body() == QStringLiteral("cloudPreview"); }));
    EXPECT_EQ(signIns, 2);
    EXPECT_EQ(m.devicesText(), QStringLiteral("Desk"));
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-confirm-button"); }));
    shoot(*view, QStringLiteral("drive-preview"));
}

// A new device whose secure store does not answer starts its backup at
// launch as the application does: the screen asks for the key all along and
// never says the device is already in a backup.
TEST_F(RestoreScreen, ANewDeviceWithoutSecureStorageIsAskedForItsKeyWhileTheBackupStarts) {
    ControllerWorld b(std::nullopt, std::make_shared<FailingSecureStorage>());
    auto controller = b.make({BackupStoreKind::relay});
    useController(controller);
    auto view = show();
    RestoreBackupViewModel& m = *model(*view);
    QStringList bodies{m.body()};
    QObject::connect(&m, &RestoreBackupViewModel::changed, &m, [&] { bodies << m.body(); });
    runTask(controller->start());
    EXPECT_FALSE(bodies.contains(QStringLiteral("alreadyOn"))) << bodies.join(u',').toStdString();
    EXPECT_EQ(m.body(), QStringLiteral("keyEntry"));
    ASSERT_TRUE(spinUntil([&] { return shown(*view, "restore-key-field"); }));
    EXPECT_FALSE(shown(*view, "restore-already-on"));
}

}  // namespace
}  // namespace tavro
