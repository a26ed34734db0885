#pragma once

// Shows a player's pictures in Qt Quick: the engine renders each frame with
// its OpenGL render API on the scene graph's render thread, straight into the
// window where the item covers what the scene graph draws into (a player that
// fills the window), else into a framebuffer of the item's own that is copied
// into place (a smaller item, or a layer that captures part of it). The item
// draws opaque and ignores its opacity and rotation. The window must use the
// OpenGL scene graph (the runner forces it before the application starts).
//
//   MpvVideoItem { anchors.fill: parent; player: screen.player }
//
// While an item shows a player whose engine has no video output of its own,
// the engine draws into the item; without one it decodes for no output.
#include "player/core/player/engine/video_player.h"

#include <QPointer>
#include <QQuickItem>

namespace tavro {

class MpvPlayer;

class MpvVideoItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(tavro::VideoPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool hardwareAcceleration READ hardwareAcceleration WRITE setHardwareAcceleration NOTIFY
                   hardwareAccelerationChanged)

public:
    explicit MpvVideoItem(QQuickItem* parent = nullptr);
    ~MpvVideoItem() override;

    VideoPlayer* player() const { return player_; }
    void setPlayer(VideoPlayer* player);
    bool hardwareAcceleration() const { return hardwareAcceleration_; }
    void setHardwareAcceleration(bool enabled);

    // The engine player to render, or none (no player, not engine-backed, or
    // disposed). Read by the renderer while the UI thread waits.
    MpvPlayer* enginePlayer() const;

Q_SIGNALS:
    void playerChanged();
    void hardwareAccelerationChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void bindEngine(MpvPlayer* engine);

    QPointer<VideoPlayer> player_;
    // The engine player this item told it would draw it.
    QPointer<MpvPlayer> bound_;
    QMetaObject::Connection disposedConnection_;
    bool hardwareAcceleration_ = true;
};

// Registers the engine's QML types under "Tavro.Player" 1.0: MpvVideoItem,
// and VideoPlayer as the type of its `player` property.
void registerPlayerEngineQmlTypes();

}  // namespace tavro
