// The keyboard journeys: a person who never touches the mouse adds a folder
// library and browses it by arrow keys, Enter and Escape alone: the chooser's
// rows, the rail, the library's grid, a title's page and back; and one with a
// library of 2,000 films who goes through its grid by Home, End, Page Up and
// Page Down.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"
#include "tests/support/missing_tool.h"

#include <QFile>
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

TEST(Journeys, GridKeys) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyGridKeys")), 0);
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

// The title under the focused poster, "" when none has the focus.
QString focusedTitle(const Observation& seen) {
    const QString poster = focusedPoster(seen);
    if (poster.isEmpty()) return {};
    for (const CapturedText& text : seen.texts)
        if (text.objectName == poster + q("-title")) return text.text;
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

// 2,000 films of three words each, in the order the grid sorts them by
// title: "Amber Amber Amber" first, "Ember Tundra Tundra" last. Empty files:
// the scan reads their names and sizes, and the reading of file details
// finds no media in them at once.
QStringList writeFilms(const QString& root) {
    static const char* const words[] = {"Amber", "Birch", "Cobalt", "Dune",  "Ember", "Fjord", "Garnet",
                                        "Harbor", "Iris", "Juniper", "Kestrel", "Lumen", "Marrow", "Nimbus",
                                        "Onyx", "Pebble", "Quarry", "Russet", "Sable", "Tundra"};
    QStringList titles;
    for (int i = 0; i < 2000; ++i) {
        const QString title = q("%1 %2 %3").arg(q(words[i / 400]), q(words[(i / 20) % 20]), q(words[i % 20]));
        QFile file(root + u'/' + title + q(" (2001).mkv"));
        if (!file.open(QIODevice::WriteOnly)) return {};
        titles << title;
    }
    return titles;
}

class JourneyGridKeys : public Journey {};

TEST_F(JourneyGridKeys, HomeEndAndPagesReachEveryPartOfABigGrid) {
    QTemporaryDir library;
    const QStringList titles = writeFilms(library.path());
    ASSERT_EQ(titles.size(), 2000);
    JourneyApp app(q("grid-keys"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-folder"), q("add-folder-screen")));
    ASSERT_TRUE(fillField(app, q("add-folder-path-field"), library.path()));
    ASSERT_TRUE(app.clickItem(q("add-folder-save")));
    // Home while the folder is read: the scan says it is under way, and the
    // page never claims there is nothing to show.
    bool scanSeen = false;
    ASSERT_TRUE(app.waitFor(q("the films on the home page"), [&](const Observation& o) {
        if (o.item(q("home-screen")) && o.item(q("files-scan-banner")) && !scanSeen) {
            scanSeen = true;
            app.keep(o, q("scanning"));
        }
        EXPECT_FALSE(o.shows(q("Nothing to show yet."))) << o.describe().toStdString();
        return o.item(q("home-recent-movies")) && !o.item(q("files-scan-banner"));
    }, 90s));

    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(app.waitForItem(q("source-library-grid")));
    // Into the page, down to a poster of the grid; Home to the first.
    app.key(q("Right"));
    ASSERT_TRUE(pressUntil(app, q("Down"), q("a poster of the grid"),
                           [](const Observation& o) { return !focusedTitle(o).isEmpty(); }));
    app.key(q("Home"));
    ASSERT_TRUE(app.waitFor(q("the focus on the grid's first poster"),
                            [&](const Observation& o) { return focusedTitle(o) == titles.first(); }, 20s));

    // Page Down: the same column, further down; Page Up back to the first.
    app.key(q("Next"));
    const auto paged = app.waitFor(q("the focus a page down"), [&](const Observation& o) {
        const QString title = focusedTitle(o);
        return !title.isEmpty() && title != titles.first();
    }, 20s);
    ASSERT_TRUE(paged);
    const qsizetype down = titles.indexOf(focusedTitle(*paged));
    EXPECT_GT(down, 0);
    app.key(q("Prior"));
    ASSERT_TRUE(app.waitFor(q("the focus back on the first poster"),
                            [&](const Observation& o) { return focusedTitle(o) == titles.first(); }, 20s));
    // Page Down twice goes twice as far.
    app.key(q("Next"));
    app.key(q("Next"));
    ASSERT_TRUE(app.waitFor(q("the focus two pages down"),
                            [&](const Observation& o) { return titles.indexOf(focusedTitle(o)) == 2 * down; }, 20s));

    // End reaches the last film of the library, past the pages not read yet.
    app.key(q("End"));
    const auto last = app.waitFor(q("the focus on the last film"),
                                  [&](const Observation& o) { return focusedTitle(o) == titles.last(); }, 90s);
    ASSERT_TRUE(last);
    app.keep(*last, q("last"));
    // Home goes back to the first, Ctrl+End to the last again.
    app.key(q("ctrl+Home"));
    ASSERT_TRUE(app.waitFor(q("the focus on the first film"),
                            [&](const Observation& o) { return focusedTitle(o) == titles.first(); }, 20s));
    app.key(q("ctrl+End"));
    ASSERT_TRUE(app.waitFor(q("the focus on the last film again"),
                            [&](const Observation& o) { return focusedTitle(o) == titles.last(); }, 20s));
    app.finish({titles.last()});
}

}  // namespace
}  // namespace tavro::test
