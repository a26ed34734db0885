// The library screen drawn: a local folder of ffmpeg-made films, scanned and
// matched through the relay fake, whose posters (PNGs made by ffmpeg, one
// address answering 404) come from the project's HTTP server; then the
// list view, and the empty, error and loading states over a scripted source.
// The pictures are kept under <build>/screenshots/library_*.png.
#include "player/core/router/screen_registry.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/lock/pin_store.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/native_client/native_core.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_relay_tmdb.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/scanned_folder_source.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/view_screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

using test::runTask;

// Every item of the window whose objectName starts with `prefix`.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& prefix) {
    // isVisible() takes the parents into account, so items inside a hidden part are left out too.
    // An empty prefix matches each visible item, which the tests use to gather all texts on
    // screen. The walk is a std::function because a plain lambda cannot call itself by name.
    QList<QQuickItem*> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName().startsWith(prefix) && item->isVisible()) out << item;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return out;
}

// The prefix alone would also match the posters themselves and their badges; the "-title" ending
// leaves the texts. Sorting makes the result independent of the order on screen.
QStringList posterTitles(QQuickItem* root) {
    QStringList titles;
    for (QQuickItem* item : itemsNamed(root, QStringLiteral("source-poster-")))
        if (item->objectName().endsWith(QStringLiteral("-title"))) titles << item->property("text").toString();
    titles.sort();
    return titles;
}

// Counts artwork by its loaded status, whatever its name or visibility. A poster whose address
// answers 404 is in the tree but is not counted.
int postersDrawn(QQuickItem* root) {
    int drawn = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (auto* image = qobject_cast<ArtworkImage*>(item); image && image->status() == ArtworkImage::Status::Ready) ++drawn;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return drawn;
}

// Fixture with its own QML engine and an empty picture cache. GoogleTest makes a new one for each
// test, so no poster loaded by one test can satisfy another.
class LibraryScreenUi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The native core is one per process and may have been started by another suite already.
        if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    }
    void SetUp() override {
        // Tools are looked for before the engine and the cache override are touched.
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        // The override is a bare pointer to a member of this fixture.
        ArtworkImage::setCacheOverride(&posters);
    }
    // Cleared here because TearDown runs before the fixture, and the cache in it, is destroyed.
    void TearDown() override { ArtworkImage::setCacheOverride(nullptr); }

    // Both ids go into quoted QML strings as they are, so they may not hold quotes or backslashes.
    // Passing them to one arg() call fills both places in a single pass.
    static QByteArray screen(const QString& sourceId, const QString& libraryId) {
        return QStringLiteral("import QtQuick\nSourceLibraryScreen { sourceId: \"%1\"; libraryId: \"%2\" }")
            .arg(sourceId, libraryId)
            .toUtf8();
    }

    QQmlEngine engine;
    QTemporaryDir cacheDir;
    // Declared after cacheDir because its path is needed here. Members are destroyed in reverse,
    // so the cache goes before its directory is deleted.
    ImageCache posters{ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path()};
};

// Follows one folder all the way: files on disk, scan, match, posters over HTTP, the grid, two
// rescans, the list view, and then the same source as a home page.
TEST_F(LibraryScreenUi, AScannedLocalFolderShowsItsFilmsWithPosters) {
    // The folder: four films as real (tiny) video files.
    QTemporaryDir store, media;
    // The names differ in form on purpose of coverage: a year in brackets, a year on the folder
    // alone, and dots with a resolution tag. All should come out as plain titles.
    for (const char* name : {"Heat (1995).mkv", "Alien (1979)/Alien.mkv", "Arrival.2016.1080p.mkv", "Brazil (1985).mkv"}) {
        const QString path = media.path() + u'/' + QString::fromUtf8(name);
        // QFile::copy does not make directories, and "Alien (1979)" is one.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // One clip serves for the four files: a second of ffmpeg's test pattern, 64x48 at 10
        // frames per second, which makes 10 frames.
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::make(QStringLiteral("library_clip.mkv"),
                                                          {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                           QStringLiteral("testsrc=size=64x48:rate=10:duration=1"),
                                                           QStringLiteral("-c:v"), QStringLiteral("mpeg4")}),
                                path));
    }
    // The relay knows three of them; posters are PNGs, Brazil's answers 404.
    test::FakeRelayTmdb relay;
    // Started first, as the origin passed on in the next step is that of the running server.
    ASSERT_TRUE(relay.start());
    // Set before the source is built and scanned, so that the lookups of the scan go to the fake.
    // The variable belongs to the whole process and is taken back at the end of the test.
    qputenv("TAVRO_RELAY_ORIGIN", relay.origin().toUtf8());
    relay.addMovie(1, QStringLiteral("Heat"), 1995);
    relay.addMovie(2, QStringLiteral("Alien"), 1979);
    relay.addMovie(3, QStringLiteral("Arrival"), 2016);
    // All four films can be matched, but the pictures below are made for ids 1 to 3. Brazil thus
    // tests a film that has a title and no poster.
    relay.addMovie(4, QStringLiteral("Brazil"), 1985);
    QMap<QString, QByteArray> pngs;
    // The first element names the pair type, which lets the others be written as bare braces.
    for (const auto& [id, colour] : {std::pair{"1", "red"}, {"2", "green"}, {"3", "blue"}}) {
        // A single frame of 200x300, the 2:3 shape of a poster, with a thick coloured border that
        // tells the films apart in the screenshots.
        QFile file(test::MediaFixtures::make(QStringLiteral("poster_%1.png").arg(QString::fromLatin1(id)),
                                             {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                              QStringLiteral("testsrc2=size=200x300,drawbox=t=40:c=%1").arg(QString::fromLatin1(colour)),
                                              QStringLiteral("-frames:v"), QStringLiteral("1")}));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        pngs.insert(QStringLiteral("/p%1.jpg").arg(QString::fromLatin1(id)), file.readAll());
    }
    // The pictures are captured by value: `pngs` is declared after the relay and destroyed before
    // it, while the handler stays with the relay.
    relay.server().onRequest("GET", "/tmdb/image/*", [pngs](const test::RecordedRequest& request) {
        const QString path = QString::fromUtf8(request.path);
        // Compared by the end of the path, so whatever stands between "/tmdb/image/" and "/p1.jpg"
        // makes no difference.
        for (auto it = pngs.cbegin(); it != pngs.cend(); ++it)
            if (path.endsWith(it.key())) {
                test::FakeResponse response = test::FakeResponse::text(it.value());
                // The response is made by the text helper, so its type is set by hand. It names
                // the real format, PNG, though the address ends in .jpg.
                response.headers.set("Content-Type", "image/png");
                return response;
            }
        return test::FakeResponse::text("no such image", 404);
    });

    // The source's own store is a separate directory, so the scanned folder holds nothing but the
    // films.
    test::ScannedFolderSource folder(store.path());
    // "r1" is the library id the screen is opened with, and "Films" the title it is expected to
    // show.
    folder.index()->putRoot(LibraryRoot{QStringLiteral("r1"), media.path(), FilesLibraryKind::movies, QStringLiteral("Films")});
    folder.rescan();
    const Source& source = folder.source();
    // The screens find their data through the engine, so the container is attached before a view
    // is made.
    ProviderScope::attach(engine, folder.container());

    {
        test::ViewShot shot(engine, screen(source.id().value, QStringLiteral("r1")), QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        // Waits for all four titles with a long limit of 20 seconds, because video files and HTTP
        // answers are involved. On failure the titles found so far are printed.
        ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 4; }, 20'000))
            << posterTitles(shot.root()).join(u',').toStdString();
        // Brazil is listed although its poster cannot load: a missing picture must not cost the
        // film its place.
        EXPECT_EQ(posterTitles(shot.root()),
                  (QStringList{QStringLiteral("Alien"), QStringLiteral("Arrival"), QStringLiteral("Brazil"),
                               QStringLiteral("Heat")}));
        // Three, not four: one address answers 404.
        EXPECT_TRUE(shot.settle([&] { return postersDrawn(shot.root()) == 3; }, 20'000)) << postersDrawn(shot.root());
        // A condition that cannot come true makes settle wait out its whole time, here 700 ms.
        shot.settle([] { return false; }, 700);  // the posters fade in
        EXPECT_EQ(shot.shown(QStringLiteral("browse-title"))->property("text").toString(), QStringLiteral("Films"));
        for (const char* key : {"source-sort-direction", "source-view-toggle", "source-library-grid"})
            EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
        const QImage grid = shot.grab(QStringLiteral("library_files_grid"));
        EXPECT_TRUE(test::notBlank(grid));

        // A file added to the folder shows after Rescan.
        QQuickItem* rescan = shot.shown(QStringLiteral("files-rescan"));
        ASSERT_TRUE(rescan);
        EXPECT_EQ(rescan->property("text").toString(), QStringLiteral("Rescan"));
        const QString ran = media.path() + QStringLiteral("/Ran (1985).mkv");
        // The bytes are those of Heat under another name, so the new film must be told apart by
        // its file and not by its content.
        ASSERT_TRUE(QFile::copy(media.path() + QStringLiteral("/Heat (1995).mkv"), ran));
        // Registered before the rescan, which is when the new file is looked up.
        relay.addMovie(5, QStringLiteral("Ran"), 1985);
        // The signal is sent directly, without a mouse click, so the step does not depend on where
        // the button is drawn.
        QMetaObject::invokeMethod(rescan, "clicked");
        ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 5; }, 20'000))
            << posterTitles(shot.root()).join(u',').toStdString();
        // The other direction: a file that is gone must leave the grid after a rescan, back from 5
        // to 4. This also restores the folder for the home page below.
        QFile::remove(ran);
        QMetaObject::invokeMethod(rescan, "clicked");
        ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 4; }, 20'000));

        QMetaObject::invokeMethod(shot.shown(QStringLiteral("source-view-toggle")), "pressed");
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-library-list")) != nullptr; }));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("library_files_list"))));
    }
    {
        // The source's own page (where adding the folder leads) is its home:
        // the newest films, and a row of its films library.
        bindAppScreens();
        // Ties the route to the screen: the QML below names HomeScreen itself and would not notice
        // if the route led elsewhere.
        ASSERT_EQ(ScreenRegistry::componentOf(QStringLiteral("source_root")),
                  QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/HomeScreen.qml")));
        const QByteArray qml =
            QStringLiteral("import QtQuick\nHomeScreen { sourceId: \"%1\" }").arg(source.id().value).toUtf8();
        test::ViewShot shot(engine, qml, QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        // This is the identifier HomeViewModel gives to its row of recent movies. The row exists
        // just when that list has items, so seeing it means the data has arrived.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("home-recent-movies")) != nullptr; }, 20'000));
        EXPECT_TRUE(shot.shown(QStringLiteral("home-hero")));
        QQuickItem* serverTitle = shot.shown(QStringLiteral("home-server-title"));
        ASSERT_TRUE(serverTitle);
        // For a single server the title comes from the source's server name.
        EXPECT_EQ(serverTitle->property("text").toString(), source.server.name);
        EXPECT_TRUE(shot.shown(QStringLiteral("files-rescan")));
        shot.settle([] { return false; }, 700);
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("home_files_source"))));
    }
    // Taken back so that later tests in the process do not look for a relay that has stopped.
    qunsetenv("TAVRO_RELAY_ORIGIN");
}

// A show that is not watched carries the count of its unwatched episodes on
// its poster; a watched one carries none. The files source counts them from
// its own index.
TEST_F(LibraryScreenUi, AShowsPosterCountsItsUnwatchedEpisodes) {
    // Two shows make the contrast: Harbour Lights with three episodes left unwatched, Quiet Street
    // with one that is marked watched.
    QTemporaryDir store, media;
    const QString clip = test::MediaFixtures::make(
        QStringLiteral("library_clip.mkv"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             QStringLiteral("testsrc=size=64x48:rate=10:duration=1"),
                                             QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
    // The show, the season and the episode number are all readable from these paths: three files
    // for the first show and one for the second.
    for (const char* name : {"Harbour Lights/Season 1/Harbour Lights S01E01.mkv", "Harbour Lights/Season 1/Harbour Lights S01E02.mkv",
                             "Harbour Lights/Season 1/Harbour Lights S01E03.mkv", "Quiet Street/Season 1/Quiet Street S01E01.mkv"}) {
        const QString path = media.path() + u'/' + QString::fromUtf8(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::copy(clip, path)) << name;
    }
    test::FakeRelayTmdb relay;
    ASSERT_TRUE(relay.start());
    qputenv("TAVRO_RELAY_ORIGIN", relay.origin().toUtf8());
    // The relay lists the same episodes as the disk, season 1 with 3 here and with 1 below, so the
    // count expected is the same from either side.
    relay.addShow(1, QStringLiteral("Harbour Lights"), 2008, {{1, 3}}, 45);
    relay.addShow(2, QStringLiteral("Quiet Street"), 2010, {{1, 1}}, 30);

    test::ScannedFolderSource folder(store.path());
    folder.index()->putRoot(LibraryRoot{QStringLiteral("r1"), media.path(), FilesLibraryKind::series, QStringLiteral("Shows")});
    folder.rescan();
    const Source& source = folder.source();
    ProviderScope::attach(engine, folder.container());
    auto files = folder.container().read(mediaSourceProvider(source.id()));
    // The scan gives the shows their ids, so the test has to browse to learn them before it can
    // name a poster.
    const auto shows = runTask(files->browse(LibraryRef{source.id(), QStringLiteral("r1")}, BrowseQuery{}));
    ASSERT_EQ(shows.items.size(), 2u);
    QString harbour, quiet;
    // The conditional yields the variable itself, which is then assigned. Any other title goes to
    // `quiet`, so two shows with the same title would leave one variable empty and fail the checks
    // below.
    for (const ItemSummary& show : shows.items) (show.title == u"Harbour Lights" ? harbour : quiet) = show.ref.id;
    ASSERT_FALSE(harbour.isEmpty());
    ASSERT_FALSE(quiet.isEmpty());
    const ItemRef quietRef{source.id(), ItemKind::show, quiet};
    // Marked on the show, not on its episode, and before the screen opens, so the first reading
    // already has it.
    runTask(files->as<WatchedState>()->setWatched(quietRef, true));

    test::ViewShot shot(engine, screen(source.id().value, QStringLiteral("r1")), QSize(1100, 760));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    const QString pill = QStringLiteral("source-poster-%1-unwatched").arg(harbour);
    ASSERT_TRUE(shot.settle([&] { return shot.shown(pill) != nullptr; }, 20'000))
        << posterTitles(shot.root()).join(u',').toStdString();
    // Both posters have to be there before a missing badge can mean anything: without this wait
    // the last check could pass because Quiet Street was not drawn yet.
    ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 2; }, 20'000));
    const QList<QQuickItem*> count = shot.shown(pill)->childItems();
    // The badge is expected to hold one child, the text with the number; the next check reads it
    // by position.
    ASSERT_EQ(count.size(), 1);
    // Three episodes on disk and none watched gives "3".
    EXPECT_EQ(count[0]->property("text").toString(), QStringLiteral("3"));
    EXPECT_FALSE(shot.shown(QStringLiteral("source-poster-%1-unwatched").arg(quiet)));
    shot.settle([] { return false; }, 700);
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("library_unwatched_counts"))));
    qunsetenv("TAVRO_RELAY_ORIGIN");
}

// Four libraries of one scripted source, each leading to another state of the same screen.
TEST_F(LibraryScreenUi, EmptyErrorAndLoadingStates) {
    test::FakeSourcesWorld world;
    auto source = world.addSource(QStringLiteral("acc"));
    Library shows;
    shows.ref = LibraryRef{source->id(), QStringLiteral("shows")};
    shows.title = QStringLiteral("Series");
    shows.kind = LibraryKind::shows;
    // Each library starts as a copy of an earlier one, so the fields not set again carry over:
    // `slow` keeps the kind of `films`, and `later` that of `shows`.
    Library films = shows;
    films.ref.id = QStringLiteral("films");
    films.title = QStringLiteral("Films");
    films.kind = LibraryKind::movies;
    Library slow = films;
    slow.ref.id = QStringLiteral("slow");
    Library later = shows;
    later.ref.id = QStringLiteral("later");
    source->libraryList = {shows, films, slow, later};
    // The answer depends on the library id: two throw, each with its own kind of error, and the
    // rest return an empty page.
    source->browseHook = [](const test::BrowseCall& call) -> Page<ItemSummary> {
        if (call.library == u"films") throw SourceException(SourceErrorKind::unauthorized);
        if (call.library == u"slow") throw SourceException(SourceErrorKind::unreachable);
        return {};
    };
    world.start();
    ProviderScope::attach(engine, world.container());

    struct Case {
        const char* library;
        const char* shot;
        QStringList visible;
        QString text;
    };
    // The kind of error decides the button: unauthorized offers signing in, unreachable offers
    // another try. The empty text follows the kind of the library, here shows.
    const Case cases[] = {
        {"shows", "library_empty", {QStringLiteral("browse-empty")}, QStringLiteral("No TV shows yet")},
        {"films", "library_error_sign_in", {QStringLiteral("source-error"), QStringLiteral("source-error-sign-in")},
         QStringLiteral("Sign in again")},
        {"slow", "library_error_retry", {QStringLiteral("source-error"), QStringLiteral("source-error-retry")},
         QStringLiteral("Try again")},
    };
    for (const Case& c : cases) {
        test::ViewShot shot(engine, screen(source->id().value, QString::fromLatin1(c.library)), QSize(900, 600));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        for (const QString& key : c.visible)
            EXPECT_TRUE(shot.settle([&] { return shot.shown(key) != nullptr; })) << c.library << ": " << key.toStdString();
        const QImage image = shot.grab(QString::fromLatin1(c.shot));
        EXPECT_TRUE(test::notBlank(image)) << c.shot;
        QStringList texts;
        // The empty prefix takes in each visible item; those without a `text` property give an
        // invalid value and are left out.
        for (QQuickItem* item : itemsNamed(shot.root(), QString()))
            if (item->property("text").isValid()) texts << item->property("text").toString();
        EXPECT_TRUE(texts.contains(c.text)) << c.shot << ": " << texts.join(u'|').toStdString();
        // Not a file source: nothing to rescan.
        EXPECT_EQ(shot.shown(QStringLiteral("files-rescan")), nullptr) << c.shot;
    }

    // Loading: a library never read before, whose source has not answered yet.
    source->browseHook = nullptr;
    // Far longer than the test waits, so the screen is still loading when it is looked at and the
    // answer does not arrive.
    source->delay(QStringLiteral("browse"), std::chrono::minutes(5));
    test::ViewShot shot(engine, screen(source->id().value, QStringLiteral("later")), QSize(900, 600));
    EXPECT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-library-loading")) != nullptr; }));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("library_loading"))));
}

// Covers a search with results, a filter that leaves none, and a source that cannot search.
TEST_F(LibraryScreenUi, SearchResultsKindsAndASourceWithoutSearch) {
    test::FakeSourcesWorld world;
    auto source = world.addSource(QStringLiteral("acc"));
    auto bare = world.addSource(QStringLiteral("bare"));
    // Takes the Searchable facet away from this source, which is what the screen has to notice.
    bare->withhold<Searchable>();
    for (const char* title : {"Heat", "Heathers", "Heat Wave"}) {
        // The id is the title in lower case without spaces: "Heat Wave" becomes "heatwave".
        ItemSummary item = test::summary(source->id(), QString::fromLatin1(title).toLower().remove(u' '));
        item.title = QString::fromLatin1(title);
        item.year = 1995;
        source->searchItems.push_back(item);
    }
    world.start();
    ProviderScope::attach(engine, world.container());

    {
        // The query has spaces around it on purpose.
        const QByteArray qml = QStringLiteral("import QtQuick\nSourceSearchScreen { sourceId: \"%1\"; q: \"  heat \" }")
                                   .arg(source->id().value)
                                   .toUtf8();
        test::ViewShot shot(engine, qml, QSize(900, 600));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 3; }));
        // Compares the whole list of queries: the source was asked exactly once, and with the
        // spaces trimmed off.
        EXPECT_EQ(source->searchQueries, (std::vector<QString>{QStringLiteral("heat")}));
        for (const char* key : {"source-search-field", "source-search-kind-all", "source-search-kind-episodes",
                                "source-search-results"})
            EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("search_results"))));

        // The signal carries the new state of the chip, so the argument has to be passed along by
        // hand.
        QMetaObject::invokeMethod(shot.shown(QStringLiteral("source-search-kind-episodes")), "selectedToggled",
                                  Q_ARG(bool, true));
        // None of the three results is an episode, so this filter leaves nothing.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-search-nothing")) != nullptr; }));
        EXPECT_EQ(shot.shown(QStringLiteral("source-search-nothing"))->property("text").toString(),
                  QStringLiteral("Nothing found."));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("search_nothing_found"))));
    }
    const QByteArray qml =
        QStringLiteral("import QtQuick\nSourceSearchScreen { sourceId: \"%1\" }").arg(bare->id().value).toUtf8();
    test::ViewShot shot(engine, qml, QSize(900, 600));
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-search-unsupported")) != nullptr; }));
    // Without search there is no field to type in, just the message.
    EXPECT_EQ(shot.shown(QStringLiteral("source-search-field")), nullptr);
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("search_unsupported"))));
}

TEST_F(LibraryScreenUi, ContinueWatchingWithItsMenuEmptyAndFailed) {
    test::FakeSourcesWorld world;
    auto source = world.addSource(QStringLiteral("acc"));
    auto quiet = world.addSource(QStringLiteral("quiet"));
    auto broken = world.addSource(QStringLiteral("broken"));
    // Both episodes point to this one show, which matters for the removal below.
    const ItemRef show{source->id(), ItemKind::show, QStringLiteral("sh")};
    for (const auto& [id, title] : {std::pair{"e1", "Pilot"}, {"e2", "The Return"}}) {
        ItemSummary episode = test::summary(source->id(), QString::fromLatin1(id), ItemKind::episode);
        episode.title = QString::fromLatin1(title);
        episode.showRef = show;
        episode.showTitle = QStringLiteral("The Show");
        // mid(1) drops the "e" of the id, so "e1" gives "S1:E1" and "e2" gives "S1:E2".
        episode.subtitle = QStringLiteral("S1:E") + QString::fromLatin1(id).mid(1);
        source->continueWatchingItems.push_back(episode);
    }
    ItemSummary movie = test::summary(source->id(), QStringLiteral("heat"));
    movie.title = QStringLiteral("Heat");
    source->continueWatchingItems.push_back(movie);
    // All calls for this list fail, so asking again does not turn the error into a result.
    broken->failAll(QStringLiteral("continueWatching"),
                    std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    world.start();
    ProviderScope::attach(engine, world.container());

    const auto screenFor = [](const SourceId& id) {
        return QStringLiteral("import QtQuick\nContinueWatchingScreen { sourceId: \"%1\" }").arg(id.value).toUtf8();
    };
    {
        test::ViewShot shot(engine, screenFor(source->id()), QSize(900, 600));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        // Two episodes and one film.
        ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 3; }));
        EXPECT_EQ(shot.shown(QStringLiteral("browse-title"))->property("text").toString(),
                  QStringLiteral("Continue Watching"));
        // The menu of an episode: play, its show, removal.
        QQuickItem* card = shot.shown(QStringLiteral("source-poster-e1"));
        ASSERT_TRUE(card);
        QMetaObject::invokeMethod(card, "menuRequested");
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("media-menu-removeFromContinueWatching")); }));
        for (const char* key : {"media-menu-play", "media-menu-goToShow"})
            EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
        // An episode offers its show; the entry for film details must not appear with it.
        EXPECT_EQ(shot.shown(QStringLiteral("media-menu-movieDetails")), nullptr);
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("continue_watching_menu"))));
        QMetaObject::invokeMethod(shot.shown(QStringLiteral("media-menu-removeFromContinueWatching")), "triggered");
        // One episode is removed, yet both go: the removal applies to the show they share, so of 3
        // cards 1 is left.
        ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()) == QStringList{QStringLiteral("Heat")}; }));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("continue_watching_grid"))));
    }
    struct Case {
        std::shared_ptr<test::FakeMediaSource> source;
        const char* shot;
        const char* key;
        QString text;
    };
    // The two look alike from afar, a page without cards, but one source answered with nothing and
    // the other failed, and the texts must tell them apart.
    for (const Case& c : {Case{quiet, "continue_watching_empty", "browse-empty", QStringLiteral("Nothing in progress.")},
                          Case{broken, "continue_watching_error", "source-error",
                               QStringLiteral("Failed to load continue watching")}}) {
        test::ViewShot shot(engine, screenFor(c.source->id()), QSize(900, 600));
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QString::fromLatin1(c.key)) != nullptr; })) << c.shot;
        QStringList texts;
        for (QQuickItem* item : itemsNamed(shot.root(), QString()))
            if (item->property("text").isValid()) texts << item->property("text").toString();
        EXPECT_TRUE(texts.contains(c.text)) << c.shot << ": " << texts.join(u'|').toStdString();
        // Nothing started says only that: the library itself may be full.
        EXPECT_FALSE(texts.contains(QStringLiteral("Add content to your library to see it here"))) << c.shot;
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot))));
    }
}

// Opens the sheet for a new filter and saves it untouched.
TEST_F(LibraryScreenUi, FilterEditorNewAndANameError) {
    test::ShellFixture fixture;
    ASSERT_TRUE(fixture.ready());
    ProviderScope::attach(engine, fixture.container());
    // FilterEditorSheet is opened by a call and not by being on the page, so a small host is
    // needed: a button that opens it and passes itself along.
    const QByteArray qml = R"(
import QtQuick
import QtQuick.Controls
Rectangle {
    color: "#202020"
    property var editor: FilterEditorSheet { id: editor }
    Button { id: opener; objectName: "opener"; text: "New filter"; onClicked: editor.openNew(opener) }
}
)";
    test::ViewShot shot(engine, qml, QSize(900, 760));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("opener")), "clicked");
    // The save button is taken as the sign that the sheet is open.
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("filter-editor-save")) != nullptr; }));
    QQuickItem* sheet = shot.window()->contentItem()->findChild<QQuickItem*>(QStringLiteral("filter-editor-surface"));
    for (const char* key : {"filter-editor-name", "filter-editor-kind", "filter-editor-category", "filter-editor-watch",
                            "filter-editor-sort"})
        EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
    shot.settle([] { return false; }, 500);  // the sheet slides in
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("filter_editor_new"))));

    // The name was left empty, so saving must be refused with a message at the field.
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("filter-editor-save")), "clicked");
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("filter-editor-name-error")) != nullptr; }));
    EXPECT_EQ(shot.shown(QStringLiteral("filter-editor-name-error"))->property("text").toString(),
              QStringLiteral("Name is required"));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("filter_editor_name_error"))));
    (void)sheet;
}

// One server answers and one does not: the page must show the items it has and the banner
// together.
TEST_F(LibraryScreenUi, AllServersRecentlyAddedWithTheBanner) {
    // Declared before the world, which is given its address and so must be destroyed first.
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    auto films = world.addSource(QStringLiteral("films"));
    auto broken = world.addSource(QStringLiteral("broken"));
    for (const char* title : {"Heat", "Alien", "Arrival"}) {
        ItemSummary item = test::summary(films->id(), QString::fromLatin1(title).toLower());
        item.title = QString::fromLatin1(title);
        films->recentlyAddedItems.push_back(item);
    }
    ItemSummary episode = test::summary(films->id(), QStringLiteral("ep"), ItemKind::episode);
    episode.title = QStringLiteral("Pilot");
    films->recentlyAddedItems.push_back(episode);
    // Makes one server unreachable for this list, which is what brings up the banner.
    broken->failAll(QStringLiteral("recentlyAdded"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    world.start();
    ProviderScope::attach(engine, world.container());

    test::ViewShot shot(engine, "import QtQuick\nAllServersListingScreen { listing: \"recentlyAdded\" }", QSize(900, 600));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    // Three films and one episode, all from the server that answered.
    ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 4; }));
    for (const char* key : {"all-unavailable-banner", "all-unavailable-retry", "all-listing-kind-all",
                            "all-listing-kind-movies", "all-listing-grid"})
        EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("all_servers_recently_added"))));
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("all-listing-kind-movies")), "selectedToggled", Q_ARG(bool, true));
    // The filter drops the episode, from 4 to 3. The banner is still up at this point and is
    // dismissed next.
    ASSERT_TRUE(shot.settle([&] { return posterTitles(shot.root()).size() == 3; }));
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("all-unavailable-dismiss")), "clicked");
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("all-unavailable-banner")) == nullptr; }));
}

TEST_F(LibraryScreenUi, UnlockWithThePadAndWhenBlocked) {
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    world.addSource(QStringLiteral("acc"));
    world.start();
    // Set before the screen is made, so that the screen finds a PIN to ask for.
    runTask(world.container().read(pinStoreProvider)->setPin(QStringLiteral("1234")));
    ProviderScope::attach(engine, world.container());

    test::ViewShot shot(engine, "import QtQuick\nUnlockScreen { next: \"/s/acc:owner:s1\" }", QSize(900, 760));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    // No device authentication here: the pad shows at once, "1" focused.
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("pin-pad")) != nullptr; }));
    for (const char* key : {"pin-pad-dots", "pin-pad-0", "pin-pad-back", "pin-pad-ok", "unlock-forgot-pin", "unlock-cancel"})
        EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
    // With the pad already open there is nothing to switch to, so the button for it is absent.
    EXPECT_EQ(shot.shown(QStringLiteral("unlock-use-pin")), nullptr);
    // Key presses go to the item that has the focus, so the typing below has to wait for it.
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("pin-pad-1"))->hasActiveFocus(); }));
    for (const char* digit : {"4", "2"}) QTest::keyClick(shot.window(), digit[0]);
    // Two digits typed, two dots shown: the entry is never echoed as numbers.
    EXPECT_EQ(shot.shown(QStringLiteral("pin-pad-dots"))->property("text").toString(), QStringLiteral("\u2022 \u2022"));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("unlock_pad"))));

    const auto press = [&](const char* key) {
        QMetaObject::invokeMethod(shot.shown(QStringLiteral("pin-pad-") + QString::fromLatin1(key)), "clicked");
    };
    // Two steps back for the two digits typed above; otherwise the first attempt would start with
    // them.
    press("back");
    press("back");
    // Five wrong entries of four digits each, ended with OK. Each is checked before the next
    // begins, so that no key press is lost.
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const char* digit : {"9", "9", "9", "9"}) press(digit);
        press("ok");
        // The keys are dimmed while an entry is checked.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("pin-pad-ok"))->opacity() == 1.0; }));
    }
    // The world runs on the fake clock, which nothing here moves, so the message still gives the
    // full 30 seconds.
    EXPECT_EQ(shot.shown(QStringLiteral("pin-pad-error"))->property("text").toString(),
              QStringLiteral("Too many tries. Wait 30 seconds."));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("unlock_blocked"))));
}

}  // namespace
}  // namespace tavro
