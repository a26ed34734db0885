/*
 * Makes the Google sign-in types known to QML and builds device-code sheets for a debug page.
 * bindGoogleSignInScreens registers the types before it adds the route, so they exist by the time
 * that page loads. QML can create a runner or a showcase itself, but gets a sheet model only from
 * one of those two.
 */
#include "player/presentation/screens/backup/google/google_sign_in_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/presentation/screens/backup/google/google_device_code_sheet_model.h"
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"
#include "player/presentation/widgets/qr/qr_code_image.h"

#include <QQmlEngine>
#include <QUrl>

namespace tavro {

QObject* GoogleDeviceCodeShowcase::sheetAt(const QString& origin) {
    auto auth = GoogleTokenAuth::create(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()),
                                        std::make_shared<HttpClient>(),
                                        {QStringLiteral("debug-client"), QStringLiteral("debug-secret"),
                                         QStringLiteral("tv"), GoogleEndpoints::at(origin)});
    // The lambda holds its own reference to auth, which therefore lives on after this call.
    // Storage is in memory and new for this sheet, so a sign-in on one sheet is not seen by the
    // next.
    return new GoogleDeviceCodeSheetModel([auth] { return DeviceCodeFlow().signIn(auth); }, this);
}

void registerGoogleSignInQmlTypes() {
    // The static's initialiser runs once, so calling this again, directly or through
    // bindGoogleSignInScreens, registers nothing twice.
    static const bool registered = [] {
        registerQrQmlTypes();
        const char* uri = "Tavro.GoogleSignIn";
        qmlRegisterType<GoogleSignInRunner>(uri, 1, 0, "GoogleSignInRunner");
        qmlRegisterUncreatableType<GoogleDeviceCodeSheetModel>(uri, 1, 0, "GoogleDeviceCodeSheetModel",
                                                               QStringLiteral("made by GoogleSignInRunner"));
        qmlRegisterType<GoogleDeviceCodeShowcase>(uri, 1, 0, "GoogleDeviceCodeShowcase");
        qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/google_sign_in/GoogleDeviceCodeSheet.qml")), uri, 1, 0,
                        "GoogleDeviceCodeSheet");
        return true;
    }();
    (void)registered;
}

void bindGoogleSignInScreens() {
    registerGoogleSignInQmlTypes();
    ScreenRegistry::addDebugRoute({QStringLiteral("/debug/google-device-code"), QStringLiteral("debug_google_device_code"),
                                   NavigatorKind::root,
                                   QUrl(QStringLiteral("qrc:/tavro/google_sign_in/GoogleDeviceCodeDebugPage.qml"))});
}

}  // namespace tavro
