// The journeys of texts from outside that look like markup: the own server
// names a film with a picture tag and bold text, describes it the same way
// and answers a listing with an error written the same way; a renderer on the
// network (gmediarender, in a namespace of its own) names itself so. Each
// shows as written, and nothing asks for the picture the tags name from the
// listener waiting for it on 127.0.0.1.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/fake_server_program.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/qt_printers.h"

#include <QTemporaryDir>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, OutsideText) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyOutsideText")), 0);
}

// The renderer's name, and the port of the listener its picture tag names:
// the name is given before the run starts, so the port is a fixed one of the
// run's own namespace.
constexpr quint16 kLurePort = 47913;
QString rendererName() { return q("<img src=\"http://127.0.0.1:47913/cast.png\"><b>Kitchen</b> & Den"); }

bool insideRendererNamespace() { return qEnvironmentVariable("TAVRO_RENDERER_NETNS") == u"inside"; }

TEST(Journeys, OutsideTextCastName) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingNamespaceTools({"gmediarender"})) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    qputenv("TAVRO_RENDERER_FRIENDLY_NAME", rendererName().toUtf8());
    EXPECT_EQ(runSelfInNamespace(q("renderer_netns.sh"), q("Journeys.OutsideTextCastNameInTheRenderersNetwork"), 295s), 0);
    qunsetenv("TAVRO_RENDERER_FRIENDLY_NAME");
}

TEST(Journeys, OutsideTextCastNameInTheRenderersNetwork) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "runs inside the renderer's namespace (Journeys.OutsideTextCastName)";
    EXPECT_EQ(runJourney(q("JourneyOutsideTextCast")), 0);
}

class JourneyOutsideText : public Journey {};
class JourneyOutsideTextCast : public Journey {};

// The connections the listener was asked for: a picture a text element
// fetched. The kernel queues them whether or not this process listens at
// the moment, so they are counted once at the end.
int fetchesOf(QTcpServer& lure) {
    int fetches = 0;
    while (lure.waitForNewConnection(200)) {
        while (QTcpSocket* socket = lure.nextPendingConnection()) {
            ++fetches;
            socket->abort();
            delete socket;
        }
    }
    return fetches;
}

TEST_F(JourneyOutsideText, MarkupFromTheServerIsShownAsWritten) {
    QTcpServer lure;
    ASSERT_TRUE(lure.listen(QHostAddress::LocalHost));
    const QString picture = q("<img src=\"http://127.0.0.1:%1/%2.png\">").arg(lure.serverPort());
    const QString title = picture.arg(q("title")) + q("<b>Dune</b>");
    const QString overview = picture.arg(q("overview")) + q("<b>Sand</b> and <font color=\"red\">spice</font>");
    const QString error = picture.arg(q("error")) + q("<b>Listing refused</b>");

    FakeServerProgram server;
    if (auto failure = server.start({q("--user"), q("ana"), q("--password"), q("pw one"), q("--title"),
                                     q("m4=") + title, q("--overview"), q("m4=") + overview}))
        FAIL() << failure->toStdString();
    JourneyApp app(q("outside-text"));
    if (auto failure = app.start({{q("TAVRO_RELAY_ORIGIN"), QString()}})) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-tavro"), q("login-screen")));
    ASSERT_TRUE(app.waitForItem(q("login-direct-form")));
    ASSERT_TRUE(fillField(app, q("server-url-field"), server.origin()));
    ASSERT_TRUE(fillField(app, q("username-field"), q("ana")));
    ASSERT_TRUE(fillField(app, q("password-field"), q("pw one")));
    app.key(q("Return"));
    ASSERT_TRUE(app.waitForText(q("Continue Watching"), 90s));

    // The films' listing fails with the server's words: they show as written.
    ASSERT_TRUE(server.command(q("fail MoviesFiltered ") + error));
    ASSERT_TRUE(app.clickItem(q("sidebar-row-movies")));
    const auto refused = app.waitFor(q("the server's error as written"), [&](const Observation& o) {
        return o.item(q("source-error-retry")) && o.textContaining(error);
    });
    ASSERT_TRUE(refused);
    app.keep(*refused, q("error"));

    // Asked again, the server lists the film by its title as written; its
    // page shows the title and the overview as written.
    ASSERT_TRUE(server.command(q("heal MoviesFiltered")));
    ASSERT_TRUE(app.clickItem(q("source-error-retry")));
    ASSERT_TRUE(openTitle(app, title));
    const auto page = app.waitFor(q("the film's page with its title and overview as written"),
                                  [&](const Observation& o) { return o.settled && o.shows(title) && o.textContaining(overview); });
    ASSERT_TRUE(page);
    app.keep(*page, q("detail"));
    app.finish({title});
    EXPECT_EQ(fetchesOf(lure), 0);
}

// A film of a folder source plays; the player's cast button opens the
// picker, which lists the renderer by its name as written; picking it casts
// the film there, and the bar names it as written too.
TEST_F(JourneyOutsideTextCast, ARendererNamedWithMarkupIsListedAsWritten) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "needs the renderer's namespace";
    QTcpServer lure;
    ASSERT_TRUE(lure.listen(QHostAddress::LocalHost, kLurePort));
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("outside-text-cast"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(playAlphaFilmAndOpenCastPicker(app, library.path()));
    const QString name = rendererName();
    const auto listed = app.waitFor(q("the renderer in the picker by its name as written"), [&](const Observation& o) {
        return o.settled && o.item(q("cast-group-dlna")) && o.shows(name);
    }, 40s);
    ASSERT_TRUE(listed);
    app.keep(*listed, q("picker"));
    app.click(*listed->text(name));
    const auto casting = app.waitFor(q("the cast bar naming the renderer as written"), [&](const Observation& o) {
        return o.item(q("cast-bar-play-pause")) && o.shows(q("Casting to ") + name);
    });
    ASSERT_TRUE(casting);
    app.keep(*casting, q("casting"));
    app.finish({kAlphaFilm});
    EXPECT_EQ(fetchesOf(lure), 0);
}

}  // namespace
}  // namespace tavro::test
