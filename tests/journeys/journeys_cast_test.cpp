// The journey of casting: a film of a folder source plays in the real
// window, the cast button of the player opens the device picker, the renderer
// found on the network ("Kitchen", gmediarender in a network namespace of its
// own, tests/support/renderer_netns.sh) is picked; the cast bar follows the
// cast, pauses it and skips ahead, and stops it after asking. The renderer
// was told to play this device's stream and played it. A second run kills
// the renderer mid-play: the bar says the connection is lost.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/qt_printers.h"
#include "tests/support/ui_capture.h"  // runDevtool

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>


namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

bool insideRendererNamespace() { return qEnvironmentVariable("TAVRO_RENDERER_NETNS") == u"inside"; }

// Why a run in the renderer's namespace cannot start here, or none.
std::optional<QString> missingRendererTools() {
    if (auto missing = missingNamespaceTools({"gmediarender"})) return missing;
    return missingJourneyTools();
}

TEST(Journeys, Cast) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingRendererTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runSelfInNamespace(q("renderer_netns.sh"), q("Journeys.CastInTheRenderersNetwork"), 295s), 0);
}

TEST(Journeys, CastInTheRenderersNetwork) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "runs inside the renderer's namespace (Journeys.Cast)";
    EXPECT_EQ(runJourney(q("JourneyCast")), 0);
}

// The renderer dies mid-play (SIGKILL, no goodbye) in a namespace of its own:
// the bar says the connection was lost, and a Pause pressed meanwhile says
// why it did nothing.
TEST(Journeys, CastLoss) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingRendererTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runSelfInNamespace(q("renderer_netns.sh"), q("Journeys.CastLossInTheRenderersNetwork"), 295s), 0);
}

TEST(Journeys, CastLossInTheRenderersNetwork) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "runs inside the renderer's namespace (Journeys.CastLoss)";
    EXPECT_EQ(runJourney(q("JourneyCastLoss")), 0);
}

class JourneyCast : public Journey {};
class JourneyCastLoss : public Journey {};

QString rendererLog() {
    QFile file(qEnvironmentVariable("TAVRO_RENDERER_LOG"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QString rendererName() { return qEnvironmentVariable("TAVRO_RENDERER_NAME", q("Kitchen")); }

// A film of a folder source plays; the player's cast button opens the picker,
// which lists the renderer; picking it casts the film there, until the bar's
// position moves on. The last look, showing the bar playing.
std::optional<Observation> castTheFilmToTheRenderer(JourneyApp& app, const QString& library) {
    if (auto failure = app.start()) {
        ADD_FAILURE() << failure->toStdString();
        return std::nullopt;
    }
    if (!playAlphaFilmAndOpenCastPicker(app, library)) return std::nullopt;
    const QString renderer = rendererName();
    const auto listed = app.waitFor(q("the renderer in the picker"),
                                    [&](const Observation& o) { return o.item(q("cast-group-dlna")) && o.shows(renderer); },
                                    40s);
    if (!listed) return std::nullopt;
    app.keep(*listed, q("picker"));
    app.click(*listed->text(renderer));

    // The bar follows the cast; the renderer fetches this device's stream
    // and plays it (the bar's position moves on).
    const auto casting = app.waitFor(q("the cast bar playing"), [&](const Observation& o) {
        return o.item(q("cast-bar-play-pause")) && o.shows(q("Casting to ") + renderer);
    });
    if (!casting) return std::nullopt;
    app.keep(*casting, q("casting"));
    const QString local = qEnvironmentVariable("TAVRO_LOCAL_ADDRESS");
    QElapsedTimer told;
    told.start();
    while (!rendererLog().contains(q("CurrentTrackURI: http://") + local) && told.elapsed() < 20000) QThread::msleep(200);
    EXPECT_TRUE(rendererLog().contains(q("CurrentTrackURI: http://") + local)) << rendererLog().right(2000).toStdString();
    std::optional<int> first;
    return app.waitFor(q("the cast position to move on"), [&](const Observation& o) {
        const auto now = castBarPosition(o);
        if (now && !first) first = now;
        return o.item(q("cast-bar-play-pause")) && now && first && *now > *first;
    }, 60s);
}

TEST_F(JourneyCast, PickTheRendererPauseSkipAndStop) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "needs the renderer's namespace";
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("cast"));
    ASSERT_TRUE(castTheFilmToTheRenderer(app, library.path()));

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

TEST_F(JourneyCastLoss, TheRendererDiesWhilePlaying) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "needs the renderer's namespace";
    const pid_t rendererPid = pid_t(qEnvironmentVariableIntValue("TAVRO_RENDERER_PID"));
    ASSERT_GT(rendererPid, 0) << "renderer_netns.sh names no renderer process";
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("cast-loss"));
    ASSERT_TRUE(castTheFilmToTheRenderer(app, library.path()));
    // Far enough in that local playback from the start could not pass for
    // playback from where the cast got to.
    const auto playing = app.waitFor(q("the cast a few seconds in"), [](const Observation& o) {
        const auto at = castBarPosition(o);
        return o.item(q("cast-bar-play-pause")) && at && *at >= 8;
    }, 60s);
    ASSERT_TRUE(playing);
    const int reached = *castBarPosition(*playing);
    const CapturedText pause = *playing->item(q("cast-bar-play-pause"));

    // The renderer is killed; Pause is pressed straight after, while the bar
    // still shows the cast playing.
    ASSERT_EQ(::kill(rendererPid, SIGKILL), 0);
    app.click(pause);
    const auto refused = app.waitFor(q("the error of the pause"), [](const Observation& o) {
        return o.shows(q("Lost the connection to the device."));
    }, 15s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(refused);
    app.keep(*refused, q("pause-failed"));

    // The bar tells the truth within seconds: the connection is lost, and it
    // offers to reconnect or stop instead of a transport.
    const QString lost = q("Lost connection to ") + rendererName();
    const auto stale = app.waitFor(q("the bar to say the connection was lost"), [&](const Observation& o) {
        return o.shows(lost) && o.item(q("cast-stale-reconnect")) && !o.item(q("cast-bar-play-pause"));
    }, 15s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(stale);
    app.keep(*stale, q("lost"));
    EXPECT_TRUE(app.log().contains(q("[CastSessionManager] Receiver lost; marking session stale")))
        << app.log().right(3000).toStdString();

    // Stop from the lost bar ends the cast without asking; the film plays on
    // here from where the cast had got to, not from the start.
    ASSERT_TRUE(app.clickItem(q("cast-stale-stop")));
    ASSERT_TRUE(app.waitFor(q("the cast bar to go"), [](const Observation& o) { return !o.item(q("cast-mini-controller")); },
                            40s));
    const auto resumedAt = readPosition(app);
    ASSERT_TRUE(resumedAt);
    EXPECT_GE(*resumedAt, reached) << "local playback did not resume where the cast was";
    ASSERT_TRUE(waitForPlaying(app, q("local playback after the cast")));
    app.finish({kAlphaFilm});
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
}

}  // namespace
}  // namespace tavro::test
