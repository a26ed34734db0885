// A folder lent by another device of the user: the other device
// (tavro-peer-app) joins through the hub's pair sheet and lends a folder of
// one film; the window has a folder of its own. No lookup answers (the relay
// service's title lookup fails), so the lent film has no id to share its
// watch state under: "Watched" on its page in the window marks it, the mark
// holds through a restart of the window, and "Watched" again takes it off.
// The window is driven by input events alone.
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

TEST(Journeys, LentFilmWatched) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyLentFilmWatched")), 0);
}

class JourneyLentFilmWatched : public Journey {};

const QString kFilm = QStringLiteral("Kilo Film");
const QString kOwnFilm = QStringLiteral("Juliet Film");

// Whether the status dot of the switcher's lent folder shows it reachable
// (green) in the window's picture.
bool lentDotReachable(const Observation& o) {
    const CapturedText* dot = o.itemStartingWith(q("source-status-p"));
    if (!dot || o.image().isNull()) return false;
    const QColor c = o.image().pixelColor(dot->rect.center());
    return c.green() > c.red() + 60;
}

// The lent folder from the source switcher; with `reachable`, once its
// status dot shows it reachable.
bool chooseLentFolder(JourneyApp& app, bool reachable = false) {
    if (!app.clickItem(q("source-switcher"))) return false;
    const auto lent = app.waitFor(reachable ? q("the lent folder reachable in the switcher") : q("the lent folder in the switcher"),
                                  [&](const Observation& o) {
        return o.itemStartingWith(q("source-switcher-p")) != nullptr && (!reachable || lentDotReachable(o));
    }, 90s);
    if (!lent) return false;
    app.keep(*lent, reachable ? q("switcher-reachable") : q("switcher"));
    app.click(*lent->itemStartingWith(q("source-switcher-p")));
    return true;
}

// The lent film's page: the lent folder, the film's poster on its home.
bool openLentFilm(JourneyApp& app) { return chooseLentFolder(app) && openTitle(app, kFilm); }

// Waits for the settled page's watched action to show the heavy check
// (watched) or the light one, with the watched line ("Watched") exactly
// while watched.
std::optional<Observation> waitForMark(JourneyApp& app, bool watched, const QString& what) {
    return app.waitFor(what, [&](const Observation& o) {
        const QString mark = watchedMark(o);
        if (!o.settled || mark.isEmpty()) return false;
        const bool heavy = mark.contains(QChar(0x2714));
        const bool line = o.item(q("detail-watched-line")) && o.shows(q("Watched"));
        return watched ? heavy && line : !heavy && mark.contains(QChar(0x2713)) && !o.item(q("detail-watched-line"));
    }, 30s, JourneyApp::Look::withPicture);
}

// The page's mark as waitForMark has it, its picture kept as `label`.
bool seesMark(JourneyApp& app, bool watched, const QString& what, const QString& label) {
    const auto seen = waitForMark(app, watched, what);
    if (seen) app.keep(*seen, label);
    return seen.has_value();
}

// "Watched" on the film's page, which turns to `watched`; then the page read
// afresh (back to the home and the film again), so that what it shows next
// is what the source keeps.
bool pressWatched(JourneyApp& app, bool watched) {
    return app.clickItem(q("detail-action-watched")) && waitForMark(app, watched, q("the page's mark turned")) &&
           app.clickItem(q("detail-back")) && openTitle(app, kFilm);
}

TEST_F(JourneyLentFilmWatched, MarkedWatchedKeptThroughARestartAndTakenOff) {
    QTemporaryDir lentLibrary;
    QTemporaryDir ownLibrary;
    const QByteArray film = filmBytes(20);
    ASSERT_TRUE(writeFilm(lentLibrary.path(), kFilm, film));
    ASSERT_TRUE(writeFilm(ownLibrary.path(), kOwnFilm, film));
    PeerWorld world("journey-lent-watched");
    world.titles.setStatus(503);
    ASSERT_TRUE(world.start());

    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    JourneyApp app(q("lent-watched"));
    ASSERT_TRUE(startPaired(app, world, other));
    const QJsonObject lent = other.ask("add-folder " + lentLibrary.path().toUtf8());
    ASSERT_FALSE(lent.value(q("sourceId")).toString().isEmpty()) << QJsonDocument(lent).toJson().toStdString();

    // The window's own folder, from the hub's "Add server".
    ASSERT_TRUE(app.clickItem(q("manage-add")));
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addOwnFolder(app, ownLibrary.path(), {kOwnFilm}));

    // The lent film's page: not watched; "Watched" marks it.
    ASSERT_TRUE(openLentFilm(app));
    ASSERT_TRUE(seesMark(app, false, q("the lent film not watched"), q("not-watched")));
    ASSERT_TRUE(pressWatched(app, true));
    ASSERT_TRUE(seesMark(app, true, q("the lent film marked watched"), q("watched")));

    // A restart: the mark is still there.
    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    if (auto failure = app.restart(world.appEnvironment(q("/")))) FAIL() << failure->toStdString();
    // Once the lender is connected again the switcher shows the lent folder
    // reachable, and its home, read from the stored copy, says nothing of
    // an unreachable library.
    ASSERT_TRUE(chooseLentFolder(app, true));
    const auto reached = app.waitFor(q("the lent folder's home without a word of an unreachable library"), [](const Observation& o) {
        return o.settled && showsPart(o, kFilm) && !o.textContaining(q("Can't reach"));
    }, 90s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(reached);
    app.keep(*reached, q("reached-after-restart"));
    ASSERT_TRUE(openTitle(app, kFilm));
    ASSERT_TRUE(seesMark(app, true, q("the lent film still watched after the restart"), q("watched-after-restart")));

    // "Watched" again takes the mark off.
    ASSERT_TRUE(pressWatched(app, false));
    ASSERT_TRUE(seesMark(app, false, q("the lent film not watched again"), q("unwatched")));
    app.finish({kFilm});
}

}  // namespace
}  // namespace tavro::test
