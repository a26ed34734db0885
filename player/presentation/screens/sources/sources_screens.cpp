#include "player/presentation/screens/sources/sources_screens.h"

#include "player/presentation/screens/sources/add_folder_view_model.h"
#include "player/presentation/screens/sources/add_s3_view_model.h"
#include "player/presentation/screens/sources/add_smb_view_model.h"
#include "player/presentation/screens/sources/add_source_view_model.h"
#include "player/presentation/screens/sources/add_webdav_view_model.h"

#include <QQmlEngine>

namespace tavro {

void registerSourcesScreens() {
    static const bool registered = [] {
        qmlRegisterType<AddSourceViewModel>("Tavro.Sources", 1, 0, "AddSourceViewModel");
        qmlRegisterType<AddFolderViewModel>("Tavro.Sources", 1, 0, "AddFolderViewModel");
        qmlRegisterType<AddS3ViewModel>("Tavro.Sources", 1, 0, "AddS3ViewModel");
        qmlRegisterType<AddSmbViewModel>("Tavro.Sources", 1, 0, "AddSmbViewModel");
        qmlRegisterType<AddWebDavViewModel>("Tavro.Sources", 1, 0, "AddWebDavViewModel");
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
