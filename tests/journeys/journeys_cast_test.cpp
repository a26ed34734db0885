// The journey of casting: a film of a folder source plays in the real
// window, the cast button of the player opens the device picker, the renderer
// found on the network ("Kitchen", gmediarender in a network namespace of its
// own, tests/support/renderer_netns.sh) is picked; the cast bar follows the
// cast, pauses it and skips ahead, and stops it after asking. The renderer
// was told to play this device's stream and played it.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/namespace_run.h"
#include "tests/support/qt_printers.h"
#include "tests/support/ui_capture.h"  // runDevtool

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>


namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

bool insideRendererNamespace() { return qEnvironmentVariable("TAVRO_RENDERER_NETNS") == u"inside"; }

TEST(Journeys, Cast) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingNamespaceTools({"gmediarender"})) GTEST_SKIP() << missing->toStdString();
    if (auto missing = missingJourneyTools()) GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(runSelfInNamespace(q("renderer_netns.sh"), q("Journeys.CastInTheRenderersNetwork"), 295s), 0);
}

TEST(Journeys, CastInTheRenderersNetwork) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "runs inside the renderer's namespace (Journeys.Cast)";
    EXPECT_EQ(runJourney(q("JourneyCast")), 0);
}

class JourneyCast : public Journey {};

QString rendererLog() {
    QFile file(qEnvironmentVariable("TAVRO_RENDERER_LOG"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

TEST_F(JourneyCast, PickTheRendererPauseSkipAndStop) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "needs the renderer's namespace";
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("cast"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(playFromPage(app));

    // The player's cast button: the picker lists the renderer.
    app.wakePointer();
    ASSERT_TRUE(app.clickItem(q("chrome-cast"), 30s));
    const QString renderer = qEnvironmentVariable("TAVRO_RENDERER_NAME", q("Kitchen"));
    const auto listed = app.waitFor(q("the renderer in the picker"),
                                    [&](const Observation& o) { return o.item(q("cast-group-dlna")) && o.shows(renderer); },
                                    40s);
    ASSERT_TRUE(listed);
    app.keep(*listed, q("picker"));
    app.click(*listed->text(renderer));

    // The bar follows the cast; the renderer fetches this device's stream
    // and plays it (the bar's position moves on).
    const auto casting = app.waitFor(q("the cast bar playing"), [&](const Observation& o) {
        return o.item(q("cast-bar-play-pause")) && o.shows(q("Casting to ") + renderer);
    });
    ASSERT_TRUE(casting);
    app.keep(*casting, q("casting"));
    const QString local = qEnvironmentVariable("TAVRO_LOCAL_ADDRESS");
    QElapsedTimer told;
    told.start();
    while (!rendererLog().contains(q("CurrentTrackURI: http://") + local) && told.elapsed() < 20000) QThread::msleep(200);
    EXPECT_TRUE(rendererLog().contains(q("CurrentTrackURI: http://") + local)) << rendererLog().right(2000).toStdString();
    std::optional<int> first;
    ASSERT_TRUE(app.waitFor(q("the cast position to move on"), [&](const Observation& o) {
        const auto now = castBarPosition(o);
        if (now && !first) first = now;
        return now && first && *now > *first;
    }, 60s));

    // Pause: the position stands still.
    ASSERT_TRUE(app.clickItem(q("cast-bar-play-pause")));
    std::optional<int> since;
    QElapsedTimer held;
    const auto paused = app.waitFor(q("the cast position to stand still"), [&](const Observation& o) {
        const auto now = castBarPosition(o);
        if (!now) return false;
        if (now != since) {
            since = now;
            held.restart();
            return false;
        }
        return held.elapsed() >= 3000;
    }, 40s);
    ASSERT_TRUE(paused);
    const int stoodAt = *castBarPosition(*paused);

    // Ten seconds ahead from the bar.
    ASSERT_TRUE(app.clickItem(q("cast-bar-forward")));
    ASSERT_TRUE(app.waitFor(q("the cast position ten seconds on"), [&](const Observation& o) {
        const auto now = castBarPosition(o);
        return now && *now >= stoodAt + 8;
    }, 40s));

    // Stop asks first, then the bar goes.
    ASSERT_TRUE(app.clickItem(q("cast-bar-stop")));
    ASSERT_TRUE(app.clickItem(q("cast-stop-confirm-stop"), 20s));
    ASSERT_TRUE(app.waitFor(q("the cast bar to go"), [](const Observation& o) {
        return !o.item(q("cast-mini-controller")) && !o.item(q("cast-stop-confirm"));
    }, 40s));
    app.finish({kAlphaFilm});

    // Stopping forgot the cast kept for a restart: the store (readable once
    // the app has ended) holds none.
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    const QString root = app.home() + q("/data/tavro/tavro_player");  // under the app's XDG_DATA_HOME
    EXPECT_EQ(runDevtool({q("dump-box"), root, q("cast_session")}), std::optional<QString>(QString()));
}

}  // namespace
}  // namespace tavro::test
