// The application and another device of the user in one device group: the
// other device (tavro-peer-app) joins through the hub's pair sheet; an
// episode it marks watched shows watched on the show's page in the window,
// and a pause it sends pauses the film playing in the window. The library is
// a local folder whose show the relay service's lookup knows; the
// application is driven by input events alone.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_peer.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/test_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, DeviceGroup) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyDeviceGroup")), 0);
}

class JourneyDeviceGroup : public Journey {};

constexpr qint64 kCharlieShowId = 7001;

TEST_F(JourneyDeviceGroup, WatchedMarkAndPauseFromTheOtherDevice) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    PeerWorld world("journey-device-group");
    // The lookup knows every title of the library (a film it does not know
    // leaves the library's screens for the folders view).
    world.titles.addMovie(7101, kAlphaFilm, 2020);
    world.titles.addMovie(7102, kBravoFilm, 2021);
    world.titles.addShow(kCharlieShowId, kCharlieShow, 2019, {{1, 3}});
    ASSERT_TRUE(world.start());

    JourneyApp app(q("device-group"));
    if (auto failure = app.start(world.appEnvironment(q("/sources/manage")))) FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForItem(q("connections-pair-cta")));
    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    ASSERT_TRUE(pairThroughSheet(app, other));
    QString windowNode;
    ASSERT_TRUE(spinUntil([&] {
        const QJsonArray active = other.ask("members").value(q("active")).toArray();
        if (!active.isEmpty()) windowNode = active.first().toString();
        return !windowNode.isEmpty();
    }, scaledTimeout(60s))) << "the window never became an active member on the other device";

    // The folder library, from the hub's "Add server"; the hub underneath,
    // with its devices, lays out the first source.
    ASSERT_TRUE(app.clickItem(q("manage-add")));
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // The show's page: its first episode is not watched until the other
    // device marks it so.
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, kCharlieShow));
    const auto episodes = app.reveal(q("episode-card-"));
    ASSERT_TRUE(episodes);
    ASSERT_EQ(episodes->itemStartingWith(q("episode-watched-")), nullptr) << episodes->describe().toStdString();
    const QByteArray firstEpisode = "tmdb:ep:" + QByteArray::number(kCharlieShowId) + ":1:1";
    ASSERT_TRUE(other.ask("watch-set " + firstEpisode).value(q("ok")).toBool());
    const auto watched = app.waitFor(q("the first episode marked watched"), [](const Observation& o) {
        return o.itemStartingWith(q("episode-watched-")) != nullptr;
    }, 90s);
    ASSERT_TRUE(watched);
    app.keep(*watched, q("watched"));

    // A film playing in the window; the other device pauses it.
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(playFromPage(app));
    const QJsonObject paused = other.ask("rc " + windowNode.toUtf8() + " pause");
    ASSERT_EQ(paused.value(q("answer")).toString(), q("Accepted")) << QJsonDocument(paused).toJson().toStdString();
    const auto stopped = waitForPaused(app);
    ASSERT_TRUE(stopped) << "the pause sent from the other device did not pause playback";
    app.finish({kAlphaFilm});
}

}  // namespace
}  // namespace tavro::test
