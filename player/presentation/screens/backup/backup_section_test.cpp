// The recovery key sheet's model: the clipboard wiped on closing only while
// it holds what the sheet copied, the key file, and turning backup on with a
// new key after a failed attempt.
#include "player/presentation/screens/backup/backup_section_model.h"
#include "player/presentation/screens/backup/recovery_key_sheet_model.h"

#include "player/core/backup/backup_controller_test_support.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/backup/backup_screens.h"
#include "player/presentation/screens/backup/backup_section_window.h"
#include "player/presentation/screens/backup/google/google_sign_in.h"
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"
#include "player/presentation/style/style.h"
#include "tests/support/missing_tool.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/log_capture.h"
#include "tests/support/qr_reader.h"
#include "tests/support/run_task.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>

#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::ControllerWorld;
using test::runTask;
using test::spinUntil;

// Made anew on each run, so the tests compare with this value and not with a written-out key.
const QString kKey = RecoveryKey::generate().display();

// Closing the sheet is its destruction at the end of each block, so the clipboard is checked after
// the brace.
TEST(RecoveryKeySheet, ClosingWipesTheClipboardOnlyWhileItHoldsTheCopiedKey) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    {
        RecoveryKeySheetModel sheet(kKey, false);
        QStringList toasts;
        QObject::connect(&sheet, &RecoveryKeySheetModel::toastRequested, [&](const QString& text, const QString&) { toasts << text; });
        sheet.copy();
        EXPECT_EQ(clipboard->text(), kKey);
        EXPECT_EQ(toasts, QStringList{QStringLiteral("Recovery key copied. Keep it somewhere safe, like a password manager.")});
    }
    // The clipboard still held the copied key when the sheet went, so it was emptied.
    EXPECT_EQ(clipboard->text(), QString());
    {
        RecoveryKeySheetModel sheet(kKey, false);
        sheet.copy();
        clipboard->setText(QStringLiteral("copied elsewhere"));
    }
    // The text was replaced while the sheet was open; it no longer matches the key, and closing
    // must leave it to its new owner.
    EXPECT_EQ(clipboard->text(), QStringLiteral("copied elsewhere"));
    {
        // A sheet that copied nothing leaves even the same text alone.
        clipboard->setText(kKey);
        // The clipboard equals this sheet's key, so comparing texts would not be enough: the sheet
        // must also know that it copied nothing.
        RecoveryKeySheetModel sheet(kKey, false);
    }
    EXPECT_EQ(clipboard->text(), kKey);
}

TEST(RecoveryKeySheet, TheSavedFileHoldsTheKeyAndALineFeedForItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tavro-recovery-key.txt"));
    RecoveryKeySheetModel sheet(kKey, true);
    // saveTo() takes a URL as text, hence the conversion from the local path.
    sheet.saveTo(QUrl::fromLocalFile(path).toString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), kKey + QLatin1Char('\n'));
    // Masks out the four read and write bits of group and others and expects none of them set. The
    // owner's bits are not part of the mask, so they cannot make this fail.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
}

TEST(RecoveryKeySheet, TurningOnWaitsForTheSavedBoxAndAFailureBringsANewKey) {
    ControllerWorld w;
    int attempts = 0;
    // Stands in for the controller: the first attempt throws a server error, the second really
    // enables the relay with the key it gets. One sheet thus goes through a failure and a success.
    RecoveryKeySheetModel sheet(w.relay, [&](RecoveryKey key) -> QCoro::Task<void> {
        if (++attempts == 1) throw BackupRelayException(BackupRelayError::server);
        co_await w.relay->confirmEnable(key);
    });
    std::optional<bool> finished;
    QObject::connect(&sheet, &RecoveryKeySheetModel::finished, [&](bool on) { finished = on; });
    const QString first = sheet.display();
    EXPECT_EQ(first.size(), 64);
    EXPECT_FALSE(sheet.canConfirm());
    sheet.turnOn();  // the box is clear: the button is off, and so is this
    sheet.setSaved(true);
    EXPECT_TRUE(sheet.canConfirm());
    sheet.turnOn();
    // turnOn() only starts the work, so the event loop has to run until the sheet reports the
    // outcome.
    ASSERT_TRUE(spinUntil([&] { return sheet.failed(); }));
    // One attempt and not two: the turnOn() made while the box was clear did not reach the
    // function.
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(sheet.busy());
    // The box spoke for the first key. With a new key on display it must be ticked again, or a key
    // nobody saved could be confirmed.
    EXPECT_FALSE(sheet.saved());
    EXPECT_NE(sheet.display(), first);
    // A failed attempt leaves the sheet open: finished has not been emitted yet.
    EXPECT_FALSE(finished);

    sheet.setSaved(true);
    sheet.turnOn();
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    EXPECT_TRUE(w.relay->enabled());
    // The key the relay now uses is the one on display, so what the user saved is what restores
    // the backup.
    EXPECT_EQ(w.relay->recoveryKeyText(), sheet.display());
}

// The sheet on a window of `width`: its form, its texts, its picture.
struct ShownSheet {
    ShownSheet(RecoveryKeySheetModel& model, int width) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerBackupScreens();
        // The style and the texts go into the engine before the sheet is created, as its bindings
        // read them on creation.
        installAppStyle(engine);
        AppTexts::install(engine);
        view.resize(width, 760);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // An empty Item fills the view; it is only there to give the sheet a window to open in.
        view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick%0AItem {}")));
        view.show();
        QQmlComponent component(&engine, backupScreenUrl("RecoveryKeySheet.qml"));
        // Passed as initial properties, the model and the parent are set before the sheet's
        // bindings are first evaluated, so no binding sees a null model.
        sheet = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(&model)},
             {QStringLiteral("parent"), QVariant::fromValue(static_cast<QObject*>(view.contentItem()))}});
        // A check that does not stop the test: with a null sheet the later lookups find nothing
        // and fail on their own, while the component's error is already printed.
        EXPECT_NE(sheet, nullptr) << component.errorString().toStdString();
        if (sheet) QMetaObject::invokeMethod(sheet, "open");
        test::settleScene(300);
    }
    // The sheet goes in the destructor's body, before the members: the view it is shown in and the
    // engine that made it must still exist. The members then go in reverse order, the view before
    // the engine.
    ~ShownSheet() { delete sheet; }
    // Searches from the window's content item and not from the root object, since a popup sits in
    // the window's overlay, outside the root's children.
    bool shown(const char* key) {
        QQuickItem* item = test::findQuickItem(view.contentItem()->window()->contentItem(), QString::fromLatin1(key));
        return item && test::isShownOnScreen(item);
    }
    QStringList shoot(const QString& name) {
        const QImage image = view.grabWindow();
        test::keepCapture(image, QStringLiteral("backup"), QStringLiteral("key-sheet-") + name);
        // More than four colours rules out an empty or one-coloured picture.
        EXPECT_GT(test::colourCount(image), 4u) << name.toStdString();
        return test::shownTexts(view.contentItem()->window()->contentItem(), true);
    }
    QQmlEngine engine;
    QQuickView view{&engine, nullptr};
    QObject* sheet = nullptr;
};

// The limit is tested from both sides: 599 must give the bottom sheet and 600 the dialog. The
// blocks keep one window open at a time.
TEST(RecoveryKeySheet, ADialogFrom600WideAndABottomSheetBelowInEachMoment) {
    {
        RecoveryKeySheetModel model(kKey, false);
        ShownSheet narrow(model, 599);
        EXPECT_TRUE(narrow.shown("recovery-key-sheet-form"));
        const QStringList texts = narrow.shoot(QStringLiteral("view-599"));
        EXPECT_TRUE(texts.contains(kKey)) << texts.join(u'|').toStdString();
        EXPECT_TRUE(narrow.shown("recovery-key-done"));
        EXPECT_TRUE(narrow.shown("recovery-key-save"));
    }
    {
        RecoveryKeySheetModel model(kKey, false);
        ShownSheet wide(model, 600);
        EXPECT_TRUE(wide.shown("recovery-key-dialog-form"));
        wide.shoot(QStringLiteral("view-600"));
    }
    {
        // The replaced key is always a dialog, and only Done closes it.
        RecoveryKeySheetModel model(kKey, true);
        // 420 is far below the limit, so the dialog form here comes from the replaced flag and not
        // from the width.
        ShownSheet replaced(model, 420);
        EXPECT_TRUE(replaced.shown("recovery-key-dialog-form"));
        EXPECT_TRUE(replaced.shown("recovery-key-replaced"));
        replaced.shoot(QStringLiteral("replaced"));
        // Escape would close an ordinary popup; the sheet must still report itself as opened
        // afterwards.
        QTest::keyClick(&replaced.view, Qt::Key_Escape);
        test::settleScene(100);
        EXPECT_TRUE(replaced.sheet->property("opened").toBool());
    }
    {
        ControllerWorld w;
        // The function that turns backup on is left empty, since the confirm button is looked at
        // here but not pressed.
        RecoveryKeySheetModel model(w.relay, {});
        ShownSheet enabling(model, 800);
        EXPECT_TRUE(enabling.shown("recovery-key-saved-checkbox"));
        EXPECT_TRUE(enabling.shown("recovery-key-confirm-button"));
        // While enabling, the way forward is the confirm button behind the checkbox, so no Done
        // may be offered beside it.
        EXPECT_FALSE(enabling.shown("recovery-key-done"));
        enabling.shoot(QStringLiteral("enabling"));
    }
}

// The QR code drawn on the sheet reads back as the key without its blanks,
// on the dialog and on the bottom sheet, and it is 160 square.
TEST(RecoveryKeySheet, TheDrawnQrCodeReadsBackAsTheKey) {
    QString compact = kKey;
    // The display is 64 characters long, 12 of them blanks, which leaves the 52 checked below.
    compact.remove(u' ');
    ASSERT_EQ(compact.size(), 52);
    // One width for each form, since the code is drawn in the bottom sheet at 599 and in the
    // dialog at 600.
    for (const int width : {599, 600}) {
        SCOPED_TRACE(width);
        RecoveryKeySheetModel model(kKey, false);
        ShownSheet shown(model, width);
        ASSERT_TRUE(shown.shown("recovery-key-qr"));
        QQuickItem* qr = test::findQuickItem(shown.view.contentItem(), QStringLiteral("recovery-key-qr"));
        EXPECT_EQ(qr->width(), 160);
        EXPECT_EQ(qr->height(), 160);
        // The code is read from the picture of the whole window, so a code that is covered, cut
        // off or too faint would fail here although its item exists.
        const QImage image = shown.view.grabWindow();
        const auto read = test::readQrCodes(image);
        // No result means that the reading library is missing, which skips the test; a code that
        // cannot be read gives a list that fails the comparison below.
        if (!read) TAVRO_SKIP_MISSING_TOOL() << "the zbar library is not installed (scripts/bootstrap installs it)";
        // Comparing with a list of one entry also rules out a second code on the sheet.
        EXPECT_EQ(*read, QStringList{compact});
    }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST(BackupSection, RelayStatusLines) {
    // A fixed time handed to relayStatusLines, so the expected ages do not depend on when the test
    // runs.
    const qint64 now = QDateTime(QDate(2026, 3, 1), QTime(12, 0)).toMSecsSinceEpoch();
    // 2 × 3600 × 1000 is 7,200,000 ms, which the lines must word as "2 hours ago".
    const qint64 twoHoursAgo = now - 2 * 3600 * 1000;
    const struct {
        const char* name;
        BackupStatus status;
        QStringList lines;
    } cases[] = {
        {"off", BackupOff{}, {}},
        {"unavailable", BackupUnavailable{}, {}},
        {"uploading", BackupUploading{}, {QStringLiteral("Backing up…")}},
        {"idle, never", BackupIdle{}, {QStringLiteral("Not backed up yet")}},
        {"removed", BackupRemoved{}, {QStringLiteral("This device was removed from the backup. Its data is still here.")}},
        {"network error", BackupError{BackupRelayError::network, std::nullopt},
         {QStringLiteral("Can't reach the backup service. It will try again."), QStringLiteral("Not backed up yet")}},
        {"rate limited", BackupError{BackupRelayError::rateLimited, twoHoursAgo},
         {QStringLiteral("Too many backups in the last hour. It will try again later."),
          QStringLiteral("Last backed up 2 hours ago")}},
        {"quota full", BackupError{BackupRelayError::quotaFull, std::nullopt},
         {QStringLiteral("This device's backup is over the 4 MB limit."), QStringLiteral("Not backed up yet")}},
        {"server", BackupError{BackupRelayError::server, std::nullopt},
         {QStringLiteral("The last backup didn't go through. It will try again."), QStringLiteral("Not backed up yet")}},
    };
    // The row's name is printed with a mismatch, as the loop has one line number for all rows.
    for (const auto& c : cases) EXPECT_EQ(relayStatusLines(c.status, now), c.lines) << c.name;
    EXPECT_EQ(relayStatusLines(BackupIdle{twoHoursAgo}, now), QStringList{QStringLiteral("Last backed up 2 hours ago")});
}

TEST(BackupSection, WhatShowsFollowsTheStoresAndTheRelay) {
    {
        // Off, only the relay: the hint, the switch off without a subtitle.
        ControllerWorld w;
        // The override makes the section's attach() read the controller built by this world in
        // place of the application's own.
        ProviderContainer container({backupControllerProvider.overrideWithValue(w.make({BackupStoreKind::relay}))});
        BackupSectionModel section(container);
        EXPECT_TRUE(section.hintShown());
        EXPECT_TRUE(section.relayMode());
        EXPECT_FALSE(section.relayOn());
        EXPECT_FALSE(section.showPicker());
        // Relay unavailable, no cloud: neither switch nor picker.
        w.relay->status().set(BackupUnavailable{});
        // The status was set straight on the observed value, with no server involved. The getters
        // compute on each call, so the change shows without running the event loop.
        EXPECT_TRUE(section.relayUnavailable());
        EXPECT_FALSE(section.relayMode());
        EXPECT_FALSE(section.showPicker());
    }
    {
        // Off with iCloud offered: the picker over the relay and iCloud, no hint.
        ControllerWorld w;
        ProviderContainer container(
            {backupControllerProvider.overrideWithValue(w.make({BackupStoreKind::relay, BackupStoreKind::icloud}))});
        BackupSectionModel section(container);
        EXPECT_TRUE(section.showPicker());
        EXPECT_FALSE(section.hintShown());
        EXPECT_FALSE(section.relayMode());
        // The names come in the order in which the stores were offered.
        EXPECT_EQ(section.otherStores(), (QStringList{QStringLiteral("relay"), QStringLiteral("icloud")}));
        w.relay->status().set(BackupUnavailable{});
        // The relay is still offered by the controller, but it cannot back up, so the list leaves
        // it out.
        EXPECT_EQ(section.otherStores(), QStringList{QStringLiteral("icloud")});
        EXPECT_EQ(section.relayUnavailableText(), QStringLiteral("Cloud backup isn't available yet"));
    }
    {
        // A build without a relay service: the relay is unavailable from the
        // start, and says why.
        ControllerWorld w{QString()};
        ProviderContainer container(
            {backupControllerProvider.overrideWithValue(w.make({BackupStoreKind::relay, BackupStoreKind::icloud}))});
        BackupSectionModel section(container);
        EXPECT_TRUE(section.relayUnavailable());
        EXPECT_FALSE(section.relayMode());
        EXPECT_EQ(section.otherStores(), QStringList{QStringLiteral("icloud")});
        EXPECT_EQ(section.relayUnavailableText(),
                  QStringLiteral("This build has no relay service, so backups on the Tavro relay can't be used here."));
    }
}

// Goes through one section's life in order: turn on, replace the key, then fail. Later steps need
// the earlier ones, as there is no key to replace until the relay is on.
TEST(BackupSection, ActionsRunOneAtATimeAndAFailureToastsOnce) {
    ControllerWorld w;
    ProviderContainer container({backupControllerProvider.overrideWithValue(w.make({BackupStoreKind::relay}))});
    BackupSectionModel section(container);
    QStringList toasts;
    QStringList replaced;
    // Kind and text are joined into one string, so a single comparison checks both.
    QObject::connect(&section, &BackupSectionModel::toastRequested, [&](const QString& text, const QString& kind) {
        toasts << kind + u':' + text;
    });
    QObject::connect(&section, &BackupSectionModel::keyReplaced, [&](const QString& key) { replaced << key; });

    // Turning on through the enabling sheet's key.
    std::unique_ptr<RecoveryKeySheetModel> sheet(section.enableSheet());
    ASSERT_TRUE(sheet);
    std::optional<bool> on;
    QObject::connect(sheet.get(), &RecoveryKeySheetModel::finished, [&](bool value) { on = value; });
    sheet->setSaved(true);
    sheet->turnOn();
    ASSERT_TRUE(spinUntil([&] { return on.has_value(); }));
    EXPECT_TRUE(*on);
    EXPECT_TRUE(section.relayOn());
    // The sheet went through the controller's switchTo and not straight to the relay, so the
    // active store has changed as well.
    EXPECT_EQ(w.controller->active.value(), BackupStoreKind::relay);
    EXPECT_TRUE(section.hasKey());
    const QString first = *w.relay->recoveryKeyText();
    EXPECT_EQ(sheet->display(), first);
    // The list of members may arrive after the sheet has finished, so it is waited for separately.
    ASSERT_TRUE(spinUntil([&] { return !section.members().isEmpty(); }));
    const QVariantMap me = section.members().first().toMap();
    // This device without a stored name: "This device", and no chip saying it twice.
    EXPECT_TRUE(me.value(QStringLiteral("thisDevice")).toBool());
    EXPECT_EQ(me.value(QStringLiteral("name")).toString(), QStringLiteral("This device"));
    EXPECT_FALSE(me.value(QStringLiteral("chip")).toBool());

    // A new key: shown as the replacement.
    section.regenerateKey();
    // Checked without running the event loop: the coroutine has run up to its first wait, and set
    // the flag, before regenerateKey() returns.
    EXPECT_TRUE(section.busy());
    ASSERT_TRUE(spinUntil([&] { return !replaced.isEmpty(); }));
    // The key is announced after busy is cleared, so once a key has arrived the section must be
    // idle.
    EXPECT_FALSE(section.busy());
    EXPECT_NE(replaced.first(), first);
    // The key handed to the view is the one the relay holds now, not a stale copy.
    EXPECT_EQ(replaced.first(), *w.relay->recoveryKeyText());
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();

    // A failing action: one toast, one log line, busy again clear.
    test::LogCapture log;
    bool went = true;
    runTask([&]() -> QCoro::Task<void> {
        went = co_await section.run([]() -> QCoro::Task<void> {
            throw BackupRelayException(BackupRelayError::server);
            // Not reached, but it makes the lambda a coroutine. Without it the throw would leave
            // the call itself, before there was a task for run() to await.
            co_return;
        });
    }());
    // The exception was turned into a false result; had it been passed on, this line would not be
    // reached.
    EXPECT_FALSE(went);
    EXPECT_FALSE(section.busy());
    // The whole list is compared, so a second toast for the same failure would show up here.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("error:Couldn't update the backup. Try again.")});
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[Backup] Action failed: BackupRelayException")))
        << log.joined().toStdString();
}

// A Google sign-in as the tests script it: who is signed in now, who signs
// in, and whether signing in goes through.
struct ScriptedGoogle {
    std::optional<QString> account;
    QString signsInAs = QStringLiteral("ada@example.com");
    bool refuse = false;
    int signIns = 0;
    // The functions capture this, so a ScriptedGoogle must outlive the container and the runner
    // that use them; the tests declare it before both.
    GoogleSignInMethod method() {
        GoogleSignInMethod m;
        // A copy: the task's promise takes what it is given by moving it.
        m.currentAccount = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(account); };
        m.signIn = [this]() -> QCoro::Task<void> {
            // Counted before the refusal, so a cancelled sign-in is counted as well.
            ++signIns;
            // The user closed the browser.
            if (refuse) throw BackupRelayException(BackupRelayError::signedOut);
            // A later currentAccount call gives the new account, as after a real sign-in.
            account = signsInAs;
            co_return;
        };
        return m;
    }
};

// Choosing Google Drive, or joining the Drive backup a paired device uses,
// signs in to Google first; only a sign-in that went through (to the
// expected account, when the hint names one) reaches the engine.
TEST(BackupSection, DriveIsChosenOnlyOnceSignedInToGoogle) {
    using K = BackupStoreKind;
    const struct {
        const char* name;
        bool relayOn;               // the relay backs up already
        std::optional<QString> account;  // signed in before
        bool refuse;
        QString store, expected;    // switchStore's arguments (empty store: pick)
        int signIns;
        std::optional<K> active;
        QStringList toasts;
    } cases[] = {
        {"chosen, signing in first", false, std::nullopt, false, {}, {}, 1, K::gdrive, {}},
        {"chosen, the sign-in cancelled", false, std::nullopt, true, {}, {}, 1, std::nullopt, {}},
        {"chosen while signed in", false, QStringLiteral("ada@example.com"), false, {}, {}, 0, K::gdrive, {}},
        {"a hint with no store on is a choice", false, std::nullopt, false, QStringLiteral("gdrive"),
         QStringLiteral("ada@example.com"), 1, K::gdrive, {}},
        {"a hint joined from the relay, its account", true, std::nullopt, false, QStringLiteral("gdrive"),
         QStringLiteral(" ADA@Example.com "), 1, K::gdrive, {}},
        {"a hint joined from the relay, already its account", true, QStringLiteral("ada@example.com"), false,
         QStringLiteral("gdrive"), QStringLiteral("ada@example.com"), 0, K::gdrive, {}},
        {"a hint joined from the relay, another account", true, std::nullopt, false, QStringLiteral("gdrive"),
         QStringLiteral("bo@example.com"), 1, K::relay,
         {QStringLiteral("Signed in to ada@example.com. Sign in to bo@example.com to join this backup.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld w;
        // Done before the controller is made, so that it starts with the relay as its active
        // store.
        if (c.relayOn) w.enableRelay();
        auto controller = w.make({K::relay, K::gdrive});
        ScriptedGoogle google{c.account, QStringLiteral("ada@example.com"), c.refuse};
        // Two overrides: the section finds the controller through one, the runner finds the
        // scripted Google through the other.
        ProviderContainer container({backupControllerProvider.overrideWithValue(controller),
                                     googleSignInMethodProvider.overrideWithValue(std::optional(google.method()))});
        GoogleSignInRunner runner(container);
        BackupSectionModel section(container);
        section.setGoogleSignInRunner(&runner);
        QStringList toasts;
        // Both sources write to one list, so the comparison also proves that the section adds no
        // toast of its own after a refused sign-in.
        QObject::connect(&runner, &GoogleSignInRunner::toastRequested, [&](const QString& t, const QString&) { toasts << t; });
        QObject::connect(&section, &BackupSectionModel::toastRequested, [&](const QString& t, const QString&) { toasts << t; });
        bool finished = false;
        QObject::connect(&runner, &GoogleSignInRunner::finished, [&](bool) { finished = true; });

        // Rows without a store name use pick(); the others use switchStore(), which itself turns
        // to pick() when no store is active.
        if (c.store.isEmpty())
            section.pick(QStringLiteral("gdrive"));
        else
            section.switchStore(c.store, false, c.expected);
        // The end of the sign-in is not the end of the action: the section becomes busy only after
        // it, so the active store is awaited too. In rows where the active store must not change,
        // that part holds from the start. The pause after the wait then gives a wrong switch time
        // to appear.
        ASSERT_TRUE(spinUntil([&] {
            return finished && !runner.busy() && !section.busy() &&
                   controller->active.value() == c.active;
        }));
        // Whatever else was to happen has happened.
        test::settleScene(50);
        EXPECT_EQ(google.signIns, c.signIns);
        EXPECT_EQ(controller->active.value(), c.active);
        EXPECT_EQ(toasts, c.toasts);
        // Where Drive did not become active, nothing may have been written to it either.
        if (c.active != K::gdrive) EXPECT_FALSE(w.drive->calls.contains(QStringLiteral("write")));
    }
}

// On the card: choosing Google Drive signs in first; a Drive hint's Sign in
// on a device that backs up to the relay asks, then signs in to the hinted
// account (another one is signed in) before it switches.
TEST(BackupCardDrive, ChoosingDriveAndJoiningItsHintSignInFirst) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerBackupScreens();
    using K = BackupStoreKind;
    {
        ControllerWorld w;
        auto controller = w.make({K::relay, K::gdrive});
        ScriptedGoogle google;
        test::BackupSectionWindow window(controller,
                                         {googleSignInMethodProvider.overrideWithValue(std::optional(google.method()))});
        ASSERT_EQ(window.view.status(), QQuickView::Ready) << window.error();
        // Clicking inside the wait repeats the attempt until the control is there, since the card
        // is still being laid out.
        ASSERT_TRUE(spinUntil([&] { return window.click("backup-store-gdrive"); }));
        ASSERT_TRUE(spinUntil([&] { return controller->active.value() == K::gdrive; }));
        EXPECT_EQ(google.signIns, 1);
        EXPECT_TRUE(spinUntil([&] { return window.shown("backup-cloud-body"); }));
    }
    {
        ControllerWorld w;
        w.enableRelay();
        auto controller = w.make({K::relay, K::gdrive});
        // The hint is noted before the window exists, so the card must show it from the state it
        // finds and not from a change.
        runTask(controller->noteStoreHint(QStringLiteral("gdrive"), QStringLiteral("bo@example.com")));
        ScriptedGoogle google{QStringLiteral("ada@example.com"), QStringLiteral("bo@example.com")};
        test::BackupSectionWindow window(controller,
                                         {googleSignInMethodProvider.overrideWithValue(std::optional(google.method()))});
        ASSERT_EQ(window.view.status(), QQuickView::Ready) << window.error();
        // Room for the question under the short card.
        window.view.rootObject()->setHeight(480);
        ASSERT_TRUE(spinUntil([&] { return window.click("backup-hint-join"); }));
        // The switch waits for this answer, because the device already has a backup on the relay.
        ASSERT_TRUE(spinUntil([&] { return window.click("backup-switch-confirm"); }));
        ASSERT_TRUE(spinUntil([&] { return controller->active.value() == K::gdrive; }));
        EXPECT_EQ(google.signIns, 1) << "signed in again: the hint named another account";
        EXPECT_EQ(google.account, QStringLiteral("bo@example.com"));
    }
}

// The card on a window over a controller that offers the relay alone.
class BackupCard : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built: the graphics API has to be chosen before a
    // window exists, and the window below is a member of the fixture.
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerBackupScreens();
    }
    // Declared before the window, whose initializer calls make() on it; it is therefore also
    // destroyed after the window.
    ControllerWorld w;
    test::BackupSectionWindow window{w.make({BackupStoreKind::relay})};
};

// Off, then on with the devices and the key under "Manage backup".
TEST_F(BackupCard, OffAndOn) {
    QQuickView& view = window.view;
    ASSERT_EQ(view.status(), QQuickView::Ready) << window.error();
    const auto shown = [&](const char* key) { return window.shown(key); };
    ASSERT_TRUE(spinUntil([&] { return shown("backup-switch"); }));
    EXPECT_TRUE(shown("backup-section-hint"));
    EXPECT_TRUE(shown("backup-idle-notice"));
    EXPECT_FALSE(shown("backup-show-key"));
    test::settleScene(200);
    test::keepCapture(view.grabWindow(), QStringLiteral("backup"), QStringLiteral("section-off"));

    // Turned on at the relay itself, behind the card's back, so the card has to follow through its
    // listeners.
    w.enableRelay();
    // The devices and the rarer actions wait under "Manage backup".
    ASSERT_TRUE(spinUntil([&] { return shown("backup-manage"); }));
    // The key's row must stay hidden until "Manage backup" is opened.
    EXPECT_FALSE(shown("backup-show-key"));
    EXPECT_FALSE(shown("backup-idle-notice"));
    EXPECT_TRUE(test::shownTexts(view.contentItem()).contains(QStringLiteral("1 device")));
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-manage"); }));
    ASSERT_TRUE(spinUntil([&] { return shown("backup-show-key"); }));
    EXPECT_TRUE(shown("backup-regenerate-key"));
    EXPECT_TRUE(shown("backup-delete"));
    // The idle notice, gone while backup is on and the section is closed, comes back once the
    // section is opened.
    EXPECT_TRUE(shown("backup-idle-notice"));
    test::settleScene(200);
    const QImage on = view.grabWindow();
    test::keepCapture(on, QStringLiteral("backup"), QStringLiteral("section-on"));
    EXPECT_GT(test::colourCount(on), 4u);
    const QStringList texts = test::shownTexts(view.contentItem());
    EXPECT_TRUE(texts.contains(QStringLiteral("Show recovery key"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("This device"))) << texts.join(u'|').toStdString();

    // The key sheet: what it copied leaves the clipboard when it closes.
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-show-key"); }));
    // The card's window is shorter than the sheet: its buttons are below the QR code.
    ASSERT_TRUE(spinUntil([&] { return window.shown("recovery-key-scroll"); }));
    auto* scroll = test::findQuickItem(view.contentItem(), QStringLiteral("recovery-key-scroll"));
    // Scrolls to the end by hand, as a click needs the button inside the visible part. The
    // furthest position is the content's height less the visible height: 900 in a view of 500
    // gives 400. The lower limit of 0 covers content that fits.
    scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
    ASSERT_TRUE(spinUntil([&] { return window.click("recovery-key-copy"); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *w.relay->recoveryKeyText());
    ASSERT_TRUE(spinUntil([&] { return window.click("recovery-key-done"); }));
    // The wipe belongs to the closing, so the clipboard is read only after the sheet's text has
    // gone.
    ASSERT_TRUE(spinUntil([&] { return !window.shown("recovery-key-text"); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

// Without a relay service the card says so in place of the switch.
class BackupCardWithoutRelay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerBackupScreens();
    }
    ControllerWorld none{QString()};
    test::BackupSectionWindow card{none.make({BackupStoreKind::relay})};
};

// The expected sentence is the one relayUnavailableText() gives for a build without a relay
// service, here read from the card itself.
TEST_F(BackupCardWithoutRelay, SaysSoInPlaceOfTheSwitch) {
    ASSERT_EQ(card.view.status(), QQuickView::Ready) << card.error();
    ASSERT_TRUE(spinUntil([&] { return card.shown("backup-unavailable"); }));
    EXPECT_FALSE(card.shown("backup-switch"));
    const QStringList texts = test::shownTexts(card.view.contentItem());
    EXPECT_TRUE(texts.contains(QStringLiteral("This build has no relay service, so backups on the Tavro relay can't be "
                                              "used here.")))
        << texts.join(u'|').toStdString();
    test::settleScene(200);
    test::keepCapture(card.view.grabWindow(), QStringLiteral("backup"), QStringLiteral("section-without-relay"));
}

// The relay's members under "Manage backup": this device without a Remove,
// another device that joined with the key removable after the question,
// which replaces the key.
TEST_F(BackupCard, AnotherMemberIsRemovedFromManageBackup) {
    QQuickView& view = window.view;
    ASSERT_EQ(view.status(), QQuickView::Ready) << window.error();
    w.enableRelay();
    // A second world on the first one's relay server plays the other device: its state is its own,
    // the backup is shared.
    ControllerWorld other(w.relayServer.origin());
    other.make({BackupStoreKind::relay});
    // Joins as a user would, with the first device's recovery key: a preview first, then the
    // commit that makes it a member.
    const RestorePreview preview = runTask(other.relay->previewRestore(*w.relay->recoveryKeyText()));
    runTask(other.relay->commitRestore(preview));
    // The other device joined through the server, so the first one has to ask before it can know
    // of the new member.
    runTask(w.relay->poll());
    ASSERT_TRUE(spinUntil([&] { return w.relay->members.value().size() == 2; }));
    QString mine, theirs;
    // The conditional yields one of the two variables itself, so each slot id is stored in the one
    // that fits.
    for (const BackupMemberInfo& member : w.relay->members.value()) (member.isThisDevice ? mine : theirs) = member.slotId;

    ASSERT_TRUE(spinUntil([&] { return window.shown("backup-manage"); }));
    EXPECT_TRUE(test::shownTexts(view.contentItem()).contains(QStringLiteral("2 devices")));
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-manage"); }));
    // The names of the controls end in the member's slot id, so they are put together here once
    // the ids are known.
    const std::string theirRemove = "backup-member-remove-" + theirs.toStdString();
    ASSERT_TRUE(spinUntil([&] { return window.shown(theirRemove.c_str()); }));
    EXPECT_TRUE(window.shown(("backup-member-" + mine.toStdString()).c_str()));
    EXPECT_FALSE(window.shown(("backup-member-remove-" + mine.toStdString()).c_str()));
    test::settleScene(200);
    test::keepCapture(view.grabWindow(), QStringLiteral("backup"), QStringLiteral("section-manage"));

    ASSERT_TRUE(spinUntil([&] { return window.click(theirRemove.c_str()); }));
    ASSERT_TRUE(spinUntil([&] { return window.shown("backup-remove-member-confirm"); }));
    // The list still has two members while the question is open: the first click alone must remove
    // nothing.
    EXPECT_EQ(w.relay->members.value().size(), 2u) << "asked first";
    // Read before the confirmation, as the removal replaces it.
    const QString oldKey = *w.relay->recoveryKeyText();
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-remove-member-confirm"); }));
    ASSERT_TRUE(spinUntil([&] { return w.relay->members.value().size() == 1; }));
    EXPECT_NE(*w.relay->recoveryKeyText(), oldKey);
    // The old key no longer works for this backup, so the view must put the new one before the
    // user without being asked.
    ASSERT_TRUE(spinUntil([&] { return window.shown("recovery-key-text"); })) << "the replaced key is shown";
    EXPECT_FALSE(window.shown(theirRemove.c_str()));
}

// Each notice acts through a control of its own, named for what it does;
// the relay's status lines are the switch's subtitle.
TEST_F(BackupCard, EachNoticeActsThroughItsOwnControl) {
    QQuickView& view = window.view;
    ASSERT_EQ(view.status(), QQuickView::Ready) << window.error();
    view.rootObject()->setHeight(600);  // room for the dialogs over the card
    w.enableRelay();
    const auto shown = [&](const char* key) { return window.shown(key); };
    ASSERT_TRUE(spinUntil([&] { return shown("backup-status"); }));
    const auto* status = test::findQuickItem(view.contentItem(), QStringLiteral("backup-status"));
    EXPECT_TRUE(status->property("text").toString().startsWith(QStringLiteral("Last backed up")))
        << status->property("text").toString().toStdString();

    // The notices are raised by setting the observed values directly, so no server has to bring
    // about these states.
    w.relay->joinedNotice.set(true);
    ASSERT_TRUE(spinUntil([&] { return shown("backup-joined-notice-dismiss"); }));
    w.relay->unsavedRecoveryKey.set(true);
    // The slot id "s9" is the ending of the control's name waited for below.
    w.relay->pendingRemovals.set({PendingMemberRemoval{QStringLiteral("node-9"), QStringLiteral("s9"), QStringLiteral("Kitchen")}});
    ASSERT_TRUE(spinUntil([&] { return shown("backup-unsaved-key-show") && shown("backup-pending-removal-remove-s9"); }));
    test::settleScene(200);
    test::keepCapture(view.grabWindow(), QStringLiteral("backup"), QStringLiteral("section-notices"));
    // The notice's text is not a control: a click on it does nothing.
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-notice-text"); }));
    // A short pause, so that a wrong reaction to the click would have happened before the check.
    test::settleScene(100);
    EXPECT_TRUE(w.relay->joinedNotice.value());
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-joined-notice-dismiss"); }));
    // Both sides are checked: the relay's own flag is cleared and the notice has left the card.
    ASSERT_TRUE(spinUntil([&] { return !w.relay->joinedNotice.value() && !shown("backup-joined-notice"); }));

    ASSERT_TRUE(spinUntil([&] { return window.click("backup-pending-removal-remove-s9"); }));
    ASSERT_TRUE(spinUntil([&] { return shown("backup-remove-member-confirm"); })) << "asked first";
    // Leaves the question without an answer; it must close before the next notice is clicked, or
    // it would cover the card.
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !shown("backup-remove-member-confirm"); }));

    ASSERT_TRUE(spinUntil([&] { return window.click("backup-unsaved-key-show"); }));
    ASSERT_TRUE(spinUntil([&] { return shown("recovery-key-text"); }));
}

// A store hint is dismissed by its own Got it, apart from its Sign in.
TEST(BackupCardHint, GotItDismissesTheHint) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerBackupScreens();
    ControllerWorld w;
    w.enableRelay();
    auto controller = w.make({BackupStoreKind::relay, BackupStoreKind::gdrive});
    runTask(controller->noteStoreHint(QStringLiteral("gdrive"), QStringLiteral("bo@example.com")));
    // Already signed in to the hinted account, so nothing here depends on signing in.
    ScriptedGoogle google{QStringLiteral("bo@example.com"), QStringLiteral("bo@example.com")};
    test::BackupSectionWindow window(controller,
                                     {googleSignInMethodProvider.overrideWithValue(std::optional(google.method()))});
    ASSERT_EQ(window.view.status(), QQuickView::Ready) << window.error();
    window.view.rootObject()->setHeight(480);
    // Both controls must be there together: dismissing is a choice beside joining, not a
    // replacement for it.
    ASSERT_TRUE(spinUntil([&] { return window.shown("backup-hint-dismiss") && window.shown("backup-hint-join"); }));
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-hint-dismiss"); }));
    ASSERT_TRUE(spinUntil([&] { return !window.shown("backup-hint"); }));
    // The hint is gone from the controller and not just hidden on the card.
    EXPECT_FALSE(controller->hint.value());
}

// A device in two backups is asked which to keep, in one dialog; keeping
// the current one clears the question.
TEST_F(BackupCard, TheVaultChoiceDialogAsksOnceAndKeepsTheCurrentBackup) {
    QQuickView& view = window.view;
    ASSERT_EQ(view.status(), QQuickView::Ready) << window.error();
    view.rootObject()->setHeight(560);  // room for the dialog over the card
    w.enableRelay();
    // Kept to prove at the end that the device is still in the vault it started with.
    const QString current = w.relay->state()->vaultId;
    // Being offered a second vault while already in one must raise the question and not switch, as
    // the next check shows.
    runTask(w.relay->adoptVault(QStringLiteral("ffffffffffffffffffffffffffffffff")));
    ASSERT_TRUE(w.relay->vaultChoice.value());

    // Nothing was clicked: the dialog opens because the section emits vaultChoiceOffered when a
    // choice becomes pending.
    ASSERT_TRUE(spinUntil([&] { return window.shown("backup-vault-keep-current"); }));
    EXPECT_TRUE(window.shown("backup-vault-choice-row"));
    EXPECT_TRUE(window.shown("backup-vault-switch"));
    test::settleScene(300);
    const QImage asked = view.grabWindow();
    test::keepCapture(asked, QStringLiteral("backup"), QStringLiteral("vault-choice"));
    const QStringList texts = test::shownTexts(view.contentItem());
    EXPECT_TRUE(texts.contains(QStringLiteral("This device is in two backups"))) << texts.join(u'|').toStdString();

    // Closed without an answer, it opens again from the notice's Choose.
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !window.shown("backup-vault-choice-dialog"); }));
    // Closing the dialog is no answer, so the choice must still be pending; the notice on the card
    // is then the way back to it.
    ASSERT_TRUE(w.relay->vaultChoice.value());
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-vault-choice-open"); }));
    ASSERT_TRUE(spinUntil([&] { return window.shown("backup-vault-keep-current"); }));
    ASSERT_TRUE(spinUntil([&] { return window.click("backup-vault-keep-current"); }));
    ASSERT_TRUE(spinUntil([&] { return !w.relay->vaultChoice.value(); }));
    // The vault id is compared as well, since a cleared question alone would not tell which backup
    // was kept.
    EXPECT_EQ(w.relay->state()->vaultId, current);
    // With the choice answered, both the dialog and the row that reopens it must go.
    ASSERT_TRUE(spinUntil([&] { return !window.shown("backup-vault-choice-dialog") && !window.shown("backup-vault-choice-row"); }));
}

}  // namespace
}  // namespace tavro
