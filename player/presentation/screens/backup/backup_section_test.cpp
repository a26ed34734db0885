// The recovery key sheet's model: the clipboard wiped on closing only while
// it holds what the sheet copied, the key file, and turning backup on with a
// new key after a failed attempt.
#include "player/presentation/screens/backup/recovery_key_sheet_model.h"

#include "player/core/backup/backup_controller_test_support.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/backup/backup_screens.h"
#include "player/presentation/style/style.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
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
using test::spinUntil;

const QString kKey = RecoveryKey::generate().display();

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
    EXPECT_EQ(clipboard->text(), QString());
    {
        RecoveryKeySheetModel sheet(kKey, false);
        sheet.copy();
        clipboard->setText(QStringLiteral("copied elsewhere"));
    }
    EXPECT_EQ(clipboard->text(), QStringLiteral("copied elsewhere"));
    {
        // A sheet that copied nothing leaves even the same text alone.
        clipboard->setText(kKey);
        RecoveryKeySheetModel sheet(kKey, false);
    }
    EXPECT_EQ(clipboard->text(), kKey);
}

TEST(RecoveryKeySheet, TheSavedFileHoldsTheKeyAndALineFeedForItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tavro-recovery-key.txt"));
    RecoveryKeySheetModel sheet(kKey, true);
    sheet.saveTo(QUrl::fromLocalFile(path).toString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), kKey + QLatin1Char('\n'));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
}

TEST(RecoveryKeySheet, TurningOnWaitsForTheSavedBoxAndAFailureBringsANewKey) {
    ControllerWorld w;
    int attempts = 0;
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
    ASSERT_TRUE(spinUntil([&] { return sheet.failed(); }));
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(sheet.busy());
    EXPECT_FALSE(sheet.saved());
    EXPECT_NE(sheet.display(), first);
    EXPECT_FALSE(finished);

    sheet.setSaved(true);
    sheet.turnOn();
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    EXPECT_TRUE(w.relay->enabled());
    EXPECT_EQ(w.relay->recoveryKeyText(), sheet.display());
}

// The sheet on a window of `width`: its form, its texts, its picture.
struct ShownSheet {
    ShownSheet(RecoveryKeySheetModel& model, int width) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerBackupScreens();
        installAppStyle(engine);
        AppTexts::install(engine);
        view.resize(width, 760);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick%0AItem {}")));
        view.show();
        QQmlComponent component(&engine, backupScreenUrl("RecoveryKeySheet.qml"));
        sheet = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(&model)},
             {QStringLiteral("parent"), QVariant::fromValue(static_cast<QObject*>(view.contentItem()))}});
        EXPECT_NE(sheet, nullptr) << component.errorString().toStdString();
        if (sheet) QMetaObject::invokeMethod(sheet, "open");
        test::settleScene(300);
    }
    ~ShownSheet() { delete sheet; }
    bool shown(const char* key) {
        QQuickItem* item = test::findQuickItem(view.contentItem()->window()->contentItem(), QString::fromLatin1(key));
        return item && test::isShownOnScreen(item);
    }
    QStringList shoot(const QString& name) {
        const QImage image = view.grabWindow();
        test::keepCapture(image, QStringLiteral("backup"), QStringLiteral("key-sheet-") + name);
        EXPECT_GT(test::colourCount(image), 4u) << name.toStdString();
        return test::shownTexts(view.contentItem()->window()->contentItem(), true);
    }
    QQmlEngine engine;
    QQuickView view{&engine, nullptr};
    QObject* sheet = nullptr;
};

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
        ShownSheet replaced(model, 420);
        EXPECT_TRUE(replaced.shown("recovery-key-dialog-form"));
        EXPECT_TRUE(replaced.shown("recovery-key-replaced"));
        replaced.shoot(QStringLiteral("replaced"));
        QTest::keyClick(&replaced.view, Qt::Key_Escape);
        test::settleScene(100);
        EXPECT_TRUE(replaced.sheet->property("opened").toBool());
    }
    {
        ControllerWorld w;
        RecoveryKeySheetModel model(w.relay, {});
        ShownSheet enabling(model, 800);
        EXPECT_TRUE(enabling.shown("recovery-key-saved-checkbox"));
        EXPECT_TRUE(enabling.shown("recovery-key-confirm-button"));
        EXPECT_FALSE(enabling.shown("recovery-key-done"));
        enabling.shoot(QStringLiteral("enabling"));
    }
}

}  // namespace
}  // namespace tavro
