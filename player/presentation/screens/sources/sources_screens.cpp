/*
 * Makes the add-source screens loadable: it puts their view models, some shared QML components and
 * two singletons into the QML module Tavro.Sources, and ties route names to the qrc pages that use
 * them. registerSourcesScreens runs the type registration before it binds a page, so a page that
 * is opened finds its import. The type registration can also be called alone, by views that need
 * just the types, and calling it again does not register this module twice.
 */
#include "player/presentation/screens/sources/sources_screens.h"

#include "player/core/focus/region_traversal.h"
#include "player/core/router/screen_registry.h"
#include "player/core/startup/build_channel.h"
#include "player/presentation/screens/sources/add_folder_view_model.h"
#include "player/presentation/screens/sources/add_s3_view_model.h"
#include "player/presentation/screens/sources/add_smb_view_model.h"
#include "player/presentation/screens/sources/add_source_view_model.h"
#include "player/presentation/screens/sources/add_webdav_view_model.h"
#include "player/presentation/screens/sources/icloud_restore_availability.h"
#include "player/presentation/screens/sources/jellyfin_connect_view_model.h"
#include "player/presentation/screens/sources/login_view_model.h"
#include "player/presentation/screens/sources/plex_home_models.h"
#include "player/presentation/screens/sources/plex_home_requests.h"
#include "player/presentation/screens/sources/plex_sign_in_view_model.h"
#include "player/presentation/screens/sources/stash_connect_view_model.h"
#include "player/presentation/screens/sources/tavro_instance.h"
#include "player/presentation/screens/sources/tavro_logo.h"
#include "player/presentation/screens/settings/widgets/settings_widgets.h"

#include <QJSEngine>
#include <QQmlEngine>


namespace tavro {

void registerSourcesQmlTypes() {
    // This call and the focus one stand outside the guard below, so they run on every call of this
    // function, not just the first.
    registerSettingsWidgets();
    // The chooser moves by the arrow keys.
    registerFocusQmlTypes();
    // A function-local static is initialised once, and C++ makes a concurrent first caller wait
    // for it. The lambda returns true merely to give the static a value. A type added to the
    // module belongs inside it.
    static const bool registered = [] {
        qmlRegisterType<AddSourceViewModel>("Tavro.Sources", 1, 0, "AddSourceViewModel");
        qmlRegisterType<AddFolderViewModel>("Tavro.Sources", 1, 0, "AddFolderViewModel");
        qmlRegisterType<AddS3ViewModel>("Tavro.Sources", 1, 0, "AddS3ViewModel");
        qmlRegisterType<AddSmbViewModel>("Tavro.Sources", 1, 0, "AddSmbViewModel");
        qmlRegisterType<AddWebDavViewModel>("Tavro.Sources", 1, 0, "AddWebDavViewModel");
        qmlRegisterType<JellyfinConnectViewModel>("Tavro.Sources", 1, 0, "JellyfinConnectViewModel");
        qmlRegisterType<LoginViewModel>("Tavro.Sources", 1, 0, "LoginViewModel");
        qmlRegisterType<ICloudRestoreAvailability>("Tavro.Sources", 1, 0, "ICloudRestoreAvailability");
        qmlRegisterType<PlexSignInViewModel>("Tavro.Sources", 1, 0, "PlexSignInViewModel");
        qmlRegisterType<PlexHomeSheetModel>("Tavro.Sources", 1, 0, "PlexHomeSheetModel");
        // QML may name this type and use an entry it is handed, but writing PlexPinEntry {} in a
        // page fails with this message.
        qmlRegisterUncreatableType<PlexPinEntry>("Tavro.Sources", 1, 0, "PlexPinEntry", QStringLiteral("made by the Home sheet"));
        qmlRegisterType<StashConnectViewModel>("Tavro.Sources", 1, 0, "StashConnectViewModel");
        // QML gets the very object C++ code reaches through instance(), not one of its own. Qt
        // does not take ownership, so the object has to outlive the engines that use it.
        qmlRegisterSingletonInstance("Tavro.Sources", 1, 0, "PlexHomeRequests", PlexHomeRequests::instance());
        // A type registered by URL is a QML file: the last argument is the name pages write,
        // whatever the file is called.
        qmlRegisterType(sourcesScreenUrl("PlexHomeSheetHost.qml"), "Tavro.Sources", 1, 0, "PlexHomeSheetHost");
        // The frame other areas' screens share.
        qmlRegisterType(sourcesScreenUrl("SourcesPage.qml"), "Tavro.Sources", 1, 0, "SourcesPage");
        qmlRegisterType(sourcesScreenUrl("QrScannerSheet.qml"), "Tavro.Sources", 1, 0, "QrScannerSheet");
        qmlRegisterType<TavroInstanceViewModel>("Tavro.Sources", 1, 0, "TavroInstanceViewModel");
        qmlRegisterType<TavroLogo>("Tavro.Sources", 1, 0, "TavroLogo");
        // Runs once for each engine, when BuildInfo is first used there. The object is made by
        // that engine because a QJSValue cannot be shared between engines. The channel is read at
        // that moment, and a later change would not update bindings.
        qmlRegisterSingletonType("Tavro.Sources", 1, 0, "BuildInfo", [](QQmlEngine* engine, QJSEngine*) -> QJSValue {
            QJSValue info = engine->newObject();
            info.setProperty(QStringLiteral("channel"), toName(build_channel::current()));
            return info;
        });
        return true;
    }();
    (void)registered;
}

// "restore_backup" is not among the names bound here, so these bindings alone leave
// restoreBackupOffered() false and the chooser without its restore row.
void registerSourcesScreens() {
    registerSourcesQmlTypes();
    // The routes' screens; an "account" query reaches the screen's `account`.
    ScreenRegistry::bind(QStringLiteral("add_source"), sourcesScreenUrl("AddSourceScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("add_source_folder"), sourcesScreenUrl("AddFolderScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("add_source_s3"), sourcesScreenUrl("AddS3Screen.qml"));
    ScreenRegistry::bind(QStringLiteral("add_source_smb"), sourcesScreenUrl("AddSmbScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("add_source_webdav"), sourcesScreenUrl("AddWebDavScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("add_source_jellyfin"), sourcesScreenUrl("JellyfinConnectScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("add_source_plex"), sourcesScreenUrl("PlexSignInScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("add_source_stash"), sourcesScreenUrl("StashConnectScreen.qml"));
    // "/login" leads here too.
    ScreenRegistry::bind(QStringLiteral("add_source_tavro"), sourcesScreenUrl("LoginScreen.qml"));
    ScreenRegistry::bind(QStringLiteral("manage_source"), sourcesScreenUrl("TavroInstanceScreen.qml"));
}

}  // namespace tavro
