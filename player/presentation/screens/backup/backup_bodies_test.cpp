// What the backup bodies word and do around the engine: a cloud store's
// status lines and failure toasts, the moved-store notices, the offered
// sources grouped by device and handled one after another, the store
// picker's rows, and the cloud body over a store in memory.
#include "player/presentation/screens/backup/backup_notices.h"
#include "player/presentation/screens/backup/backup_section_model.h"
#include "player/presentation/screens/backup/cloud_backup_body_model.h"

#include "player/core/backup/backup_controller_test_support.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/backup/backup_screens.h"
#include "player/presentation/screens/backup/backup_section_window.h"
#include "player/presentation/screens/backup/google/google_sign_in.h"
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"
#include "player/presentation/style/style.h"
#include "tests/support/log_capture.h"
#include "tests/support/opened_urls.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::ControllerWorld;
using test::runTask;
using test::spinUntil;

// Decodes as UTF-8 because some expected texts hold characters outside ASCII, such as the ellipsis
// in "Backing up…"; read as Latin-1 they would turn into several wrong characters and no longer
// match.
QString t(const char* text) { return QString::fromUtf8(text); }

TEST(BackupBodies, CloudStatusLinesFollowTheStore) {
    // A fixed moment handed to the code under test, so the relative times don't depend on when the
    // test runs: 3600 * 1000 ms before it must read "1 hour ago".
    const qint64 now = QDateTime(QDate(2026, 3, 1), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 hourAgo = now - 3600 * 1000;
    using K = BackupStoreKind;
    using E = BackupRelayError;
    const std::optional<QString> ada = t("ada@example.com");
    // quotaFull and cloudUnavailable each appear for both stores, because the same error is worded
    // differently by store. Drive's full storage gets one line of its own, while iCloud's falls
    // back to the general error plus the last backup line. The account is set even in rows whose
    // lines leave it out, which shows that those lines replace the account line.
    const struct {
        const char* name;
        K store;
        BackupStatus status;
        std::optional<QString> account;
        QStringList lines;
    } cases[] = {
        {"off", K::icloud, BackupOff{}, ada, {}},
        {"idle with account", K::gdrive, BackupIdle{hourAgo}, ada,
         {t("Backing up to Google Drive (ada@example.com)"), t("Last backed up 1 hour ago")}},
        {"uploading without account", K::icloud, BackupUploading{}, std::nullopt,
         {t("Backing up to iCloud"), t("Backing up…")}},
        {"signed out", K::gdrive, BackupError{E::signedOut, hourAgo}, ada,
         {t("Signed out of Google Drive. Backup is paused.")}},
        {"Drive full", K::gdrive, BackupError{E::quotaFull, std::nullopt}, ada,
         {t("Your Google storage is full. Backup is paused.")}},
        {"iCloud full is a plain error", K::icloud, BackupError{E::quotaFull, std::nullopt}, ada,
         {t("The last backup didn't go through. It will try again."), t("Not backed up yet")}},
        {"iCloud unavailable", K::icloud, BackupError{E::cloudUnavailable, std::nullopt}, ada,
         {t("iCloud is unavailable. Sign in to iCloud in Settings.")}},
        {"Drive unavailable is a plain error", K::gdrive, BackupError{E::cloudUnavailable, std::nullopt}, ada,
         {t("The last backup didn't go through. It will try again."), t("Not backed up yet")}},
    };
    // The row's name is printed on a mismatch, and EXPECT lets the remaining rows run after one
    // fails.
    for (const auto& c : cases) EXPECT_EQ(cloudStatusLines(c.store, c.status, c.account, now), c.lines) << c.name;

    const auto failure = [](E kind) { return std::make_exception_ptr(BackupRelayException(kind)); };
    // The toast differs from the status line here: a signed-out iCloud has the status "Signed out
    // of…", but a failed action reports iCloud as unavailable.
    EXPECT_EQ(cloudFailureText(K::icloud, failure(E::signedOut)), t("iCloud is unavailable. Sign in to iCloud in Settings."));
    EXPECT_EQ(cloudFailureText(K::gdrive, failure(E::signedOut)), t("Couldn't update the backup. Try again."));
    // An exception that is not a BackupRelayException carries no kind, so even iCloud gets the
    // general text.
    EXPECT_EQ(cloudFailureText(K::icloud, std::make_exception_ptr(std::runtime_error("x"))),
              t("Couldn't update the backup. Try again."));
}

TEST(BackupBodies, MovedNoticesOfferASwitchOnlyWhereThisDeviceCanFollow) {
    using K = BackupStoreKind;
    // The map is sorted by slot id, so the rows come out as a, b, c. Slot d names a store that
    // doesn't parse and must leave no row.
    const std::map<QString, QString> moved{
        {t("a"), t("icloud")}, {t("b"), t("relay")}, {t("c"), t("gdrive")}, {t("d"), t("floppy")}};
    // Slot c has no name here, so its notice must speak of "Another device".
    const std::map<QString, QString> names{{t("a"), t("Laptop")}, {t("b"), t("Phone")}};
    const QList<K> offered{K::relay, K::icloud};
    // Flattens each row to key=switchTo, so that one list comparison checks the number of rows,
    // their order and the switches together. A row without a switch ends in a bare "=".
    const auto switches = [](const QVariantList& rows) {
        QStringList out;
        for (const QVariant& row : rows)
            out << row.toMap().value(t("key")).toString() + u'=' + row.toMap().value(t("switchTo")).toString();
        return out;
    };
    // The relay is offered as a switch only while this device's vault is dormant;
    // Drive is not offered here; an unknown store shows nothing; the newer line comes last.
    const QVariantList awake = storeNoticeRows(moved, true, names, offered, false, true);
    EXPECT_EQ(switches(awake), (QStringList{t("backup-moved-a=icloud"), t("backup-moved-b="), t("backup-moved-c="),
                                            t("backup-newer-version=")}));
    EXPECT_EQ(awake[0].toMap().value(t("text")).toString(), t("Laptop moved backup to iCloud."));
    EXPECT_EQ(awake[2].toMap().value(t("text")).toString(), t("Another device moved backup to Google Drive."));
    EXPECT_TRUE(awake[3].toMap().value(t("error")).toBool());
    // With the relay dormant, slot b gains its switch, and with no newer version the fourth row is
    // gone. Slot c still has none, since Drive is missing from the offered list.
    EXPECT_EQ(switches(storeNoticeRows(moved, false, names, offered, true, true)),
              (QStringList{t("backup-moved-a=icloud"), t("backup-moved-b=relay"), t("backup-moved-c=")}));
    // While an action runs nothing offers a switch.
    EXPECT_EQ(switches(storeNoticeRows(moved, false, names, offered, true, false)),
              (QStringList{t("backup-moved-a="), t("backup-moved-b="), t("backup-moved-c=")}));

    // The picker lists what it is given, in its own order.
    EXPECT_EQ(storePickerRows({K::gdrive}).size(), 1);
    EXPECT_EQ(storePickerRows({K::gdrive}).first().toMap().value(t("title")).toString(), t("Google Drive"));
    EXPECT_TRUE(storePickerRows({}).isEmpty());
    // iCloud is passed first, yet the relay must lead: the row order doesn't follow the order of
    // the argument.
    EXPECT_EQ(storePickerRows({K::icloud, K::relay}).first().toMap().value(t("kind")).toString(), t("relay"));
}

TEST(BackupBodies, OfferedSourcesGroupByDeviceAndStopAtTheFirstFailure) {
    // The service and the final 1 are the same in every offer, as the grouping goes by the device
    // alone.
    const auto offer = [](const char* id, const char* name, const char* device) {
        return PendingAccountOffer{t(id), t("jellyfin"), t(name), t(device), 1};
    };
    // The phone's offer sits between the laptop's two, so grouping only neighbouring offers would
    // give three rows instead of two.
    const QList<PendingAccountOffer> offers{offer("j1", "Home", "Laptop"), offer("p1", "Plex", "Phone"),
                                            offer("j2", "Office", "Laptop")};
    const QVariantList rows = pendingSourceRows(offers);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value(t("title")).toString(), t("2 sources added on Laptop"));
    EXPECT_EQ(rows[0].toMap().value(t("names")).toString(), t("Home, Office"));
    EXPECT_EQ(rows[1].toMap().value(t("title")).toString(), t("1 source added on Phone"));
    EXPECT_EQ(pendingAccountIdsOf(offers, t("Laptop")), (QStringList{t("j1"), t("j2")}));

    QStringList handled;
    // The id is noted before the throw, so the failing "b" counts as tried, and a missing "c"
    // proves that the batch ended there. The id is taken by value so that the coroutine owns its
    // copy.
    const std::function<QCoro::Task<void>(QString)> add = [&handled](QString id) -> QCoro::Task<void> {
        handled << id;
        if (id == t("b")) throw BackupRelayException(BackupRelayError::server);
        co_return;
    };
    // Made before the batch runs, so that the line logged on failure falls within its lifetime.
    test::LogCapture log;
    EXPECT_TRUE(runTask(handleEachOffer({t("a"), t("b"), t("c")}, add)).failure);
    EXPECT_EQ(handled, (QStringList{t("a"), t("b")})) << "the offers after a failure are left alone";
    EXPECT_TRUE(log.joined().contains(t("[Backup] Pending source not handled: BackupRelayException")));
}

// The body of an active iCloud backup: its status and devices, and one toast
// worded for iCloud when an action fails.
TEST(BackupBodies, TheCloudBodyShowsItsStoreAndToastsOncePerFailure) {
    ControllerWorld w;
    // Another device's slot is put in the store before iCloud is enabled, so the body should come
    // to list two devices: this one and "Laptop".
    w.icloud->slots[t("other")] = test::MemoryCloud::Slot{
        BackupPayload{t("Laptop"), t("macos"), 1, {}, std::nullopt}.encode(), t("Laptop"), 1};
    auto controller = w.make({BackupStoreKind::relay, BackupStoreKind::icloud});
    runTask(controller->enableCloud(BackupStoreKind::icloud));
    // The section and the body are both built on this container, so they look at the same
    // controller.
    ProviderContainer container({backupControllerProvider.overrideWithValue(controller)});

    BackupSectionModel section(container);
    EXPECT_EQ(section.activeCloud(), t("icloud"));
    EXPECT_EQ(section.moveRows().size(), 1) << "the relay is where it could move";

    CloudBackupBodyModel body(container, BackupStoreKind::icloud);
    // The device list fills in asynchronously. The ASSERT stops the test here if it never does, as
    // the checks below read from that list.
    ASSERT_TRUE(spinUntil([&] { return body.devices().size() == 2; }));
    // Compares just the start, because the line goes on with the account in brackets when one is
    // known. value(0) gives an empty string instead of failing when there are no lines yet.
    EXPECT_TRUE(body.statusLines().value(0).startsWith(t("Backing up to iCloud"))) << body.statusLines().join(u'|').toStdString();
    QStringList names;
    for (const QVariant& row : body.devices()) names << row.toMap().value(t("name")).toString();
    EXPECT_TRUE(names.contains(t("Laptop")));
    // The question is asked by slot id but must show the device's name, "Laptop" for "other".
    EXPECT_EQ(body.removeConfirmText(t("other")),
              t("Remove Laptop from the backup? It can still read the backup until it signs out of iCloud."));

    QStringList toasts;
    QObject::connect(&body, &CloudBackupBodyModel::toastRequested, &body,
                     [&](const QString& text, const QString&) { toasts << text; });
    test::LogCapture log;
    // The unreachable co_return is what makes this lambda a coroutine. Without it the exception
    // would leave the call itself instead of travelling through the awaited task.
    const bool went = runTask(body.run([]() -> QCoro::Task<void> {
        throw BackupRelayException(BackupRelayError::signedOut);
        co_return;
    }));
    EXPECT_FALSE(went);
    EXPECT_FALSE(body.busy());
    // Comparing the whole list also proves that the toast came once.
    EXPECT_EQ(toasts, QStringList{t("iCloud is unavailable. Sign in to iCloud in Settings.")});
    EXPECT_TRUE(log.joined().contains(t("[Backup] Cloud action failed: BackupRelayException")));

    // Removing the other device goes through the store.
    body.removeDevice(t("other"));
    ASSERT_TRUE(spinUntil([&] { return body.devices().size() == 1; }));
    // Still the one toast from the failed action: a removal that succeeds adds none.
    EXPECT_EQ(toasts.size(), 1);
}

// Reconnecting to Drive first signs in to Google again (forced, through the
// view's runner); a refused sign-in reconnects nothing.
TEST(BackupBodies, DriveReconnectSignsInToGoogleFirst) {
    ControllerWorld w;
    auto controller = w.make();
    runTask(controller->enableCloud(BackupStoreKind::gdrive));
    int signIns = 0;
    bool refuse = true;
    GoogleSignInMethod method;
    method.currentAccount = []() -> QCoro::Task<std::optional<QString>> { co_return t("ada@example.com"); };
    // Captures by reference, so flipping `refuse` later also changes the copy of the method held
    // by the provider. The count goes up before the refusal, so a refused attempt is counted too.
    method.signIn = [&]() -> QCoro::Task<void> {
        ++signIns;
        if (refuse) throw std::runtime_error("refused");
        co_return;
    };
    ProviderContainer container({backupControllerProvider.overrideWithValue(controller),
                                 googleSignInMethodProvider.overrideWithValue(std::optional(method))});
    GoogleSignInRunner runner(container);
    CloudBackupBodyModel body(container, BackupStoreKind::gdrive);
    body.setGoogleSignInRunner(&runner);
    QStringList toasts;
    // Listens to the runner and not to the body, so the toasts counted here are those of the
    // sign-in.
    QObject::connect(&runner, &GoogleSignInRunner::toastRequested, &runner,
                     [&](const QString& text, const QString&) { toasts << text; });
    // An "availability" call on the Drive store is taken as the sign that a reconnect got past the
    // sign-in.
    const auto reconnects = [&] { return w.drive->calls.count(t("availability")); };
    // Drops the calls made while Drive was being enabled, so the count starts at zero.
    w.drive->calls.clear();

    body.reconnect();
    // signIns rises before the refusal is thrown, so the count alone would end the wait too early.
    // Waiting for the runner to be idle as well lets its toast arrive.
    ASSERT_TRUE(spinUntil([&] { return signIns == 1 && !runner.busy(); }));
    EXPECT_EQ(toasts, QStringList{t("Couldn't update the backup. Try again.")});

    refuse = false;
    body.reconnect();
    // Waits for at least one call, not exactly one, so that a doubled reconnect ends the wait and
    // is then reported by the exact check below.
    ASSERT_TRUE(spinUntil([&] { return signIns == 2 && reconnects() >= 1 && !body.busy(); }));
    EXPECT_EQ(reconnects(), 1) << "only the signed-in attempt reached the store";
    EXPECT_EQ(toasts.size(), 1);
}

// The card with iCloud active: the cloud body in place of the relay switch.
TEST(BackupBodies, TheCardWithACloudStore) {
    // Qt wants the graphics API chosen before the first window is made. The software renderer lets
    // the window be drawn and grabbed without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The QML types must be registered before the window loads a scene that imports them.
    registerBackupScreens();
    ControllerWorld w;
    auto controller = w.make({BackupStoreKind::relay, BackupStoreKind::icloud});
    runTask(controller->enableCloud(BackupStoreKind::icloud));
    test::BackupSectionWindow window(controller);
    QQuickView& view = window.view;
    ASSERT_EQ(view.status(), QQuickView::Ready) << window.error();
    const auto shown = [&](const char* key) { return window.shown(key); };
    // Waiting for the cloud body first gives the checks for absent items their meaning: before the
    // card is up, everything would count as not shown.
    ASSERT_TRUE(spinUntil([&] { return shown("backup-cloud-body"); }));
    EXPECT_TRUE(shown("backup-manage"));
    EXPECT_FALSE(shown("backup-section-hint"));
    EXPECT_FALSE(shown("backup-manage-body")) << "Manage backup starts collapsed";
    test::settleScene(200);
    test::keepCapture(view.grabWindow(), t("backup"), t("section-cloud"));
    const QStringList texts = test::shownTexts(view.contentItem());
    EXPECT_TRUE(texts.contains(t("Manage backup"))) << texts.join(u'|').toStdString();
}

// Removing another device from a cloud backup asks first; for Drive the
// question links to the Google account's connected apps, which opens in the
// browser and leaves the question open; iCloud has no such link.
TEST(BackupBodies, RemovingADriveDeviceLinksToGoogleAccountAccess) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerBackupScreens();
    // Lives outside the loop and is shared by both passes, which is why its list is cleared at the
    // start of each.
    test::OpenedUrls pages({t("https")});
    for (const BackupStoreKind store : {BackupStoreKind::gdrive, BackupStoreKind::icloud}) {
        const bool drive = store == BackupStoreKind::gdrive;
        SCOPED_TRACE(drive ? "gdrive" : "icloud");
        pages.urls.clear();
        ControllerWorld w;
        (drive ? w.drive : w.icloud)->slots[t("other")] = test::MemoryCloud::Slot{
            // Seeds a second device for whichever store this pass uses; the slot id "other"
            // returns in the key of its remove button.
            BackupPayload{t("Laptop"), t("linux"), 1, {}, std::nullopt}.encode(), t("Laptop"), 1};
        auto controller = w.make({BackupStoreKind::relay, store});
        runTask(controller->enableCloud(store));
        test::BackupSectionWindow window(controller);
        ASSERT_EQ(window.view.status(), QQuickView::Ready) << window.error();
        // The click is tried again until it succeeds, since the button may not be there yet.
        // Opening this part is what brings up the device rows.
        ASSERT_TRUE(spinUntil([&] { return window.click("backup-manage"); }));
        ASSERT_TRUE(spinUntil([&] { return window.shown("backup-cloud-device-remove-other"); }));
        ASSERT_TRUE(spinUntil([&] { return window.click("backup-cloud-device-remove-other"); }));
        ASSERT_TRUE(spinUntil([&] { return window.shown("backup-remove-member-confirm"); }));
        EXPECT_TRUE(window.shown("backup-confirm-cancel"));
        // Compares with `drive` so that one line checks both sides: the link must be there for
        // Drive and must be missing for iCloud.
        EXPECT_EQ(window.shown("backup-google-connections"), drive);
        // The rest follows the link, which iCloud doesn't have; its pass ends with the question
        // still open.
        if (!drive) continue;
        test::settleScene(200);
        test::keepCapture(window.view.grabWindow(), t("backup"), t("remove-drive-device"));
        EXPECT_TRUE(test::shownTexts(window.view.contentItem()).contains(t("Manage Google account access  \u2197")));
        ASSERT_TRUE(spinUntil([&] { return window.click("backup-google-connections"); }));
        ASSERT_TRUE(spinUntil([&] { return !pages.urls.isEmpty(); }));
        // Comparing the whole list proves that a single page was opened by the click.
        EXPECT_EQ(pages.urls, QList<QUrl>{QUrl(t("https://myaccount.google.com/connections"))});
        EXPECT_TRUE(window.shown("backup-remove-member-confirm")) << "the question stays open";
        ASSERT_TRUE(spinUntil([&] { return window.click("backup-confirm-cancel"); }));
        ASSERT_TRUE(spinUntil([&] { return !window.shown("backup-remove-member-confirm"); }));
        // Two slots are this device's own and the seeded "other".
        EXPECT_EQ(w.drive->slots.size(), 2u) << "cancelled: nothing removed";
    }
}

// The hint of a paired device's store shows only for a store this device
// offers and does not use.
TEST(BackupBodies, TheStoreHintShowsOnlyWhereThisDeviceCouldJoin) {
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered);
        ControllerWorld w;
        auto controller = offered ? w.make({BackupStoreKind::relay, BackupStoreKind::icloud})
                                  : w.make({BackupStoreKind::relay});
        // The hint is noted before the section model is made, so the model has to pick up a hint
        // that is already there.
        runTask(controller->noteStoreHint(t("icloud"), std::nullopt));
        ProviderContainer container({backupControllerProvider.overrideWithValue(controller)});
        BackupSectionModel section(container);
        // When the store isn't offered the notice is an empty map, and looking up "text" in it
        // gives an empty string.
        EXPECT_EQ(section.hintNotice().value(t("text")).toString(),
                  offered ? t("Your devices back up to iCloud. Sign in to join.") : QString());
        if (!offered) continue;
        runTask(controller->enableCloud(BackupStoreKind::icloud));
        // The same section model is asked again, so the notice must follow the controller's active
        // store and not stay as it was when the model was made.
        EXPECT_TRUE(section.hintNotice().isEmpty()) << "the hinted store is the active one";
    }
}

}  // namespace
}  // namespace tavro
