// The player controls' side of bench/player_controls/run_chrome.sh: the clip
// plays on the video item under the playback chrome (shown the whole time,
// with its title, progress bar, time codes and buttons) in a 1280x720
// window for SECONDS of media time, then prints the engine's dropped frames:
//
//   player_controls_chrome_bench FILE SECONDS   prints "drops <count> <ms>"
#include "bench/support/video_window.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace tavro;

namespace {

int fail(const char* message) { return bench::fail("player_controls_chrome_bench", message); }

}  // namespace

int main(int argc, char** argv) {
    bench::useOpenGl();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return fail("usage: player_controls_chrome_bench FILE SECONDS");
    const QString file = args[1];
    const int seconds = args[2].toInt();
    QElapsedTimer clock;
    clock.start();

    registerVideoControlsQmlTypes();
    // The chrome reads a stand-in that stays paused, so it never fades; the
    // engine plays underneath.
    auto window = bench::openVideoWindow(R"(
import QtQuick
import Tavro.Player 1.0
import Tavro.VideoControls
import "qrc:/tavro/video_controls"
Rectangle {
    width: 1280; height: 720; color: "black"
    MpvVideoItem { objectName: "video"; anchors.fill: parent }
    ChromeVisibilityController { id: visibility }
    PlaybackChrome {
        anchors.fill: parent
        visibility: visibility
        title: "Bench clip"
        kicker: "Player controls"
        hasPrevious: true
        hasNext: true
        player: QtObject {
            property bool playing: false
            property real position: 0
            property real duration: 60000
            property real buffer: 0
            property bool buffering: false
            property real volume: 100
            function play() {}
            function pause() {}
            function setVolume(v) {}
        }
        Timer { interval: 250; running: true; repeat: true; onTriggered: parent.player.position += 250 }
    }
})",
                                         [](QQmlEngine& engine) {
                                             AppTexts::install(engine);
                                             // Tavro.Toast, which the bottom bar claims its place from.
                                             engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
                                         });
    if (!window->error.isEmpty()) return fail(qPrintable(window->error));
    MpvVideoItem* item = window->video;
    auto player = bench::playOn(*window, file);

    bool reported = false;
    QObject::connect(player.get(), &VideoPlayer::positionChanged, &app, [&](std::chrono::milliseconds at) {
        if (reported || at < std::chrono::seconds(seconds)) return;
        reported = true;
        [](MpvPlayer& p, qint64 elapsed) -> QCoro::Task<void> {
            const QString drops = co_await p.getProperty(QStringLiteral("frame-drop-count"));
            std::printf("drops %s %lld\n", qPrintable(drops.isEmpty() ? QStringLiteral("0") : drops), elapsed);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }(*player, clock.elapsed());
    });
    QTimer::singleShot(120000, &app, [] { std::exit(3); });
    const int code = app.exec();
    item->setPlayer(nullptr);
    return code;
}
