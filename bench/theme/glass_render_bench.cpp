// What glass costs to draw, at 1280x800 on the OpenGL renderer:
// - the two-pass blur of a full frame (sigma 20) next to ffmpeg's gblur on a
//   frame of the same size, each with its own no-blur baseline subtracted;
// - 1, 8 and 32 liquid lenses next to the same controls in frosted glass.
// The backdrop moves every frame, so every frame is drawn and blurred anew.
// Run it where OpenGL runs (a desktop, or xvfb-run with
// LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe); needs ffmpeg for the reference.
//
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1600x1000x24" build/ci/bin/glass_render_bench
#include "player/core/theme/app_theme.h"
#include "player/presentation/style/style.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFrames = 120;

const char* kScene = R"(
import QtQuick
import Tavro.Theme
import Vitreon

Item {
    id: root
    width: 1280
    height: 800
    property bool blur: false
    property int lenses: 0

    Item {
        id: backdrop
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#ff3d7f" }
                GradientStop { position: 0.5; color: "#7b2ff7" }
                GradientStop { position: 1.0; color: "#00b3ff" }
            }
        }
        Repeater {
            model: 24
            Rectangle {
                required property int index
                x: (index * 173) % 1200
                y: (index * 97) % 720
                width: 60 + (index % 4) * 30
                height: width
                radius: index % 2 ? width / 2 : 10
                color: ["#ffffff", "#111111", "#20e3b2", "#ff7b00"][index % 4]
            }
        }
        Rectangle {
            width: 160; height: 160; radius: 80; color: "#ffe600"
            NumberAnimation on x { from: 0; to: 1120; duration: 2000; loops: Animation.Infinite }
            y: 320
        }
    }

    Item {
        anchors.fill: parent
        Backdrop.source: backdrop
        GlassBackdrop { anchors.fill: parent; sigma: 20; visible: root.blur }
        Repeater {
            model: root.lenses
            GlassControlSurface {
                required property int index
                x: 40 + (index % 8) * 150
                y: 40 + Math.floor(index / 8) * 120
                width: 120
                height: 44
                radius: 22
            }
        }
    }
}
)";

// Milliseconds per frame over kFrames drawn frames.
double timeFrames(QQuickWindow& window) {
    int frames = 0;
    QElapsedTimer timer;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        if (frames == 0) timer.start();
        ++frames;
        window.update();
    });
    window.update();
    while (frames <= kFrames) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QObject::disconnect(connection);
    return timer.nsecsElapsed() / 1e6 / kFrames;
}

// Milliseconds per frame of ffmpeg drawing a test pattern through `filter`
// ("null" for none): the best of three runs of 600 frames, so its start-up
// weighs little.
double ffmpegPerFrame(const QString& filter) {
    constexpr int frames = 600;
    const QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("testsrc2=size=1280x800:rate=30"),
                           QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-filter_threads"),
                           QStringLiteral("1"), QStringLiteral("-vf"), filter, QStringLiteral("-f"),
                           QStringLiteral("null"), QStringLiteral("-")};
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QProcess ffmpeg;
        QElapsedTimer timer;
        timer.start();
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        ffmpeg.waitForFinished(300000);
        best = std::min(best, timer.nsecsElapsed() / 1e6 / frames);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) qputenv("QSG_RHI_BACKEND", "opengl");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    tavro::installAppStyle(engine);
    tavro::app_theme::install(tavro::app_theme::darkTheme());

    QQuickWindow window;
    window.resize(1280, 800);
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/GlassScene.qml")));
    QObject* created = component.create();
    auto* scene = qobject_cast<QQuickItem*>(created);
    if (!scene) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    scene->setParentItem(window.contentItem());
    window.show();

    const auto measure = [&](bool blur, int lenses, const QString& look) {
        tavro::ThemeScope::forceLook(look);
        scene->setProperty("blur", blur);
        scene->setProperty("lenses", lenses);
        timeFrames(window);  // settle
        return std::min(timeFrames(window), timeFrames(window));
    };

    const double plain = measure(false, 0, QStringLiteral("frosted"));
    const double blurred = measure(true, 0, QStringLiteral("frosted"));
    std::printf("1280x800, %d frames each (ms per frame)\n", kFrames);
    std::printf("  scene alone:                 %8.2f\n", plain);
    std::printf("  blur pass (sigma 20):        %8.2f\n", blurred - plain);
    if (!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        const double pattern = ffmpegPerFrame(QStringLiteral("null"));
        const double gblur = ffmpegPerFrame(QStringLiteral("gblur=sigma=20"));
        std::printf("  ffmpeg gblur (sigma 20):     %8.2f   (one thread, pattern alone %.2f)\n", gblur - pattern, pattern);
    } else {
        std::printf("  ffmpeg is not installed: no reference\n");
    }
    for (int lenses : {1, 8, 32}) {
        const double liquid = measure(false, lenses, QStringLiteral("liquid"));
        const double frosted = measure(false, lenses, QStringLiteral("frosted"));
        std::printf("  %2d lenses: liquid %8.2f  frosted %8.2f  ratio %5.2f\n", lenses, liquid - plain,
                    frosted - plain, (liquid - plain) / std::max(0.01, frosted - plain));
    }
    return 0;
}
