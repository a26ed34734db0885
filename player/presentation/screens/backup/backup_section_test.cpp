// The recovery key sheet's model: the clipboard wiped on closing only while
// it holds what the sheet copied, the key file, and turning backup on with a
// new key after a failed attempt.
#include "player/presentation/screens/backup/recovery_key_sheet_model.h"

#include "player/core/backup/backup_controller_test_support.h"
#include "tests/support/run_task.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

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

}  // namespace
}  // namespace tavro
