#include "player/presentation/screens/backup/backup_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/presentation/screens/backup/backup_section_model.h"
#include "player/presentation/screens/backup/cloud_backup_body_model.h"
#include "player/presentation/screens/backup/google/google_sign_in_screens.h"
#include "player/presentation/screens/backup/recovery_key_sheet_model.h"
#include "player/presentation/screens/backup/restore_backup_view_model.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/widgets/qr/qr_code_image.h"

#include <QQmlEngine>

namespace tavro {

void registerBackupScreens() {
    // The screens are framed by the add-source screens' page.
    registerSourcesQmlTypes();
    // The cloud body signs in to Google again on Reconnect.
    registerGoogleSignInQmlTypes();
    // The recovery key sheet shows the key as a QR code too.
    registerQrQmlTypes();
    static const bool registered = [] {
        qmlRegisterType<BackupSectionModel>("Tavro.Backup", 1, 0, "BackupSectionModel");
        qmlRegisterType<RestoreBackupViewModel>("Tavro.Backup", 1, 0, "RestoreBackupViewModel");
        qmlRegisterType<CloudBackupBodyModel>("Tavro.Backup", 1, 0, "CloudBackupBodyModel");
        qmlRegisterUncreatableType<RecoveryKeySheetModel>("Tavro.Backup", 1, 0, "RecoveryKeySheetModel",
                                                          QStringLiteral("made by the backup section"));
        qmlRegisterType(backupScreenUrl("BackupSection.qml"), "Tavro.Backup", 1, 0, "BackupSection");
        return true;
    }();
    (void)registered;
    // A "store" query reaches the screen's `store`.
    ScreenRegistry::bind(QStringLiteral("restore_backup"), backupScreenUrl("RestoreBackupScreen.qml"));
}

}  // namespace tavro
