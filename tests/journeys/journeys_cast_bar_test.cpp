// Journeys of the cast bar while a film is cast to the renderer found on the
// network ("Kitchen", gmediarender in a network namespace of its own,
// tests/support/renderer_netns.sh):
// - a long library scrolled to its end keeps its last row clear of the
//   floating bar;
// - with the host's own tab bar (TAVRO_HOST_NAV=bar) the host shows the cast
//   as its now-playing accessory instead of the floating bar: its play/pause
//   pauses the cast and a click on it opens the cast controls.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

bool insideRendererNamespace() { return qEnvironmentVariable("TAVRO_RENDERER_NETNS") == u"inside"; }

std::optional<QString> missingTools() {
    if (auto missing = missingNamespaceTools({"gmediarender"})) return missing;
    return missingJourneyTools();
}

TEST(Journeys, CastBar) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runSelfInNamespace(q("renderer_netns.sh"), q("Journeys.CastBarInTheRenderersNetwork"), 295s), 0);
}

TEST(Journeys, CastBarInTheRenderersNetwork) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "runs inside the renderer's namespace (Journeys.CastBar)";
    EXPECT_EQ(runJourney(q("JourneyCastBar")), 0);
}

TEST(Journeys, CastAccessory) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runSelfInNamespace(q("renderer_netns.sh"), q("Journeys.CastAccessoryInTheRenderersNetwork"), 295s), 0);
}

TEST(Journeys, CastAccessoryInTheRenderersNetwork) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "runs inside the renderer's namespace (Journeys.CastAccessory)";
    EXPECT_EQ(runJourney(q("JourneyCastAccessory")), 0);
}

class JourneyCastBar : public Journey {};
class JourneyCastAccessory : public Journey {};

const QString kRenderer = qEnvironmentVariable("TAVRO_RENDERER_NAME", QStringLiteral("Kitchen"));

// The journeys' library and enough films more for a page several screens
// long ("Film 01 (2001)" ...).
bool writeLongLibrary(const QString& root, int films) {
    if (!MediaLibrary::writeInto(root)) return false;
    const QByteArray clip = MediaLibrary::clip();
    if (clip.isEmpty()) return false;
    for (int i = 1; i <= films; ++i) {
        const QString name = QStringLiteral("Film %1 (%2)").arg(i, 2, 10, QLatin1Char('0')).arg(2000 + i);
        const QString folder = QDir(root).filePath(QStringLiteral("Films/") + name);
        QFile file(folder + u'/' + name + QStringLiteral(".mkv"));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(clip) != clip.size())
            return false;
    }
    return true;
}

// From a film's page: plays it, casts it to the renderer from the player's
// cast button, and goes back to the film's page once the bar shows the cast
// playing there.
bool castFromThePlayer(JourneyApp& app) {
    if (!playFromPage(app)) return false;
    app.wakePointer();
    if (!app.clickItem(q("chrome-cast"), 30s)) return false;
    const auto listed = app.waitFor(
        q("the renderer in the picker"),
        [&](const Observation& o) { return o.item(q("cast-group-dlna")) && o.shows(kRenderer); }, 40s);
    if (!listed) return false;
    app.click(*listed->text(kRenderer));
    if (!app.waitFor(q("the cast bar playing"), [&](const Observation& o) {
            return o.item(q("cast-bar-play-pause")) && o.shows(q("Casting to ") + kRenderer);
        }))
        return false;
    // The player now shows where it plays; its back button leaves it.
    if (!app.clickItem(q("cast-placeholder-back"), 30s)) return false;
    return app.waitForItem(q("detail-play"), 30s).has_value();
}

// The library's posters on screen (their cards: the artwork and the lines
// under it, cut to what shows).
std::vector<const CapturedText*> postersShown(const Observation& seen) {
    std::vector<const CapturedText*> cards;
    for (const CapturedText& item : seen.items) {
        if (!item.objectName.startsWith(u"source-poster-")) continue;
        const QString& name = item.objectName;
        if (name.endsWith(u"-title") || name.endsWith(u"-caption") || name.endsWith(u"-play") ||
            name.endsWith(u"-unwatched"))
            continue;
        cards.push_back(&item);
    }
    return cards;
}

TEST_F(JourneyCastBar, TheLastRowOfALongLibraryEndsAboveTheBar) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "needs the renderer's namespace";
    QTemporaryDir library;
    ASSERT_TRUE(writeLongLibrary(library.path(), 30));
    JourneyApp app(q("cast-bar"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(castFromThePlayer(app));

    // The whole library, its grid scrolled to the end under the cast bar.
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(app.waitFor(q("the library's grid"), [](const Observation& o) {
        return o.item(q("source-library-grid")) && !postersShown(o).empty();
    }));
    std::optional<QRect> lastCard;
    int still = 0;
    const auto atTheEnd = app.waitFor(q("the grid at its end"), [&](const Observation& o) {
        const auto cards = postersShown(o);
        if (cards.empty()) return false;
        const auto last = *std::max_element(cards.begin(), cards.end(), [](auto* a, auto* b) {
            return a->rect.bottom() < b->rect.bottom() ||
                   (a->rect.bottom() == b->rect.bottom() && a->rect.right() < b->rect.right());
        });
        still = lastCard == last->rect ? still + 1 : 0;
        lastCard = last->rect;
        if (still >= 2) return true;
        app.scroll(12);
        return false;
    }, 90s);
    ASSERT_TRUE(atTheEnd);
    app.keep(*atTheEnd, q("library-end"));

    const CapturedText* bar = atTheEnd->item(q("cast-mini-controller"));
    ASSERT_NE(bar, nullptr) << atTheEnd->describe().toStdString();
    EXPECT_TRUE(atTheEnd->item(q("cast-bar-play-pause"))) << "the bar of a cast that plays";
    const auto cards = postersShown(*atTheEnd);
    int fullHeight = 0;
    for (const CapturedText* card : cards) fullHeight = std::max(fullHeight, card->rect.height());
    int lastRowBottom = 0;
    for (const CapturedText* card : cards) lastRowBottom = std::max(lastRowBottom, card->rect.bottom());
    for (const CapturedText* card : cards) {
        if (card->rect.bottom() < lastRowBottom - fullHeight / 2) continue;  // not in the last row
        EXPECT_EQ(card->rect.height(), fullHeight) << card->objectName.toStdString() << " is cut";
        EXPECT_LT(card->rect.bottom(), bar->rect.top())
            << card->objectName.toStdString() << " ends at " << card->rect.bottom() << ", the bar starts at "
            << bar->rect.top();
    }
    app.finish({q("Casting to ") + kRenderer});
}

TEST_F(JourneyCastAccessory, TheHostsAccessoryPausesTheCastAndOpensItsControls) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "needs the renderer's namespace";
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("cast-accessory"));
    if (auto failure = app.start({{q("TAVRO_HOST_NAV"), q("bar")}})) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(castFromThePlayer(app));

    // Back in the shell: the host's accessory, above its tabs, tells the cast
    // and App draws no floating bar.
    const auto mirrored = app.waitFor(q("the host's accessory"), [&](const Observation& o) {
        const CapturedText* title = o.item(q("host-accessory-title"));
        const CapturedText* subtitle = o.item(q("host-accessory-subtitle"));
        return title && subtitle && o.item(q("host-accessory-pause")) && o.shows(kAlphaFilm) &&
               o.shows(q("Casting to ") + kRenderer) && !o.item(q("cast-mini-controller"));
    });
    ASSERT_TRUE(mirrored);
    app.keep(*mirrored, q("accessory"));
    const CapturedText* tabs = mirrored->item(q("host-tab-bar"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_LE(mirrored->item(q("host-accessory"))->rect.bottom(), tabs->rect.top()) << "above the tabs";

    // Its play/pause pauses the cast: the renderer reports it paused.
    ASSERT_TRUE(app.clickItem(q("host-accessory-play-pause")));
    ASSERT_TRUE(app.waitFor(q("the accessory to show the cast paused"),
                            [](const Observation& o) { return o.item(q("host-accessory-play")) != nullptr; }, 40s));

    // A click on it opens the cast controls: the bar's controls in a sheet
    // (App draws no floating bar here, so they are the sheet's).
    ASSERT_TRUE(app.clickItem(q("host-accessory-title")));
    const auto sheet = app.waitFor(q("the cast controls sheet"), [&](const Observation& o) {
        return o.item(q("osd-sheet-surface")) && o.item(q("cast-bar-play-pause")) &&
               o.item(q("cast-bar-scrubber"));
    });
    ASSERT_TRUE(sheet);
    app.keep(*sheet, q("controls-sheet"));

    // Playing again from the sheet; once it is closed the accessory shows
    // the cast playing.
    ASSERT_TRUE(app.clickItem(q("cast-bar-play-pause")));
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the sheet to close"),
                            [](const Observation& o) { return !o.item(q("osd-sheet-surface")); }));
    ASSERT_TRUE(app.waitFor(q("the accessory to show the cast playing"),
                            [](const Observation& o) { return o.item(q("host-accessory-pause")) != nullptr; }, 40s));
    app.finish({q("Casting to ") + kRenderer});
}

}  // namespace
}  // namespace tavro::test
