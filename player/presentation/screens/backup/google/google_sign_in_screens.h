#pragma once

// Test-only ("/debug/google-device-code?google=<origin>"): device-code sheets
// against a Google service at a given origin, with a client of their own.
#include <QObject>

namespace tavro {

class GoogleDeviceCodeShowcase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A sheet model (owned by the showcase) signing in at `origin`.
    Q_INVOKABLE QObject* sheetAt(const QString& origin);
};

// Registers "Tavro.GoogleSignIn" and adds the test-only debug route.
void registerGoogleSignInQmlTypes();
void bindGoogleSignInScreens();

}  // namespace tavro
