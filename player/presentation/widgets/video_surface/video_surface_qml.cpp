/*
 * Registers the QML types behind the video view once per process, however many callers ask for it.
 */
#include "player/presentation/widgets/video_surface/video_surface_qml.h"

#include "player/presentation/widgets/video_surface/subtitle_view.h"
#include "packages/lumaplane/src/hdr_video.h"
#include "player/presentation/widgets/video_surface/video_surface_output.h"

#include <QQmlEngine>

namespace tavro {

void registerVideoSurfaceQmlTypes() {
    // The initializer of a local static runs on the first call only, and a second thread arriving
    // meanwhile waits for it. The bool exists just to give the static something to hold.
    static const bool registered = [] {
        const char* uri = "Tavro.VideoSurface";
        qmlRegisterType<TavroSubtitleViewState>(uri, 1, 0, "TavroSubtitleViewState");
        qmlRegisterType<TavroSubtitleViewController>(uri, 1, 0, "TavroSubtitleViewController");
        qmlRegisterType<VideoSurfaceOutput>(uri, 1, 0, "VideoSurfaceOutput");
        // The surface branch of PlayerVideoSurface draws HdrVideo.
        lumaplane::registerLumaplaneQmlTypes();
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace tavro
