#include "player/presentation/widgets/video_surface/video_surface_qml.h"

#include "player/presentation/widgets/video_surface/subtitle_view.h"

#include <QQmlEngine>

namespace tavro {

void registerVideoSurfaceQmlTypes() {
    static const bool registered = [] {
        const char* uri = "Tavro.VideoSurface";
        qmlRegisterType<TavroSubtitleViewState>(uri, 1, 0, "TavroSubtitleViewState");
        qmlRegisterType<TavroSubtitleViewController>(uri, 1, 0, "TavroSubtitleViewController");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace tavro
