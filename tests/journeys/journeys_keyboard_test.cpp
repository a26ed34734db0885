// The keyboard journey: a person who never touches the mouse adds a folder
// library and browses it by arrow keys, Enter and Escape alone: the chooser's
// rows, the rail, the library's grid, a title's page and back.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"
#include "tests/support/missing_tool.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, Keyboard) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyKeyboard")), 0);
}

// Presses `key` until `reached` holds for what the window shows (at most
// `most` presses); the observation, or none (the test failed).
std::optional<Observation> pressUntil(JourneyApp& app, const QString& key, const QString& what,
                                      const JourneyApp::Predicate& reached, int most = 12) {
    std::optional<Observation> seen;
    for (int press = 0; press <= most; ++press) {
        seen = app.observe();
        if (!seen) break;
        if (reached(*seen)) return seen;
        if (press < most) app.key(key);
    }
    ADD_FAILURE() << key.toStdString() << " never reached " << what.toStdString() << "; "
                  << (seen ? seen->describe() : QString()).toStdString();
    return std::nullopt;
}

// Whether the focused item's path has a part that starts with `prefix`.
bool focusStartsWith(const Observation& seen, const QString& prefix) {
    const QStringList path = seen.focus.split(u'/');
    return std::any_of(path.begin(), path.end(), [&](const QString& part) { return part.startsWith(prefix); });
}

// The name of the poster that has the focus, "" when none has.
QString focusedPoster(const Observation& seen) {
    for (const QString& part : seen.focus.split(u'/'))
        if (part.startsWith(q("source-poster-"))) return part;
    return {};
}

class JourneyKeyboard : public Journey {};

TEST_F(JourneyKeyboard, RailGridTitleAndBack) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("keyboard"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));

    // The chooser's rows by the arrow keys: down to the local folder, Enter.
    ASSERT_TRUE(pressUntil(app, q("Down"), q("the folder row"),
                           [](const Observation& o) { return o.focusIn(q("add-source-folder")); }));
    app.key(q("Return"));
    ASSERT_TRUE(app.waitForItem(q("add-folder-screen")));
    ASSERT_TRUE(app.tabTo(q("add-folder-path-field")));
    app.type(library.path());
    // Enter in the field adds the folder its path names.
    app.key(q("Return"));
    ASSERT_TRUE(waitForLibrary(app));

    // Left from the page goes to the rail's selected row; down the rail to
    // the library, Enter opens its grid.
    ASSERT_TRUE(pressUntil(app, q("Left"), q("the rail"),
                           [](const Observation& o) { return o.focusIn(q("floating-rail")); }, 6));
    ASSERT_TRUE(pressUntil(app, q("Down"), q("the library's row"), [](const Observation& o) {
        return focusStartsWith(o, q("sidebar-row-library-"));
    }));
    app.key(q("Return"));
    ASSERT_TRUE(app.waitForItem(q("source-library-screen")));

    // Right goes into the page; down to the grid's first poster.
    app.key(q("Right"));
    const auto onPoster = pressUntil(app, q("Down"), q("a poster of the grid"),
                                     [](const Observation& o) { return !focusedPoster(o).isEmpty(); });
    ASSERT_TRUE(onPoster);
    ASSERT_FALSE(onPoster->focusIn(q("floating-rail")));
    const QString poster = focusedPoster(*onPoster);

    // Left from the row's first poster goes to the rail, right comes back to
    // that poster.
    ASSERT_TRUE(pressUntil(app, q("Left"), q("the rail from the grid"),
                           [](const Observation& o) { return o.focusIn(q("floating-rail")); }, 4));
    app.key(q("Right"));
    ASSERT_TRUE(app.waitFor(q("the focus back on ") + poster,
                            [&](const Observation& o) { return o.focusIn(poster); }, 20s));

    // Enter opens the title; Escape comes back to the grid.
    app.key(q("Return"));
    ASSERT_TRUE(app.waitForItem(q("detail-play")));
    app.key(q("Escape"));
    const auto back = app.waitFor(q("the grid again"), [](const Observation& o) {
        return o.item(q("source-library-screen")) && !o.item(q("detail-play"));
    });
    ASSERT_TRUE(back);
    // The keys go on from the poster that was opened: right to the next one.
    app.key(q("Right"));
    ASSERT_TRUE(app.waitFor(q("the focus on the poster after ") + poster, [&](const Observation& o) {
        return !focusedPoster(o).isEmpty() && focusedPoster(o) != poster;
    }, 20s));
    app.finish({kAlphaFilm, kBravoFilm});
}

}  // namespace
}  // namespace tavro::test
