// The home page drawn over scripted sources: one source with every row (its
// artwork ffmpeg-made PNGs served by the project's HTTP server), All servers
// with a server that fails (banner, server captions, library rows with the
// server's name), the title bar with and without the side rail, and the
// loading, error and empty states. Enter on a poster opens it; the hero's
// Play on a show of a Plex server (the fake server, through the real source
// factories) plays its next episode. The pictures are kept under
// <build>/screenshots/home_*.png.
#include "player/core/router/app_router.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/plex/plex_identity.h"
#include "player/core/sources/plex/plex_kit.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/screens/browse/home_view_model.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_plex_server.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/fakes/settable_files_progress.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/view_screenshot.h"

#include <QFile>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Collects the text of visible items depth first, a parent before its children. Hidden items are
// still walked, but Qt reports the children of a hidden item as not visible too, so their texts
// stay out. Being outside the window's bounds does not exclude an item.
QStringList textsOf(QQuickItem* root) {
    QStringList texts;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->isVisible() && item->property("text").isValid()) texts << item->property("text").toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return texts;
}

// Counts the images whose artwork has finished loading, over the whole item tree. Visibility is
// not asked, so an image that is loaded but hidden counts as well.
int artworkShown(QQuickItem* root) {
    int shown = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (auto* image = qobject_cast<ArtworkImage*>(item); image && image->status() == ArtworkImage::Status::Ready) ++shown;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return shown;
}

// Builds an item whose poster reference is "poster", the same name serveArtwork() registers under
// /art/. A test that wants real pictures therefore calls serveArtwork() and points the source's
// artworkBase at that path; the other tests leave both out.
ItemSummary titled(const SourceId& id, const QString& itemId, const QString& title, ItemKind kind = ItemKind::movie) {
    ItemSummary item = test::summary(id, itemId, kind);
    item.title = title;
    item.poster = ArtworkRef{QStringLiteral("poster")};
    return item;
}

// Shares one QML engine, one image cache and one artwork server among the tests of this page. Each
// test builds its own world of sources, starts it, attaches its container to the engine and only
// then makes a view, so the page finds its providers when it is created.
class HomeScreenUi : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        // The override is set on the class, not on one image, and points at a member of this
        // fixture. TearDown() has to clear it before the members are destroyed, or images would be
        // left with a pointer to a cache that is gone.
        ArtworkImage::setCacheOverride(&cache);
    }
    void TearDown() override { ArtworkImage::setCacheOverride(nullptr); }

    // Serves a poster and a backdrop made by ffmpeg under "<origin>/art/...".
    void serveArtwork() {
        ASSERT_TRUE(server.start());
        // The name serves twice: in the PNG's file name and as the last part of its URL. The
        // poster is upright at 200x300 and the backdrop is wide at 640x360, and one frame of each
        // generated picture is enough.
        for (const auto& [name, filter] : {std::pair{"poster", "testsrc2=size=200x300"},
                                           std::pair{"backdrop", "smptehdbars=size=640x360"}}) {
            QFile file(test::MediaFixtures::make(QStringLiteral("home_%1.png").arg(QString::fromLatin1(name)),
                                                 {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                  QString::fromLatin1(filter), QStringLiteral("-frames:v"),
                                                  QStringLiteral("1")}));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The bytes are read here and copied into the handler, so answering a request does not
            // depend on the file, which is closed at the end of this loop step.
            const QByteArray bytes = file.readAll();
            server.onRequest("GET", QByteArray("/art/") + name, [bytes](const test::RecordedRequest&) {
                test::FakeResponse response = test::FakeResponse::text(bytes);
                response.headers.set("Content-Type", "image/png");
                return response;
            });
        }
    }

    // Makes the QML for a page that fills the view. The values are put between quotes without
    // escaping, so neither may hold a quote or a backslash. Without a source id the property is
    // set to an empty string, as the "all" scope uses it.
    static QByteArray screen(const QString& scope, const QString& sourceId = {}) {
        return QStringLiteral("import QtQuick\nHomeScreen { scope: \"%1\"; sourceId: \"%2\" }").arg(scope, sourceId).toUtf8();
    }

    QQmlEngine engine;
    // Declared before the cache, which takes its path: members are built in this order and
    // destroyed in reverse, so the directory outlives the cache that writes to it.
    QTemporaryDir cacheDir;
    ImageCache cache{ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path()};
    test::FakeHttpServer server;
};

// Fills one source with something for each kind of row, then checks presence, order, texts,
// artwork and keyboard opening on the same view. The steps build on each other: the key press at
// the end needs the posters the earlier waits brought in.
TEST_F(HomeScreenUi, OneSourceShowsEveryRowInOrderAndEnterOpensAPoster) {
    serveArtwork();
    test::FakeSourcesWorld world;
    auto source = world.addSource(QStringLiteral("den"));
    source->artworkBase = server.origin() + QStringLiteral("/art");
    const SourceId id = source->id();

    // An episode in progress leads the page. It carries its show's title and reference as well as
    // its own, which is why the hero can be headed "The Long Road" while "Pilot" stands in the
    // line below.
    ItemSummary episode = titled(id, QStringLiteral("e1"), QStringLiteral("Pilot"), ItemKind::episode);
    episode.showTitle = QStringLiteral("The Long Road");
    episode.showRef = ItemRef{id, ItemKind::show, QStringLiteral("road")};
    episode.subtitle = QStringLiteral("S1:E1");
    episode.durationSeconds = 3600;
    episode.userState.progressSeconds = 900;
    episode.backdrop = ArtworkRef{QStringLiteral("backdrop")};
    episode.overview = QStringLiteral("Two strangers share a car across a cold country.");
    episode.lastPlayedAt = QDateTime::currentDateTimeUtc();
    source->continueWatchingItems = {episode};
    // The lower-case title becomes the item id, so "Alien" gets "alien", the id the poster lookup
    // at the end relies on.
    for (const char* title : {"Heat", "Alien", "Arrival", "Brazil"})
        source->recentlyAddedItems.push_back(titled(id, QString::fromLatin1(title).toLower(), QString::fromLatin1(title)));
    // Added to the same list as the four films. The page has to split that list by kind, which
    // gives the separate rows for films and for shows checked below.
    source->recentlyAddedItems.push_back(titled(id, QStringLiteral("road"), QStringLiteral("The Long Road"), ItemKind::show));
    source->favoriteItems = {titled(id, QStringLiteral("heat"), QStringLiteral("Heat"))};
    Library films;
    films.ref = LibraryRef{id, QStringLiteral("films")};
    films.title = QStringLiteral("Films");
    source->libraryList = {films};
    source->libraryItems[QStringLiteral("films")] = {titled(id, QStringLiteral("heat"), QStringLiteral("Heat")),
                                                     titled(id, QStringLiteral("alien"), QStringLiteral("Alien"))};
    world.start();
    ProviderScope::attach(engine, world.container());

    test::ViewShot shot(engine, screen(QStringLiteral("one"), id.value), QSize(1280, 900));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    const QString library = QStringLiteral("home-library-") + id.value + QStringLiteral("-films");
    // The library row is the lowest one checked, and its items come from a library of their own,
    // so the test waits for it before it looks at the other rows without waiting.
    ASSERT_TRUE(shot.settle([&] { return shot.shown(library) != nullptr; }, 10'000));
    for (const QString& key : {QStringLiteral("home-hero"), QStringLiteral("source-home-hero-play"),
                               QStringLiteral("source-home-hero-more"), QStringLiteral("home-continue-watching"),
                               QStringLiteral("home-continue-") + id.value + QStringLiteral("-e1"),
                               QStringLiteral("home-recent-movies"), QStringLiteral("home-recent-shows"),
                               QStringLiteral("home-favorites"), QStringLiteral("home-search")})
        EXPECT_TRUE(shot.shown(key)) << key.toStdString();
    EXPECT_EQ(shot.shown(QStringLiteral("home-banner")), nullptr);
    // Rows stand in their fixed order, top to bottom.
    QList<qreal> tops;
    // Positions are taken in scene coordinates, since the rows may have different parents and
    // their own y values could not be compared.
    for (const QString& key : {QStringLiteral("home-hero"), QStringLiteral("home-continue-watching"),
                               QStringLiteral("home-recent-movies"), QStringLiteral("home-recent-shows"),
                               QStringLiteral("home-favorites"), library})
        tops << shot.shown(key)->mapToScene(QPointF(0, 0)).y();
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end())) << tops.size();
    const QStringList texts = textsOf(shot.root());
    // The progress text joins the subtitle, the title and the time left: 3600 seconds less 900
    // watched leaves 2700, which is 45 minutes.
    for (const QString& text : {QStringLiteral("The Long Road"), QStringLiteral("All episodes"),
                                QStringLiteral("S1:E1 \u00b7 Pilot \u00b7 45m left"), QStringLiteral("Recently Added Movies"),
                                QStringLiteral("Recently Added TV"), QStringLiteral("Favorites"), QStringLiteral("Films")})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString() << ": " << texts.join(u'|').toStdString();
    // The hero's backdrop and poster, the card's backdrop and the posters come in.
    EXPECT_TRUE(shot.settle([&] { return artworkShown(shot.root()) >= 6; }, 10'000)) << artworkShown(shot.root());
    // A condition that is never true makes settle() run for its whole time, which serves here as a
    // plain wait of 700 ms before the picture is taken.
    shot.settle([] { return false; }, 700);  // artwork fades in
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("home_one_source"))));

    // Enter on a focused poster opens the item.
    auto* model = shot.root()->property("model").value<HomeViewModel*>();
    ASSERT_TRUE(model);
    // The spy has to be in place before the key press, or the signal would be missed.
    QSignalSpy pushes(model, &HomeViewModel::pushRequested);
    QQuickItem* poster = shot.shown(QStringLiteral("source-poster-alien"));
    ASSERT_TRUE(poster);
    // QTest sends the key to the window, which hands it to the item with active focus, so the
    // poster must have the focus first.
    poster->forceActiveFocus();
    QTest::keyClick(shot.window(), Qt::Key_Return);
    // Exactly one push is asked for, so a key press handled twice would fail here. The index below
    // also needs the list not to be empty.
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_TRUE(pushes[0][0].toString().contains(QStringLiteral("/movie/alien"))) << pushes[0][0].toString().toStdString();
}

// Two servers answer and a third fails when asked for its libraries. The page must keep the rows
// of the two, name the failure in a banner and tell apart rows that have the same title on both
// servers.
TEST_F(HomeScreenUi, AllServersWithAFailingServerShowsTheBannerAndServerCaptions) {
    test::FakeSourcesWorld world;
    auto films = world.addSource(QStringLiteral("films"));
    auto den = world.addSource(QStringLiteral("den"));
    auto broken = world.addSource(QStringLiteral("broken"));
    // Both servers get a library with the same id, title and content. Nothing but the server
    // differs, so the row keys need the source id and the captions need the server's name.
    for (const auto& source : {films, den}) {
        Library library;
        library.ref = LibraryRef{source->id(), QStringLiteral("lib")};
        library.title = QStringLiteral("Movies");
        source->libraryList = {library};
        source->libraryItems[QStringLiteral("lib")] = {titled(source->id(), QStringLiteral("x"), QStringLiteral("Heat"))};
    }
    // The two copies of Heat have different item ids, "heat" and "heat2", but the same tmdb id.
    // That shared id is what lets them be shown as one poster, captioned with one server and "+1"
    // for the other.
    ItemSummary heat = titled(films->id(), QStringLiteral("heat"), QStringLiteral("Heat"));
    heat.externalIds.tmdb = QStringLiteral("949");
    ItemSummary heatToo = titled(den->id(), QStringLiteral("heat2"), QStringLiteral("Heat"));
    heatToo.externalIds.tmdb = QStringLiteral("949");
    films->recentlyAddedItems = {heat, titled(films->id(), QStringLiteral("alien"), QStringLiteral("Alien"))};
    den->recentlyAddedItems = {heatToo};
    broken->failAll(QStringLiteral("libraries"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    world.start();
    ProviderScope::attach(engine, world.container());

    test::ViewShot shot(engine, screen(QStringLiteral("all")), QSize(1280, 900));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("all-unavailable-banner")) != nullptr; }, 10'000));
    // The banner and the library rows depend on different servers and may arrive in either order,
    // so each has its own wait before the texts are read.
    ASSERT_TRUE(shot.settle([&] {
        return shot.shown(QStringLiteral("home-library-") + den->id().value + QStringLiteral("-lib")) != nullptr;
    }, 10'000));
    EXPECT_TRUE(shot.shown(QStringLiteral("home-recent-movies")));
    const QStringList texts = textsOf(shot.root());
    // Every fake server is called "Server s1": one Heat, held by one other server.
    for (const QString& text : {QStringLiteral("Tavro Player"), QStringLiteral("Server s1 unavailable, showing other servers"),
                                QStringLiteral("Server s1 +1"), QStringLiteral("Movies \u00b7 Server s1")})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString() << ": " << texts.join(u'|').toStdString();
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("home_all_servers_banner"))));
}

// Runs one table of cases through the title bar, with a new view for each case. The bar depends on
// the scope, on whether the source exists and on whether a side rail stands beside the page.
TEST_F(HomeScreenUi, TheTitleBarFollowsTheScopeAndTheSideRail) {
    test::FakeSourcesWorld world;
    auto own = world.addSource(QStringLiteral("own"));
    // The kind and the name are changed before the world starts, so the container is set up with
    // them. "Living room" is then the title expected for this server.
    own->mutableSource().account.kind = SourceKind::tavro;
    own->mutableSource().server.name = QStringLiteral("Living room");
    own->recentlyAddedItems = {titled(own->id(), QStringLiteral("heat"), QStringLiteral("Heat")),
                               titled(own->id(), QStringLiteral("alien"), QStringLiteral("Alien"))};
    world.start();
    ProviderScope::attach(engine, world.container());

    // An empty title means that no such text is to be seen. textOf() below gives an empty string
    // for an item that is not shown, so an absent title and an empty one compare alike. A null
    // shot means that no picture is kept.
    struct Case {
        const char* name;
        const char* scope;
        QString sourceId;
        bool rail;  // the shell is wide enough for its side rail
        // What the bar shows: the lockup, the bold title's text, the plain
        // title's text (beside the rail), and the search button.
        bool lockup;
        QString boldTitle;
        QString plainTitle;
        bool search;
        const char* shot;
    };
    // The id "gone" belongs to no source in this world, so that case gets the general title
    // "Server" and no search button. In both rail cases the lockup and the search button are
    // absent from the bar.
    const Case cases[] = {
        {"own server", "one", own->id().value, false, false, QStringLiteral("Living room"), QString(), true,
         "home_header_own_server"},
        {"all servers", "all", QString(), false, true, QStringLiteral("Tavro Player"), QString(), true,
         "home_header_all_servers"},
        {"a source that is gone", "one", QStringLiteral("gone"), false, false, QStringLiteral("Server"), QString(), false,
         nullptr},
        {"own server beside the rail", "one", own->id().value, true, false, QString(), QString(), false, nullptr},
        {"all servers beside the rail", "all", QString(), true, false, QString(), QStringLiteral("All servers"), false,
         "home_header_all_servers_rail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString home = QStringLiteral("HomeScreen { anchors.fill: parent; scope: \"%1\"; sourceId: \"%2\" }")
                                 .arg(QString::fromLatin1(c.scope), c.sourceId);
        // The bar looks for the shell above it to know whether the rail shows.
        const QString qml = c.rail ? QStringLiteral("import QtQuick\nItem { objectName: \"app-shell\"\n%1 }").arg(home)
                                   : QStringLiteral("import QtQuick\nItem {\n%1 }").arg(home);
        // The window is wide for the rail cases and narrow for the others, so the size agrees with
        // the shell each case stands for.
        test::ViewShot shot(engine, qml.toUtf8(), c.rail ? QSize(1100, 640) : QSize(520, 820));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        const auto textOf = [&](const char* key) {
            QQuickItem* item = shot.shown(QString::fromLatin1(key));
            return item ? item->property("text").toString() : QString();
        };
        // Joins the four parts in one condition, so the wait ends when the whole bar is right and
        // not when just one part has appeared.
        const auto matches = [&] {
            return (shot.shown(QStringLiteral("home-tavro-lockup")) != nullptr) == c.lockup &&
                   textOf("home-server-title") == c.boldTitle && textOf("browse-title") == c.plainTitle &&
                   (shot.shown(QStringLiteral("home-search")) != nullptr) == c.search;
        };
        // The result is left unused on purpose of the checks that follow: on a timeout they run
        // part by part and show which one is wrong.
        shot.settle(matches, 5'000);
        EXPECT_EQ(shot.shown(QStringLiteral("home-tavro-lockup")) != nullptr, c.lockup);
        EXPECT_EQ(textOf("home-server-title"), c.boldTitle);
        EXPECT_EQ(textOf("browse-title"), c.plainTitle);
        EXPECT_EQ(shot.shown(QStringLiteral("home-search")) != nullptr, c.search);
        if (c.shot) {
            // The bar can be ready before the posters' row, so cases with a picture wait for that
            // row and then a further 300 ms.
            shot.settle([&] { return shot.shown(QStringLiteral("home-recent-movies")) != nullptr; }, 10'000);
            shot.settle([] { return false; }, 300);
            EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot))));
        }
    }
}

// Beside the shell's side rail the hero's backdrop reaches under the rail on
// wide windows, and starts at the page's edge on narrow ones.
TEST_F(HomeScreenUi, TheHerosBackdropReachesUnderTheSideRail) {
    serveArtwork();
    test::FakeSourcesWorld world;
    auto source = world.addSource(QStringLiteral("den"));
    source->artworkBase = server.origin() + QStringLiteral("/art");
    ItemSummary film = titled(source->id(), QStringLiteral("heat"), QStringLiteral("Heat"));
    // The hero needs a backdrop here, since the test measures that item. The film is a quarter
    // watched, 900 of 3600 seconds, and stands in the continue watching list.
    film.backdrop = ArtworkRef{QStringLiteral("backdrop")};
    film.durationSeconds = 3600;
    film.userState.progressSeconds = 900;
    film.lastPlayedAt = QDateTime::currentDateTimeUtc();
    source->continueWatchingItems = {film};
    world.start();
    ProviderScope::attach(engine, world.container());
    // Each pair is a window width and how far the backdrop must stretch to the left of the hero:
    // 88 at 1280 wide, and 0 at 700.
    for (const auto& [width, reach] : {std::pair{1280, 88.0}, std::pair{700, 0.0}}) {
        SCOPED_TRACE(width);
        // The parent item supplies the rail's inset through the inherited scope, so the page can
        // be laid out as if beside a rail without a shell being built.
        const QString qml = QStringLiteral("import QtQuick\nimport Tavro.Foundation\n"
                                           "Item { InheritedScope.values: ({ shellRailInset: 88 })\n"
                                           "HomeScreen { anchors.fill: parent; scope: \"one\"; sourceId: \"%1\" } }")
                                .arg(source->id().value);
        test::ViewShot shot(engine, qml.toUtf8(), QSize(width, 800));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        QQuickItem* backdrop = nullptr;
        // The condition also stores the item it finds, so backdrop is set once the assertion has
        // passed.
        ASSERT_TRUE(shot.settle([&] { return (backdrop = shot.shown(QStringLiteral("source-home-hero-backdrop"))); }, 10'000));
        QQuickItem* hero = shot.shown(QStringLiteral("home-hero"));
        ASSERT_TRUE(hero);
        // The inset reaches the hero at both widths. What differs between the two runs is what the
        // backdrop does with it.
        EXPECT_EQ(hero->property("leadingInset").toReal(), 88.0);
        // The hero's left edge less the backdrop's is the stretch: at 1280 the backdrop starts 88
        // further left, at 700 both start at the same place.
        EXPECT_EQ(hero->mapToScene(QPointF(0, 0)).x() - backdrop->mapToScene(QPointF(0, 0)).x(), reach);
        // The width grows by the same amount as the left edge moves, so the right edges of the two
        // stay in line.
        EXPECT_EQ(backdrop->width(), hero->width() + reach);
    }
}

// Three sources in one world stand for the three states: one that answers late, one that refuses
// and one that has nothing. Each gets a view of its own in the "one" scope, so they do not affect
// each other's page.
TEST_F(HomeScreenUi, LoadingErrorAndEmptyStates) {
    // Declared before the world, which is given its address, so the clock is destroyed after it.
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    auto slow = world.addSource(QStringLiteral("slow"));
    auto broken = world.addSource(QStringLiteral("broken"));
    auto quiet = world.addSource(QStringLiteral("quiet"));
    // The delay is set to 60 seconds in a world built on the fake clock, and the test does not
    // move that clock itself. The skeleton can thus be looked at while the answer is still due.
    slow->delay(QStringLiteral("libraries"), 60s);
    // The kind of error matters: unauthorized is expected to bring the offer to sign in again,
    // where the unreachable server in the test of all servers brings a banner.
    broken->failAll(QStringLiteral("libraries"), std::make_exception_ptr(SourceException(SourceErrorKind::unauthorized)));
    world.start();
    ProviderScope::attach(engine, world.container());

    struct Case {
        std::shared_ptr<test::FakeMediaSource> source;
        const char* shot;
        const char* key;
        QString text;
    };
    for (const Case& c : {Case{slow, "home_loading", "home-skeleton-hero-poster", QString()},
                          Case{broken, "home_error", "source-error-sign-in", QStringLiteral("Sign in again")},
                          Case{quiet, "home_empty", "home-nothing", QStringLiteral("Nothing to show yet.")}}) {
        test::ViewShot shot(engine, screen(QStringLiteral("one"), c.source->id().value), QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QString::fromLatin1(c.key)) != nullptr; })) << c.shot;
        // The loading case has no text of its own, so an empty string skips this check and the key
        // alone decides.
        if (!c.text.isEmpty()) EXPECT_TRUE(textsOf(shot.root()).contains(c.text)) << c.shot;
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot)))) << c.shot;
    }
}

// The skeleton makes its rails' cards once it has a width, not before: the
// cards made at width 0 and let go of as the page laid out stayed behind in
// the application, out of every window, their shimmer sweeping for ever, and
// the window kept drawing frames in which nothing changed.
TEST_F(HomeScreenUi, TheSkeletonMakesNoCardsBeforeItHasAWidth) {
    // The skeleton starts at width 0 inside a root item of its own, so the test can set its width
    // later by hand. Its height is fixed from the start, which leaves the width as the one thing
    // that changes.
    test::ViewShot shot(engine, "import QtQuick\nimport Tavro.Browse\nItem { HomeLoadingSkeleton { width: 0; height: 760 } }",
                        QSize(1100, 760));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_EQ(shot.root()->childItems().size(), 1);
    QQuickItem* skeleton = shot.root()->childItems().front();
    // Counts the direct children of each skeleton rail that are columns, one for each card. Other
    // children, such as a repeater, add nothing. The class is asked for by name, which needs no
    // private Qt header.
    const auto cards = [&] {
        int made = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("home-skeleton-rail"))
                for (QQuickItem* card : item->childItems()) made += card->inherits("QQuickColumn") ? 1 : 0;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(shot.root());
        return made;
    };
    EXPECT_EQ(cards(), 0);
    // The count is taken straight after this call with no wait between, so the cards have to be
    // made as part of the width change itself.
    skeleton->setWidth(1100);
    // A card more than fits on each rail: 5 landscape ones, 8 posters twice.
    EXPECT_EQ(cards(), 5 + 2 * 8);
}

// A show on the hero: Play asks the server for the show's next episode and
// opens that episode's player, whether the server sends the next episode as
// one object or as a list of it.
TEST_F(HomeScreenUi, PlayOnAPlexShowPlaysItsNextEpisode) {
    using J = nlohmann::ordered_json;
    test::FakePlexAccountService service;
    test::FakePlexServer plex{QStringLiteral("m1")};
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(plex.start());
    // The fake server accepts this token, and the same "srv" is stored further down as the server
    // token. The two must agree for the requests to be let through.
    plex.tokens = {QStringLiteral("srv")};
    plex.sections = {J{{"key", "2"}, {"type", "show"}, {"title", "TV"}}};
    // Four of the show's eight episodes are watched, which fits the fifth being the next one.
    const J show{{"type", "show"}, {"ratingKey", "s1"}, {"title", "Harbour Lights"}, {"year", 2008}, {"leafCount", 8},
                 {"viewedLeafCount", 4}, {"summary", "A lighthouse keeper's family through eight winters."},
                 {"addedAt", 1700000000}};
    plex.sectionItems[QStringLiteral("2")] = {show};
    plex.recentlyAdded = {show};
    plex.metadata[QStringLiteral("s1")] = show;
    // The episode names its show through grandparentRatingKey "s1". Its media has id 50 and the
    // part inside it id 51; the part's id is the one expected as fileId in the player's location.
    const J episode{{"type", "episode"}, {"ratingKey", "e5"}, {"title", "The Fifth Winter"}, {"grandparentTitle", "Harbour Lights"},
                    {"grandparentRatingKey", "s1"}, {"parentIndex", 1}, {"index", 5}, {"duration", 1800000},
                    {"Media", J::array({J{{"id", 50}, {"container", "mkv"}, {"videoResolution", "1080"}, {"height", 1080},
                                          {"Part", J::array({J{{"id", 51}, {"key", "/library/parts/51/file.mkv"}}})}}})}};
    plex.metadata[QStringLiteral("e5")] = episode;
    // The next episode is filed under the show's key, since it is the show that Play asks about.
    plex.onDeck[QStringLiteral("s1")] = episode;

    test::FakeSourcesWorld world;
    // The account service is pointed at the local fake, while the Plex kit is the one made by
    // makePlexKit(). The identity is loaded from the world's own secure storage.
    world.start({plexKitProvider.overrideWithValue(makePlexKit()),
                 plexIdentityProvider.overrideWithValue(loadPlexIdentity(NativeAuthStorage(world.secureStorage()))),
                 plexAccountServiceProvider.overrideWithValue(service.url(QStringLiteral("/")))});
    // The ids tie the parts together: "px1" for the account, "owner" for the profile and "m1" for
    // the server come back in the profile, the server, the tokens and the SourceId. If one
    // differed, the page would ask for a source that does not exist.
    ProviderAccount account{QStringLiteral("px1"), SourceKind::plex, QStringLiteral("ann"), QStringLiteral("source/px1"),
                            QStringLiteral("owner"), false};
    SourceServer server{QStringLiteral("m1"), QStringLiteral("px1"), QStringLiteral("owner"), QStringLiteral("Den")};
    server.connections = {ServerConnection{QUrl(plex.origin()), true, false}};
    const SourceAccountRecord record(account, 5, {SourceProfile{QStringLiteral("owner"), QStringLiteral("px1"), QStringLiteral("Ann"), true, false}},
                                     {server});
    auto secrets = world.container().read(sourceSecretsProvider);
    // The tokens are written before the record is put, so a source made in answer to the record
    // can already find them.
    test::runTask(secrets->writeAccountToken(account, QStringLiteral("acct")));
    test::runTask(secrets->writeServerToken(account, QStringLiteral("owner"), QStringLiteral("m1"), QStringLiteral("srv")));
    test::runTask(world.container().notifier(sourceRecordsProvider)->putAccount(record));
    const SourceId id = SourceId::of(QStringLiteral("px1"), QStringLiteral("owner"), QStringLiteral("m1"));
    auto router = world.container().read(appRouterProvider);
    router->mount();
    ProviderScope::attach(engine, world.container());

    for (const bool asList : {false, true}) {
        plex.onDeckAsList = asList;
        // Goes back to the start before each pass. Otherwise the second pass would begin at the
        // player location left by the first, and the wait for "/player/" would end before the
        // click had done anything.
        router->go(QStringLiteral("/"));
        test::ViewShot shot(engine, screen(QStringLiteral("one"), id.value), QSize(1280, 800));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-home-hero-play")) != nullptr; }, 10'000));
        EXPECT_TRUE(textsOf(shot.root()).contains(QStringLiteral("Harbour Lights"))) << textsOf(shot.root()).join(u'|').toStdString();
        if (!asList) EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("home_plex_show_hero"))));

        QQuickItem* play = shot.shown(QStringLiteral("source-home-hero-play"));
        // The button's centre is turned into scene coordinates, because the click is sent to the
        // window and not to the item.
        const QPointF centre = play->mapToScene(QPointF(play->width() / 2, play->height() / 2));
        QTest::mouseClick(shot.window(), Qt::LeftButton, {}, centre.toPoint());
        ASSERT_TRUE(shot.settle([&] { return router->location().contains(QStringLiteral("/player/")); }, 10'000))
            << asList << ": " << router->location().toStdString();
        // The location names episode e5 and not show s1, so Play has replaced the show by its next
        // episode and picked a file for it.
        EXPECT_TRUE(router->location().startsWith(sourceHomeLocation(id) + QStringLiteral("/player/e5?kind=episode&fileId=51")))
            << router->location().toStdString();
        // The newest request for the show is looked at. It must ask for the next episode along
        // with the show's own data.
        const auto asked = plex.http().requests("/library/metadata/s1");
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_TRUE(asked.back().query.contains("includeOnDeck=1")) << asked.back().query.toStdString();
    }
}

// A file source scanned for the first time has nothing to show yet: its home
// page says from the first frame that the scan is under way, and "Nothing to
// show yet." only once the scan has found nothing.
TEST_F(HomeScreenUi, AScanUnderWayShowsInsteadOfNothingToShow) {
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    auto fresh = world.addSource(QStringLiteral("fresh"));
    // The scan provider is replaced by one whose state the test sets by hand, so each stage of a
    // scan can be held for as long as the checks need.
    world.start({filesScanProvider.overrideWith(test::settableFilesScan)});
    ProviderScope::attach(engine, world.container());
    // Running before the page is made, as a folder just added is.
    auto held = world.container().listen(filesScanProvider(fresh->id()), [](const auto&, const ScanState&) {});
    // The cast holds because the override above makes this provider's notifier a
    // SettableFilesScan; without that override it would be wrong.
    auto scan = std::static_pointer_cast<test::SettableFilesScan>(
        world.container().notifier(filesScanProvider(fresh->id())));
    // First stage: folders are being read and no file total is known, so the banner can give just
    // the number of folders.
    ScanState walking;
    walking.running = walking.walking = true;
    walking.foldersRead = 1;
    scan->set(walking);

    test::ViewShot shot(engine, screen(QStringLiteral("one"), fresh->id().value), QSize(1100, 760));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("files-scan-banner")) != nullptr; }));
    EXPECT_TRUE(textsOf(shot.root()).contains(QStringLiteral("Reading folders: 1")));
    // The source is as empty now as at the end of the test. The running scan is the one thing that
    // keeps this message away.
    EXPECT_EQ(shot.shown(QStringLiteral("home-nothing")), nullptr);

    // Second stage: still running but no longer walking, with both file counts known. The banner
    // changes to "200 of 8,000", the total written with a thousands separator.
    ScanState settling;
    settling.running = true;
    settling.filesDone = 200;
    settling.filesTotal = 8000;
    scan->set(settling);
    // Waits for the new text and not for the banner, which has been on screen since the first
    // stage and would end the wait at once.
    ASSERT_TRUE(shot.settle([&] { return textsOf(shot.root()).contains(QStringLiteral("Scanning 200 of 8,000")); }));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("home_scanning"))));

    // A default state is not running, which ends the scan without a single item having been added
    // to the source.
    scan->set(ScanState{});
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("home-nothing")) != nullptr; }));
    EXPECT_EQ(shot.shown(QStringLiteral("files-scan-banner")), nullptr);
    EXPECT_TRUE(textsOf(shot.root()).contains(QStringLiteral("Nothing to show yet.")));
}

}  // namespace
}  // namespace tavro
