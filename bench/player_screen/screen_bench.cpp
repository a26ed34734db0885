// The player screen's side of bench/player_screen/run.sh: the whole load of
// one item, from the screen's start (session, candidates, plan, resume,
// transport, engine open) to its first frame on screen, in one process so
// that the script times it exactly as it times mpv:
//
//   player_screen_bench URL   prints "first_frame <milliseconds in process>"
//
// URL is a file path or an http URL; the session offers it for direct play.
#include "player/core/player/engine/mpv_player.h"
#include "player/core/player/engine/mpv_video_item.h"
#include "player/presentation/screens/player/screen/scripted_player_world.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

using namespace tavro;

namespace {

int fail(const char* message) {
    std::fprintf(stderr, "player_screen_bench: %s\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return fail("usage: player_screen_bench FILE|URL");
    QElapsedTimer clock;
    clock.start();

    registerPlayerEngineQmlTypes();
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::black);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Tavro.Player 1.0\n"
                      "Rectangle { width: 1280; height: 720; color: 'black'\n"
                      "  MpvVideoItem { objectName: 'video'; anchors.fill: parent } }",
                      QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) return fail("the view did not load");
    view.setContent(QUrl(), &component, root);
    view.resize(1280, 720);
    view.show();
    auto* item = root->findChild<MpvVideoItem*>(QStringLiteral("video"));

    // A session that offers the file for direct play, over the real engine.
    auto transport = std::make_shared<test::ScriptedTransport>();
    transport->url = args[1];
    auto session = std::make_shared<test::ScriptedPlaybackSession>(transport);
    auto settings =
        std::make_shared<PlaybackSettings>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
    const std::shared_ptr<PlaybackMemory> memory = std::make_shared<InMemoryPlaybackMemory>();
    ProviderContainer container({
        playbackMemoryProvider.overrideWithValue(memory),
        playbackSettingsProvider.overrideWithValue(settings),
        downloadManagerProvider.overrideWithValue(std::shared_ptr<DownloadService>()),
        playbackPlayerFactoryProvider.overrideWithValue(PlayerFactory([](PlayerConfiguration configuration) {
            VideoPlayerPtr player = enginePlayerFactory()(std::move(configuration));
            [](VideoPlayerPtr p) -> QCoro::Task<void> {
                co_await p->setProperty(QStringLiteral("ao"), QStringLiteral("null"));
            }(player);
            return player;
        })),
    });
    PlayerScreenParams params;
    params.itemId = QStringLiteral("m1");
    params.fileId = QStringLiteral("f1");
    params.title = QStringLiteral("Bench");
    params.session = session;
    auto state = std::make_shared<PlayerScreenState>(container, params);
    QObject::connect(state.get(), &PlayerScreenState::changed, item, [&] {
        if (state->hasError()) {
            std::fprintf(stderr, "player_screen_bench: %s\n", qPrintable(state->errorText()));
            std::exit(4);
        }
        item->setPlayer(state->videoPlayer());
    });
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        VideoPlayer* player = state->videoPlayer();
        if (!player || !player->renderMode()) return;
        std::printf("first_frame %lld\n", clock.elapsed());
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    state->start();
    QTimer::singleShot(60000, &app, [] { std::exit(3); });
    const int code = app.exec();
    item->setPlayer(nullptr);
    state->end();
    return code;
}
