// The All-servers grid, search and collections pages drawn over scripted
// sources, one table of states: the grid with a title two servers hold and a
// server that fails, the note of a server that cannot sort by date added,
// search results under the banner, "Nothing found." when every server failed
// (with the banner naming them), and the collections of two servers. The
// pictures are kept under <build>/screenshots/all_*.png.
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_find.h"
#include "tests/support/screen_texts.h"
#include "tests/support/view_screenshot.h"

#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using Fake = test::FakeMediaSource;

// The id is the title in lower case, so "Alien" ends up in the key "all-poster-$DEN-alien". Films
// on two servers are told to be the same by an equal `tmdb`; without one the film carries no such
// id.
ItemSummary film(const SourceId& id, const QString& title, const char* tmdb = nullptr) {
    ItemSummary item = test::summary(id, title.toLower());
    item.title = title;
    item.year = 1995;
    if (tmdb) item.externalIds.tmdb = QString::fromLatin1(tmdb);
    return item;
}

// Every library made here can sort by title, and by date added only with `byDate`. None offers the
// release date.
Library films(const SourceId& id, bool byDate) {
    Library library;
    // This id is also the key under which the tests fill `libraryItems`; the two must stay equal
    // for the films to be found.
    library.ref = LibraryRef{id, QStringLiteral("films")};
    library.kind = LibraryKind::movies;
    library.title = QStringLiteral("Films");
    SortOption title;
    title.id = QStringLiteral("title");
    title.shared = SharedSort::title;
    library.sortOptions = {title};
    if (byDate) {
        SortOption added;
        added.id = QStringLiteral("added");
        added.shared = SharedSort::added;
        library.sortOptions.push_back(added);
    }
    return library;
}

// Wrapped as an exception_ptr, so it can be handed to a fake now and thrown later.
std::exception_ptr unreachableServer() {
    return std::make_exception_ptr(SourceException(SourceErrorKind::unreachable));
}

// Three servers: "den" and "attic" hold films (Heat on both), "broken"
// answers nothing.
void threeServers(Fake& den, Fake& attic, Fake& broken, bool atticByDate) {
    den.libraryList = {films(den.id(), true)};
    // Four films make three posters: both Heats have the id "949" and merge into one, whose
    // caption then ends in "+1" for the other copy.
    den.libraryItems[QStringLiteral("films")] = {film(den.id(), QStringLiteral("Alien")),
                                                 film(den.id(), QStringLiteral("Heat"), "949")};
    attic.libraryList = {films(attic.id(), atticByDate)};
    attic.libraryItems[QStringLiteral("films")] = {film(attic.id(), QStringLiteral("Brazil")),
                                                   film(attic.id(), QStringLiteral("Heat"), "949")};
    // failAll() takes one operation by name, so libraries, search and collections each need their
    // own failure.
    broken.failAll(QStringLiteral("libraries"), unreachableServer());
    broken.failAll(QStringLiteral("search"), unreachableServer());
    broken.failAll(QStringLiteral("collections"), unreachableServer());
}

// One page in one state. run() uses the fields in this order: `script` before the world starts,
// `act` on the loaded page, `key` as the item to wait for, `texts` to check, and `then` after the
// picture is taken.
struct ServersPageCase {
    const char* shot;
    const char* qml;
    std::function<void(Fake&, Fake&, Fake&)> script;
    // Run on the page once it is up (a sort chosen, a query typed).
    std::function<void(QQuickItem*)> act;
    QString key;  // "$DEN" stands for the first server's id
    QStringList texts;
    // Run on the shown page, by input events, with the first two servers' ids.
    std::function<void(test::ViewShot&, const SourceId&, const SourceId&)> then = {};
};

// The engine and the image cache last for a whole test, while run() makes a new clock, world and
// view for each case, so no server state passes from one case to the next.
class AllServersScreensUi : public ::testing::Test {
protected:
    void SetUp() override {
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        // The override points at a member of the fixture, so TearDown() has to clear it before the
        // cache is destroyed.
        ArtworkImage::setCacheOverride(&cache);
    }
    void TearDown() override { ArtworkImage::setCacheOverride(nullptr); }

    void run(const ServersPageCase& c) {
        // Names the case in each failure message, since many cases go through the same checks.
        SCOPED_TRACE(c.shot);
        FakeClock clock;
        test::FakeSourcesWorld world(&clock);
        auto den = world.addSource(QStringLiteral("den"));
        auto attic = world.addSource(QStringLiteral("attic"));
        auto broken = world.addSource(QStringLiteral("broken"));
        // The servers are scripted before the world starts, so the first reads already meet the
        // intended libraries and failures.
        c.script(*den, *attic, *broken);
        world.start();
        // The container is attached to the engine before the view is created, because the page
        // starts reading as it comes up.
        ProviderScope::attach(engine, world.container());
        test::ViewShot shot(engine, QByteArray("import QtQuick\n") + c.qml, QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        world.turn();
        // The servers answer at once; only the search's pause after typing
        // takes (fake) time. More would run the merged reads into their limit.
        if (c.act) {
            c.act(shot.root());
            clock.advance(400ms);
        }
        // replace() changes the string in place, so a copy is taken of the const case.
        // "all-poster-$DEN-alien" becomes the same key with the real id of the first server.
        const QString key = QString(c.key).replace(QStringLiteral("$DEN"), den->id().value);
        // A failed ASSERT leaves only run(), so the loop over the table goes on with the next
        // case. The message lists the texts that were on screen instead.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(key) != nullptr; }, 10'000))
            << test::screenTexts(shot).join(u'|').toStdString();
        test::expectTextsShown(shot, c.texts);
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot))));
        // Comes after the picture, so the input sent here cannot alter it.
        if (c.then) c.then(shot, den->id(), attic->id());
    }

    QQmlEngine engine;
    // Declared before the cache, which is built from its path. Members are destroyed in reverse
    // order, so the cache goes before its directory is removed.
    QTemporaryDir cacheDir;
    ImageCache cache{ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path()};
};

// Calls a method of the page's view model by name, past the controls on screen. It fits methods
// taking a single QString, such as chooseSort() and query().
void callModel(QQuickItem* root, const char* method, const QString& argument) {
    QObject* model = root->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    QMetaObject::invokeMethod(model, method, Q_ARG(QString, argument));
}

TEST_F(AllServersScreensUi, GridSearchAndCollectionsInTheirStates) {
    const auto both = [](Fake& d, Fake& a, Fake& b) { threeServers(d, a, b, true); };
    // With no date sort on "attic", choosing "added" has to bring up the skipped note.
    const auto noDateInAttic = [](Fake& d, Fake& a, Fake& b) { threeServers(d, a, b, false); };
    const ServersPageCase cases[] = {
        {"all_grid", "AllServersGridScreen { kind: \"movies\" }", both, {}, "all-poster-$DEN-alien",
         {"Movies", "Title", "Date added", "Release date", "Alien", "Brazil", "Heat", "1995 \u00b7 Server s1 +1",
          "Server s1 unavailable, showing other servers"}},
        {"all_grid_skipped", "AllServersGridScreen { kind: \"movies\" }", noDateInAttic,
         [](QQuickItem* root) { callModel(root, "chooseSort", QStringLiteral("added")); }, "all-sort-skipped-note",
         {"Not sorted by Date added on Server s1"}},
        {"all_search", "AllServersSearchScreen {}",
         [](Fake& d, Fake& a, Fake& b) {
             threeServers(d, a, b, true);
             // Heat comes from both servers with the same id and merges, Alien from one only. The
             // episode added below is the only one of its kind, so "Episodes" appears on account
             // of Pilot alone.
             d.searchItems = {film(d.id(), QStringLiteral("Heat"), "949"), film(d.id(), QStringLiteral("Alien"))};
             ItemSummary episode = test::summary(a.id(), QStringLiteral("pilot"), ItemKind::episode);
             episode.title = QStringLiteral("Pilot");
             a.searchItems = {film(a.id(), QStringLiteral("Heat"), "949"), episode};
         },
         [](QQuickItem* root) { callModel(root, "query", QStringLiteral("heat")); }, "all-search-section-movies",
         {"Search", "Movies", "Episodes", "Heat", "Pilot", "Server s1 unavailable, showing other servers"}},
        // Given the keyboard, as Ctrl+F's page is, the screen hands it to its
        // field: keys typed at once search.
        {"all_search_typed", "AllServersSearchScreen {}",
         [](Fake& d, Fake& a, Fake& b) {
             threeServers(d, a, b, true);
             d.searchItems = {film(d.id(), QStringLiteral("Heat"), "949")};
         },
         [](QQuickItem* root) {
             // The focus goes to the page itself and the keys to its window, which delivers them
             // to the item holding the focus. Without the hand-over to the field no search would
             // start and the section would not appear.
             root->forceActiveFocus();
             for (const char key : {'h', 'e', 'a', 't'}) QTest::keyClick(root->window(), key);
         },
         "all-search-section-movies", {"Search", "Movies", "Heat"}},
        {"all_search_nothing", "AllServersSearchScreen {}",
         [](Fake& d, Fake& a, Fake& b) {
             threeServers(d, a, b, true);
             // "broken" already fails its search, so with these two no server answers. The
             // expected banner therefore names three servers, and the case waits for the banner
             // because there is no section to wait for.
             d.failAll(QStringLiteral("search"), unreachableServer());
             a.failAll(QStringLiteral("search"), unreachableServer());
         },
         [](QQuickItem* root) { callModel(root, "query", QStringLiteral("heat")); }, "all-unavailable-banner",
         {"Nothing found.", "Server s1, Server s1, Server s1 unavailable, showing other servers"}},
        {"all_collections", "CollectionsScreen { sourceId: \"\" }",
         [](Fake& d, Fake& a, Fake& b) {
             threeServers(d, a, b, true);
             // Both collections share an id and a title but belong to different servers, and they
             // must not merge: "4 items" and "2 items" are both expected.
             d.collectionList = {SourceCollection{d.id(), QStringLiteral("noir"), QStringLiteral("Noir"), {}, false, 4, {}}};
             a.collectionList = {SourceCollection{a.id(), QStringLiteral("noir"), QStringLiteral("Noir"), {}, true, 2, {}}};
         },
         {}, "collection-$DEN-noir", {"Collections", "Noir", "4 items", "2 items", "Server s1"}},
        {"all_collections_empty", "CollectionsScreen { sourceId: \"\" }",
         [](Fake& d, Fake& a, Fake& b) { threeServers(d, a, b, true); }, {}, "all-collections-empty",
         {"Nothing here yet.", "Server s1 unavailable, showing other servers"}},
    };
    for (const ServersPageCase& c : cases) run(c);
}

// End and Ctrl+End on the merged grid reach its last film past the pages not
// read yet from either server; Home goes back to the first.
TEST_F(AllServersScreensUi, EndReachesTheLastFilmOfTheMergedGrid) {
    // Numbers are padded to three digits so that title order is also number order; unpadded,
    // "Alpha 10" would come before "Alpha 2".
    const auto many = [](Fake& server, const char* prefix, int count) {
        server.libraryList = {films(server.id(), true)};
        for (int i = 0; i < count; ++i)
            server.libraryItems[QStringLiteral("films")].push_back(
                film(server.id(), QStringLiteral("%1 %2").arg(QString::fromLatin1(prefix)).arg(i, 3, 10, QChar(u'0'))));
    };
    run({"all_grid_end", "AllServersGridScreen { kind: \"movies\" }",
         [&](Fake& d, Fake& a, Fake&) {
             // All Alpha titles sort before the Zulu ones, so the first film is on "den" and the
             // last on "attic". Reaching the end means reading both servers through: 300 + 200 =
             // 500 films.
             many(d, "Alpha", 300);
             many(a, "Zulu", 200);
         },
         {}, "all-poster-$DEN-alpha 000", {"Alpha 000"},
         [](test::ViewShot& shot, const SourceId& den, const SourceId& attic) {
             QQuickItem* grid = shot.shown(QStringLiteral("all-grid"));
             ASSERT_TRUE(grid);
             // Makes sure there are pages left to read; with all 500 present, End would prove
             // nothing about loading.
             ASSERT_TRUE(grid->property("count").toInt() < 500) << "the whole grid came with its first page";
             const QString first = QStringLiteral("all-poster-%1-alpha 000").arg(den.value);
             // Key presses go to the focused item, so a poster needs the focus before End is sent.
             shot.shown(first)->forceActiveFocus();
             const QString last = QStringLiteral("all-poster-%1-zulu 199").arg(attic.value);
             QTest::keyClick(shot.window(), Qt::Key_End);
             // Waits for two things: the last film has the focus, and it is also shown, not merely
             // focused.
             ASSERT_TRUE(shot.settle([&] { return test::focusedNameStartingWith(shot.window(), QStringLiteral("all-poster-")) == last && shot.shown(last); }, 10'000))
                 << "End stopped at " << test::focusedNameStartingWith(shot.window(), QStringLiteral("all-poster-")).toStdString();
             // Exactly 500 means that no film was lost or doubled where pages of the two servers
             // were merged.
             EXPECT_EQ(grid->property("count").toInt(), 500);
             shot.grab(QStringLiteral("all_grid_end"));
             QTest::keyClick(shot.window(), Qt::Key_Home, Qt::ControlModifier);
             ASSERT_TRUE(shot.settle([&] { return test::focusedNameStartingWith(shot.window(), QStringLiteral("all-poster-")) == first; }));
             // This second jump starts from the first film with every page already read, so it
             // tests the movement alone.
             QTest::keyClick(shot.window(), Qt::Key_End, Qt::ControlModifier);
             ASSERT_TRUE(shot.settle([&] { return test::focusedNameStartingWith(shot.window(), QStringLiteral("all-poster-")) == last; }));
         }});
}

}  // namespace
}  // namespace tavro
