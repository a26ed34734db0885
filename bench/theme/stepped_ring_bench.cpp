// What a waiting busy ring costs the window, at 1280x800 on the OpenGL
// renderer: a page under two liquid glass surfaces that read it (a rail on
// the left, a bar at the bottom), a stepped ring in the page's top corner
// and one in the bar, each figure over 5 s of wall time (the process's CPU,
// the rasterizer's threads included):
// - the same window with nothing moving, and a blank window with one ring
//   (what any frame costs this renderer: it draws the whole window);
// - the rings as the style draws them (`SteppedRing`: a step changes no
//   node, so the glass keeps its captured and blurred backdrop; on a
//   rasteriser that runs on the CPU, one step a second);
// - the rings turned as items four times a second, as before: every step
//   changes a node inside the page the glass reads, so both surfaces
//   capture and blur it again, and draw once more for the new textures.
// Run it where OpenGL runs (a desktop, or xvfb-run with
// LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe):
//
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1600x1000x24" build/ci/bin/stepped_ring_bench
#include "packages/vitreon/src/core/liquid_glass_support.h"
#include "player/core/theme/app_theme.h"
#include "player/presentation/style/style.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>

namespace {

const char* kScene = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Tavro.Theme
import TavroStyle as Style
import Vitreon

Item {
    id: root
    width: 1280
    height: 800
    // "idle", "stepped", "items" or "blank"
    property string mode: "idle"

    // The ring as it turned before: the item rotated at each step.
    component TurnedRing: Shape {
        width: 30; height: 30
        rotation: (Math.floor(Style.StepBeat.now / 250) % 4) * 90
        layer.enabled: true
        layer.smooth: true
        layer.textureSize: Qt.size(width * 2, height * 2)
        Component.onCompleted: Style.StepBeat.hold(4)
        Component.onDestruction: Style.StepBeat.release(4)
        ShapePath {
            strokeColor: Theme.palette.primary
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: 15; centerY: 15; radiusX: 13; radiusY: 13; startAngle: 0; sweepAngle: 270 }
        }
    }

    Rectangle { anchors.fill: parent; color: "#141418"; visible: root.mode === "blank" }
    BusyIndicator {
        visible: root.mode === "blank"; running: visible; steps: 4
        x: 640; y: 740; width: 30; height: 30
    }

    Item {
        id: page
        anchors.fill: parent
        visible: root.mode !== "blank"
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#23212b" }
                GradientStop { position: 1.0; color: "#121116" }
            }
        }
        Repeater {
            model: 12
            Rectangle {
                required property int index
                x: 140 + (index % 6) * 180; y: 120 + Math.floor(index / 6) * 300
                width: 160; height: 240; radius: 16
                color: ["#3a3942", "#4b2f3f", "#2f3f4b"][index % 3]
                Text {
                    anchors.centerIn: parent
                    text: "Film " + (parent.index + 1)
                    color: "white"; font.pixelSize: 18
                }
            }
        }
        BusyIndicator {
            visible: root.mode === "stepped"; running: visible; steps: 4
            x: 1220; y: 16; width: 30; height: 30
        }
        Loader { active: root.mode === "items"; x: 1220; y: 16; sourceComponent: TurnedRing {} }
    }

    Item {
        anchors.fill: parent
        visible: root.mode !== "blank"
        Backdrop.source: page
        GlassSurface {
            x: 16; y: 16; width: 72; height: 768; radius: 22
            tint: "surface"; fillOpacity: 0.8; liquidOpacity: 0.8
        }
        GlassSurface {
            x: 420; y: 700; width: 560; height: 64; radius: 22
            tint: "surface"; fillOpacity: 0.85; liquidOpacity: 0.7
            BusyIndicator {
                visible: root.mode === "stepped"; running: visible; steps: 4
                x: 16; y: 17; width: 30; height: 30
            }
            Loader { active: root.mode === "items"; x: 16; y: 17; sourceComponent: TurnedRing {} }
            Text { x: 60; y: 20; text: "Connecting to Lounge\u2026"; color: "white"; font.pixelSize: 16 }
        }
    }
}
)";

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figure {
    double core = 0;  // percent of one core
    int frames = 0;
};

// Runs the event loop for `ms` of wall time, sleeping while it has nothing to do.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Figure measure(QQuickItem& scene, const char* mode, const std::atomic<int>& frames) {
    scene.setProperty("mode", QString::fromLatin1(mode));
    // Settle: the change's own frames, the layers' first renders.
    runFor(1500);
    const double before = cpuSeconds();
    const int framesBefore = frames.load();
    QElapsedTimer wall;
    wall.start();
    runFor(5000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    return {(cpuSeconds() - before) / seconds * 100, frames.load() - framesBefore};
}

}  // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    // Before the first view, as the application does: the glass runs its
    // shaders (blur and lens) only once this found them usable.
    vitreon::LiquidGlassSupport::initialize();
    QQmlEngine engine;
    tavro::installAppStyle(engine);
    tavro::app_theme::install(tavro::app_theme::darkTheme());
    tavro::ThemeScope::forceLook(QStringLiteral("liquid"));

    QQuickWindow window;
    window.resize(1280, 800);
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/RingScene.qml")));
    auto* scene = qobject_cast<QQuickItem*>(component.create());
    if (!scene) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    scene->setParentItem(window.contentItem());
    std::atomic<int> frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; }, Qt::DirectConnection);
    window.show();

    std::printf("1280x800, 5 s each: %% of a core, frames\n");
    const auto line = [](const char* what, const Figure& f) {
        std::printf("  %-46s %6.1f %%  %4d frames  %6.1f ms a frame\n", what, f.core, f.frames,
                    f.frames > 0 ? f.core * 50 / f.frames : 0.0);
    };
    line("nothing moving", measure(*scene, "idle", frames));
    line("blank window, one stepped ring", measure(*scene, "blank", frames));
    line("two stepped rings (SteppedRing)", measure(*scene, "stepped", frames));
    line("two rings turned as items (before)", measure(*scene, "items", frames));
    return 0;
}
