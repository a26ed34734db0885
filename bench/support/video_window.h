#pragma once

// What the engine benchmarks share: a window (1280x720 unless given) over OpenGL holding a
// scene with an MpvVideoItem named "video", and opening a file on the real
// engine with no audio output.
#include "player/core/player/engine/mpv_player.h"
#include "player/core/player/engine/mpv_video_item.h"
#include "player/core/player/glue/engine_glue.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>

namespace tavro::bench {

// The scene with nothing but the video item.
inline constexpr const char* kVideoOnlyScene =
    "import QtQuick\nimport Tavro.Player 1.0\n"
    "Rectangle { width: 1280; height: 720; color: 'black'\n"
    "  MpvVideoItem { objectName: 'video'; anchors.fill: parent } }";

inline int fail(const char* tool, const char* message) {
    std::fprintf(stderr, "%s: %s\n", tool, message);
    return 2;
}

// Call before the application object is made.
inline void useOpenGl() { QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); }

struct VideoWindow {
    QQuickView view;
    QQmlComponent component{view.engine()};
    MpvVideoItem* video = nullptr;
    QString error;
};

// Loads `scene` into a shown window of `size` (1280x720 unless given);
// `error` is set when it did not load. `prepare` runs on the engine before the
// scene is loaded.
template <typename Prepare>
std::unique_ptr<VideoWindow> openVideoWindow(const char* scene, Prepare prepare, QSize size = QSize(1280, 720)) {
    registerPlayerEngineQmlTypes();
    auto window = std::make_unique<VideoWindow>();
    prepare(*window->view.engine());
    window->view.setResizeMode(QQuickView::SizeRootObjectToView);
    window->view.setColor(Qt::black);
    window->component.setData(scene, QUrl());
    auto* root = qobject_cast<QQuickItem*>(window->component.create());
    if (!root) {
        window->error = window->component.errorString();
        return window;
    }
    window->view.setContent(QUrl(), &window->component, root);
    window->view.resize(size);
    window->view.show();
    window->video = root->findChild<MpvVideoItem*>(QStringLiteral("video"));
    if (!window->video) window->error = QStringLiteral("the scene has no video item");
    return window;
}

inline std::unique_ptr<VideoWindow> openVideoWindow(const char* scene = kVideoOnlyScene, QSize size = QSize(1280, 720)) {
    return openVideoWindow(scene, [](QQmlEngine&) {}, size);
}

// A texture-output engine on the window's video item, opening `path` with no
// audio output.
inline std::shared_ptr<MpvPlayer> playOn(VideoWindow& window, const QString& path) {
    auto player = MpvPlayer::create(playerConfigurationFor(VideoOutputPath::texture));
    window.video->setPlayer(player.get());
    [](MpvPlayer& p, QString file) -> QCoro::Task<void> {
        co_await p.setProperty(QStringLiteral("ao"), QStringLiteral("null"));
        co_await p.open(Media(file), true);
    }(*player, path);
    return player;
}

}  // namespace tavro::bench
