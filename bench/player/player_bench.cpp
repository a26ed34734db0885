// The player's side of bench/player/run.sh, one measurement per process so
// that the script can time it exactly as it times mpv and ffprobe:
//
//   player_bench first-frame FILE   open, draw the first frame in a window, quit
//   player_bench play FILE SECONDS  play that long in a window, quit
//   player_bench probe FILE         probe the file, print the result, quit
//
// Each prints one line "<mode> <milliseconds in process>" on standard output.
#include "player/core/playback/media_probe.h"
#include "player/core/player/engine/mpv_player.h"
#include "player/core/player/engine/mpv_video_item.h"
#include "player/core/player/glue/engine_glue.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace tavro;

namespace {

int fail(const char* message) {
    std::fprintf(stderr, "player_bench: %s\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return fail("usage: player_bench first-frame|play|probe FILE [SECONDS]");
    const QString mode = args[1];
    const QString file = args[2];
    QElapsedTimer clock;
    clock.start();

    if (mode == QLatin1String("probe")) {
        std::optional<ProbeResult> result;
        bool done = false;
        [](QString path, std::optional<ProbeResult>& out, bool& finished) -> QCoro::Task<void> {
            const PlayableFile playable{path, {}};
            out = co_await MpvMediaProbe().probe(playable);
            finished = true;
        }(file, result, done);
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        if (!result) return fail("the probe gave nothing");
        std::printf("probe %lld %s\n", clock.elapsed(), qPrintable(result->resolution().value_or(QStringLiteral("?"))));
        return 0;
    }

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

    auto player = MpvPlayer::create(playerConfigurationFor(VideoOutputPath::texture));
    item->setPlayer(player.get());
    [](MpvPlayer& p, QString path) -> QCoro::Task<void> {
        co_await p.setProperty(QStringLiteral("ao"), QStringLiteral("null"));
        co_await p.open(Media(path), true);
    }(*player, file);

    if (mode == QLatin1String("first-frame")) {
        // The first frame is on screen once the engine rendered into the item
        // and the window swapped it.
        QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
            if (!player->renderMode()) return;
            std::printf("first-frame %lld\n", clock.elapsed());
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    } else if (mode == QLatin1String("play")) {
        const int seconds = args.value(3, QStringLiteral("10")).toInt();
        QObject::connect(player.get(), &VideoPlayer::positionChanged, &app, [&, seconds](std::chrono::milliseconds at) {
            if (at < std::chrono::seconds(seconds)) return;
            std::printf("play %lld\n", clock.elapsed());
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    } else {
        return fail("unknown mode");
    }
    QTimer::singleShot(60000, &app, [] { std::exit(3); });
    const int code = app.exec();
    item->setPlayer(nullptr);
    return code;
}
