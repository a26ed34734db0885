// The texture output's hand-over: how the player follows the Qt Quick items
// that render its video, switching the engine's video output to them as the
// first one comes and back to none as the last one goes.
#include "player/core/player/engine/mpv_player.h"

#include "player/core/player/engine/engine_tracks.h"
#include "player/core/player/engine/mpv_core.h"
#include "player/core/player/engine/mpv_library.h"

#include <mpv/client.h>

#include <utility>

namespace tavro {

void MpvPlayer::textureOutputAttached(const QString& renderMode) {
    renderMode_ = renderMode;
    if (disposed_) return;
    if (++textureOutputs_ == 1 && configuration_.videoOutput == QLatin1String("null")) {
        auto set = [h = core_->handle()](const char* name, const QString& value) {
            QByteArray bytes = value.toUtf8();
            char* data = bytes.data();
            mpvApi().mpv_set_property_async(h, 0, name, MPV_FORMAT_STRING, &data);
        };
        set("vo", QStringLiteral("libmpv"));
        // A render context that went away took the video with it.
        if (const auto video = std::exchange(videoBeforeDetach_, std::nullopt)) set("vid", *video);
    }
    // The engine takes requests in order: a load asked for now runs on the
    // texture output.
    releaseOutputWaits();
}

void MpvPlayer::textureOutputBound() {
    ++boundOutputs_;
    outputUnavailable_ = false;
}

void MpvPlayer::textureOutputUnbound() {
    if (boundOutputs_ > 0) --boundOutputs_;
    if (!awaitingTextureOutput()) releaseOutputWaits();
}

void MpvPlayer::textureOutputUnavailable() {
    outputUnavailable_ = true;
    releaseOutputWaits();
}

bool MpvPlayer::awaitingTextureOutput() const {
    return boundOutputs_ > 0 && textureOutputs_ == 0 && !outputUnavailable_ &&
           configuration_.videoOutput == QLatin1String("null");
}

void MpvPlayer::textureOutputDetached() {
    if (disposed_ || textureOutputs_ == 0 || --textureOutputs_ != 0 ||
        configuration_.videoOutput != QLatin1String("null"))
        return;
    if (!isPseudoTrackId(vid_) || vid_ == engineAutoTrackId) videoBeforeDetach_ = vid_;
    QByteArray bytes = QByteArrayLiteral("null");
    char* data = bytes.data();
    mpvApi().mpv_set_property_async(core_->handle(), 0, "vo", MPV_FORMAT_STRING, &data);
}

}  // namespace tavro
