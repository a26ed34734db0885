// Journey through the host's menus as a person uses them with a folder
// library (F10 opens them in the window on this desktop): the Edit menu on
// the search field's text, the search shortcut, Go's Back and Movies,
// Window's Zoom, and a film played and left with the window where it was.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, Menus) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("xclip")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "xclip is not installed";
    EXPECT_EQ(runJourney(q("JourneyMenus")), 0);
}

class JourneyMenus : public Journey {};

std::string describe(const std::optional<QRect>& r) {
    if (!r) return "no geometry";
    return QStringLiteral("%1,%2 %3x%4").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()).toStdString();
}

QString clipboard() {
    QProcess xclip;
    xclip.start(q("xclip"), {q("-o"), q("-sel"), q("c")});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Whether the window manager has the window maximized both ways.
bool maximized(const QString& window) {
    QProcess xprop;
    xprop.start(q("xprop"), {q("-id"), window, q("_NET_WM_STATE")});
    xprop.waitForFinished(5000);
    const QString state = QString::fromUtf8(xprop.readAllStandardOutput());
    return state.contains(q("_NET_WM_STATE_MAXIMIZED_VERT")) && state.contains(q("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// The search field's text as the window shows it (its hint when empty).
QString fieldText(const Observation& seen) {
    for (const CapturedText& t : seen.texts)
        if (t.objectName == q("source-search-field") || t.path.endsWith(q("source-search-field"))) return t.text;
    return {};
}

// Whether the menus are open: their bar's last two titles show.
bool menusOpen(const Observation& seen) { return seen.shows(q("Window")) && seen.shows(q("Help")); }

// The text `title` as the menus draw it (the page under them may show the
// same word).
const CapturedText* inMenus(const Observation& seen, const QString& title) {
    for (const CapturedText& t : seen.texts)
        if (t.text == title && t.path.contains(q("hostMenu"))) return &t;
    return nullptr;
}

// F10, then a click on the menu `menu` and on its item `item`; waits until
// the menus have closed.
bool choose(JourneyApp& app, const QString& menu, const QString& item) {
    app.key(q("F10"));
    const auto menus = app.waitFor(q("the menus"), [&](const Observation& o) { return menusOpen(o) && o.text(menu); });
    if (!menus) return false;
    app.click(*menus->text(menu));
    const auto items = app.waitFor(menu + q(" opened"), [&](const Observation& o) { return inMenus(o, item) != nullptr; });
    if (!items) return false;
    app.click(*inMenus(*items, item));
    return app.waitFor(q("the menus closed after ") + item,
                       [](const Observation& o) { return !menusOpen(o); }, 20s).has_value();
}

TEST_F(JourneyMenus, EditGoAndWindowMenusDoWhatTheySay) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("menus"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // The search shortcut puts the keyboard in the search field.
    app.key(q("ctrl+f"));
    ASSERT_TRUE(app.waitFor(q("the search field focused"),
                            [](const Observation& o) { return o.focusIn(q("source-search-field")); }));
    app.type(q("alpha"));
    ASSERT_TRUE(app.waitFor(q("the typed text"), [](const Observation& o) { return fieldText(o) == q("alpha"); }));

    // Edit → Select All, Cut, Paste: the field and the clipboard change as
    // by the keys, and the keyboard is back in the field after each.
    ASSERT_TRUE(choose(app, q("Edit"), q("Select All")));
    ASSERT_TRUE(app.waitFor(q("the focus back in the field"),
                            [](const Observation& o) { return o.focusIn(q("source-search-field")); }));
    ASSERT_TRUE(choose(app, q("Edit"), q("Cut")));
    const auto cut = app.waitFor(q("the field emptied by Cut"), [](const Observation& o) {
        return !o.shows(q("alpha")) && o.focusIn(q("source-search-field"));
    });
    ASSERT_TRUE(cut);
    app.keep(*cut, q("cut"));
    EXPECT_EQ(clipboard(), q("alpha"));
    ASSERT_TRUE(choose(app, q("Edit"), q("Paste")));
    ASSERT_TRUE(app.waitFor(q("the text pasted back"), [](const Observation& o) { return fieldText(o) == q("alpha"); }));
    // Typing goes on in the field.
    app.type(q("x"));
    ASSERT_TRUE(app.waitFor(q("typing after Paste"), [](const Observation& o) { return fieldText(o) == q("alphax"); }));

    // Downloads by its shortcut, then Go → Back returns to the search.
    app.key(q("ctrl+alt+l"));
    ASSERT_TRUE(app.waitForItem(q("downloads-screen")));
    ASSERT_TRUE(choose(app, q("Go"), q("Back")));
    const auto back = app.waitFor(q("the search again"), [](const Observation& o) {
        return o.item(q("source-search-screen")) && !o.item(q("downloads-screen"));
    });
    ASSERT_TRUE(back);
    app.keep(*back, q("back"));

    // Go → Movies opens the folder's films (its one library holds the
    // films and the show together).
    ASSERT_TRUE(choose(app, q("Go"), q("Movies")));
    const auto films = app.waitFor(q("the films library"), [](const Observation& o) {
        return o.item(q("source-library-screen")) && showsPart(o, kAlphaFilm) && showsPart(o, kBravoFilm);
    });
    ASSERT_TRUE(films);
    app.keep(*films, q("movies"));

    // Window → Zoom fills the screen's work area; a second Zoom puts the
    // window back as it was.
    const auto normal = app.windowGeometry();
    ASSERT_TRUE(normal);
    ASSERT_TRUE(choose(app, q("Window"), q("Zoom")));
    const auto zoomed = app.waitFor(q("the window zoomed"), [&](const Observation& o) {
        const auto now = app.windowGeometry();
        return now && now->width() > normal->width() && now->height() > normal->height() &&
               o.image().width() >= 1400 && maximized(o.window);
    }, 20s);
    ASSERT_TRUE(zoomed);
    app.keep(*zoomed, q("zoomed"));
    ASSERT_TRUE(choose(app, q("Window"), q("Zoom")));
    ASSERT_TRUE(app.waitFor(q("the window as it was before Zoom"), [&](const Observation& o) {
        return app.windowGeometry() == normal && !maximized(o.window);
    }, 20s)) << describe(app.windowGeometry()) << " after, before " << describe(normal);

    // A film played and left: the window is where the person had it.
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    const auto beforePlayer = app.windowGeometry();
    ASSERT_TRUE(playFromPage(app));
    // While the film plays the window takes its shape about the same centre
    // and stays where it was across.
    const auto playing = app.windowGeometry();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->x(), beforePlayer->x()) << describe(playing) << " while playing, before " << describe(beforePlayer);
    EXPECT_LE(std::abs(playing->center().y() - beforePlayer->center().y()), 2)
        << describe(playing) << " while playing, before " << describe(beforePlayer);
    ASSERT_TRUE(app.clickItem(q("chrome-back"), 20s));
    ASSERT_TRUE(app.waitForItem(q("detail-play"), 20s));
    ASSERT_TRUE(app.waitFor(q("the window back where it was before the player"), [&](const Observation&) {
        return app.windowGeometry() == beforePlayer;
    }, 20s)) << describe(app.windowGeometry()) << " after, before " << describe(beforePlayer);
    app.finish({kAlphaFilm});
}

}  // namespace
}  // namespace tavro::test
