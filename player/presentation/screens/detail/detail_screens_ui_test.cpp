// The film and show pages drawn over a scanned local folder of ffmpeg-made
// files (a film in two versions, one with 5.1 and stereo audio and
// subtitles; a show of two episodes), the media-info sheet of the film with
// what ffprobe read, and the loading and error states over a scripted
// source. The pictures are kept under <build>/screenshots/detail_*.png.
#include "player/core/detail/media_info_format.h"
#include "player/core/router/screen_registry.h"
#include "player/core/sources/factories/source_factories.h"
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
#include "tests/support/run_task.h"
#include "tests/support/scanned_folder_source.h"
#include "tests/support/screen_texts.h"
#include "tests/support/view_screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <functional>

namespace tavro {
namespace {

using test::runTask;

// Walks the item tree depth first, a parent before its children, and stops at a hidden item, so
// nothing below it is listed. Opacity, clipping and scroll position play no part: a text scrolled
// out of the window still counts. Repeats and empty strings stay in the list.
QStringList visibleTexts(QQuickItem* root) {
    QStringList texts;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        // Reading a property an item lacks gives an invalid QVariant, which is how plain
        // containers drop out. A control with its own text and a label child can add the same
        // string twice.
        if (item->property("text").isValid()) texts << item->property("text").toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return texts;
}

// Sheets and menus hang in the window's overlay, beside the screen's root and not under it, so the
// walk starts from the window's content item to reach both.
QStringList overlayTexts(QQuickWindow* window) {
    return visibleTexts(window->contentItem());
}

class DetailScreensUi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The native core is one instance for the process. The guard keeps init from running again
        // when another suite in the same run has already done it.
        if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    }
    void SetUp() override {
        // The check sits in the fixture, so it also covers the two tests over a scripted source,
        // which make no media themselves.
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        ArtworkImage::setCacheOverride(&images);
    }
    // The override is a static pointer to a member of this fixture. TearDown runs before the
    // members are destroyed, so clearing it here leaves no pointer to a dead cache. It also runs
    // after a SetUp that skipped, when nothing had been set; writing null then does no harm.
    void TearDown() override { ArtworkImage::setCacheOverride(nullptr); }

    // Builds a two-line QML document; "MovieDetailScreen", "acc" and "missing" give
    // MovieDetailScreen { sourceId: "acc"; itemId: "missing" } under the import. The three values
    // are filled in one pass, so a "%1" inside an id stays as it is. Ids are put between quotes
    // unescaped and so must hold no double quote or backslash.
    static QByteArray screen(const char* type, const QString& sourceId, const QString& itemId) {
        return QStringLiteral("import QtQuick\n%1 { sourceId: \"%2\"; itemId: \"%3\" }")
            .arg(QLatin1String(type), sourceId, itemId)
            .toUtf8();
    }

    // The order of these members matters. The cache is built from the directory's path, so the
    // directory stands above it; on destruction the cache goes first, then its directory, then the
    // engine.
    QQmlEngine engine;
    QTemporaryDir cacheDir;
    ImageCache images{ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path()};
};

TEST_F(DetailScreensUi, AScannedFilmAndShowOpenOnTheirPages) {
    // The film in two versions: 5.1 and stereo audio with subtitles, and a
    // plain lighter copy; a show of two episodes.
    QTemporaryDir store, media;
    // ffmpeg reads this file as its fourth input, so it has to exist, and be closed so that its
    // buffer is written out, before the film is made.
    QFile subs(media.path() + QStringLiteral("/subs.srt"));
    ASSERT_TRUE(subs.open(QIODevice::WriteOnly));
    subs.write("1\n00:00:00,500 --> 00:00:01,500\nHello\n");
    subs.close();
    // Inputs are numbered from 0 in the order of their -i: the test picture, 5.1 silence, stereo
    // silence, the subtitles. The four -map options take one stream from each, so the file has
    // exactly four, which the ffprobe check counts on. The languages are set by output stream:
    // s:a:0 is the 5.1 track. anullsrc has no end of its own, so without -t 2 the encoding would
    // not finish.
    const QString full = test::MediaFixtures::make(
        QStringLiteral("detail_full.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=320x180:rate=25:duration=2"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("anullsrc=channel_layout=5.1:sample_rate=48000"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("anullsrc=channel_layout=stereo:sample_rate=44100"),
         QStringLiteral("-i"), subs.fileName(), QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
         QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:a"), QStringLiteral("-map"), QStringLiteral("3:s"),
         QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
         QStringLiteral("aac"), QStringLiteral("-c:s"), QStringLiteral("srt"), QStringLiteral("-metadata:s:a:0"),
         QStringLiteral("language=eng"), QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=spa"),
         QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng")});
    // One second of small video with no audio or subtitles. It serves as the film's second version
    // and as both episodes, so audio lines in the media-info sheet can come from the full file
    // alone.
    const QString light = test::MediaFixtures::make(
        QStringLiteral("detail_light.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x90:rate=10:duration=1"),
         QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
    // The scan has just these paths to go by: two files in one film folder are to become one film,
    // two numbered files in a season folder one show. The 1080p and 720p are part of the names;
    // the pictures are really 320x180 and 160x90.
    const std::pair<const char*, QString> files[] = {
        {"films/Heat (1995)/Heat (1995) 1080p.mkv", full},
        {"films/Heat (1995)/Heat (1995) 720p.mkv", light},
        {"shows/The Show/Season 1/The Show S01E01.mkv", light},
        {"shows/The Show/Season 1/The Show S01E02.mkv", light},
    };
    for (const auto& [name, from] : files) {
        const QString path = media.path() + u'/' + QString::fromUtf8(name);
        // QFile::copy neither creates folders nor overwrites a file, so the folder is made first,
        // and each target name must be new in the temporary directory.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::copy(from, path)) << name;
    }
    test::FakeRelayTmdb relay;
    ASSERT_TRUE(relay.start());
    // Set before the folder source is made and scanned, so that whatever reads the variable from
    // then on finds the local relay.
    qputenv("TAVRO_RELAY_ORIGIN", relay.origin().toUtf8());
    // Title and year are those of the film's folder name. The fix-match part further down waits
    // for this 1995 to be listed.
    relay.addMovie(1, QStringLiteral("Heat"), 1995, 170);
    relay.addShow(2, QStringLiteral("The Show"), 2008, {{1, 2}}, 45);

    test::ScannedFolderSource folder(store.path());
    folder.index()->putRoot(LibraryRoot{QStringLiteral("r1"), media.path() + QStringLiteral("/films"),
                                        FilesLibraryKind::movies, QStringLiteral("Films")});
    folder.index()->putRoot(LibraryRoot{QStringLiteral("r2"), media.path() + QStringLiteral("/shows"),
                                        FilesLibraryKind::series, QStringLiteral("Shows")});
    // Files, roots and relay are in place by now. The browse calls below follow at once and expect
    // the result of this scan.
    folder.rescan();
    const Source& source = folder.source();
    // Models created by the engine look their container up through this scope, so it must be
    // attached before the first screen is built.
    ProviderScope::attach(engine, folder.container());
    auto filesSource = folder.container().read(mediaSourceProvider(source.id()));
    const auto films = runTask(filesSource->browse(LibraryRef{source.id(), QStringLiteral("r1")}, BrowseQuery{}));
    const auto shows = runTask(filesSource->browse(LibraryRef{source.id(), QStringLiteral("r2")}, BrowseQuery{}));
    // Two versions count as one film and two episodes as one show. Stopping here on another count
    // also keeps items[0] below from reading an empty list.
    ASSERT_EQ(films.items.size(), 1u);
    ASSERT_EQ(shows.items.size(), 1u);

    {
        test::ViewShot shot(engine, screen("MovieDetailScreen", source.id().value, films.items[0].ref.id), QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        // settle returns true once its condition holds and false when the time, here 20 seconds,
        // runs out. shown gives null for an item that is not on the page, so these waits come
        // before anything is read from it. The play button has a wait of its own as it may come
        // later than the content.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("detail-content")) != nullptr; }, 20'000));
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("detail-play")) != nullptr; }, 20'000));
        EXPECT_EQ(shot.shown(QStringLiteral("detail-title"))->property("text").toString(), QStringLiteral("Heat"));
        for (const char* key : {"detail-back", "detail-action-watched", "detail-action-info", "detail-tags"})
            EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_movie"))));

        // The media-info sheet: two versions, the first one's streams as
        // ffprobe read them.
        QObject* model = shot.root()->property("model").value<QObject*>();
        // The sheet is opened by a call to the page's model, by name, so this step does not depend
        // on where the button lies.
        QMetaObject::invokeMethod(model, "openInfo");
        // The heading carries the number of audio streams. Waiting for "AUDIO · 2" therefore waits
        // for the streams of the full version, not just for the sheet to open; the light version
        // has none.
        ASSERT_TRUE(shot.settle([&] { return overlayTexts(shot.window()).contains(QStringLiteral("AUDIO · 2")); }, 20'000))
            << overlayTexts(shot.window()).join(u'|').toStdString();
        const QStringList texts = overlayTexts(shot.window());
        // Looks for a part of a text, since codec, size and rate stand inside longer lines. Within
        // this block the name hides the browse result of the show. It searches the list taken just
        // above, so it sees nothing that appears later.
        const auto shows = [&](const QString& part) {
            return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); });
        };
        // These must match a whole text. English and Spanish are what the sheet makes of the eng
        // and spa tags given to ffmpeg.
        for (const char* expected : {"Media Info", "FILE", "VIDEO", "SUBTITLES", "English", "Spanish", "Text"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << ": " << texts.join(u'|').toStdString();
        // What ffprobe reads from the same file is what the sheet lists.
        QProcess probe;
        // The full file is probed where it was made; the scanned 1080p version is a copy of it, so
        // both have the same streams.
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                                QStringLiteral("-of"), QStringLiteral("json"), full});
        ASSERT_TRUE(probe.waitForFinished(30'000));
        const QJsonArray streams = QJsonDocument::fromJson(probe.readAllStandardOutput()).object()[QStringLiteral("streams")].toArray();
        ASSERT_EQ(streams.size(), 4);
        for (const QJsonValue& value : streams) {
            const QJsonObject stream = value.toObject();
            const QString type = stream[QStringLiteral("codec_type")].toString();
            // Codec names are compared in capitals: the video's mpeg4 is expected as MPEG4, the
            // two audio tracks' aac as AAC.
            EXPECT_TRUE(shows(stream[QStringLiteral("codec_name")].toString().toUpper())) << type.toStdString();
            if (type == u"video") {
                // For the test picture this looks for "320 × 180".
                EXPECT_TRUE(shows(QStringLiteral("%1 × %2").arg(stream[QStringLiteral("width")].toInt()).arg(stream[QStringLiteral("height")].toInt())));
            } else if (type == u"audio") {
                // ffprobe writes sample_rate as a JSON string but width, height and channels as
                // numbers, hence the detour through toString. The expected line starts with "(6
                // ch) · " for the 5.1 track and "(2 ch) · " for the stereo one, followed by the
                // rate as the app's own formatter writes it.
                const QString rate = *formatSampleRate(stream[QStringLiteral("sample_rate")].toString().toInt());
                EXPECT_TRUE(shows(QStringLiteral("(%1 ch) · %2").arg(stream[QStringLiteral("channels")].toInt()).arg(rate)))
                    << rate.toStdString() << ": " << texts.join(u'|').toStdString();
            }
        }
        // Two versions, each with its size.
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QStringLiteral(" MPEG4 · ")); }), 2);
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_media_info"))));

        // A scanned film's match can be fixed: the sheet searches for its
        // title at once and lists what the relay found.
        EXPECT_TRUE(shot.shown(QStringLiteral("detail-action-fix-match")));
        QMetaObject::invokeMethod(model, "fixMatch");
        // The first wait sees the sheet open, the second the relay's answer arrive. contains
        // compares whole strings, so a text such as "Heat (1995)" would not satisfy the second.
        ASSERT_TRUE(shot.settle([&] { return overlayTexts(shot.window()).contains(QStringLiteral("Unmatch")); }, 20'000));
        ASSERT_TRUE(shot.settle([&] { return overlayTexts(shot.window()).contains(QStringLiteral("1995")); }, 20'000))
            << overlayTexts(shot.window()).join(u'|').toStdString();
        for (const char* expected : {"Fix match", "Heat"})
            EXPECT_TRUE(overlayTexts(shot.window()).contains(QString::fromUtf8(expected))) << expected;
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_fix_match"))));
    }
    {
        test::ViewShot shot(engine, screen("ShowDetailScreen", source.id().value, shows.items[0].ref.id), QSize(1100, 900));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("episode-rail")) != nullptr; }, 20'000));
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("detail-play")) != nullptr; }, 20'000));
        EXPECT_EQ(shot.shown(QStringLiteral("detail-title"))->property("text").toString(), QStringLiteral("The Show"));
        EXPECT_TRUE(shot.shown(QStringLiteral("season-chip-1")));
        // The rail can be on the page before its cards are, so the count gets its own wait. It is
        // an EXPECT: the badge and the picture are still checked when it fails.
        EXPECT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("episode-rail"))->property("count").toInt() == 2; }));
        // Nothing has been watched in this fresh index, so the first episode is the one up next.
        EXPECT_EQ(shot.shown(QStringLiteral("detail-badge"))->property("label").toString(), QStringLiteral("Next Up · S1 E1"));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_show"))));
    }
    // The variable belongs to the process and not to the fixture, so tests that run later would
    // still see the address of a relay that is gone.
    qunsetenv("TAVRO_RELAY_ORIGIN");
}

// An open menu draws on a surface of its own that holds every entry whole.
void expectMenuSurfaceHolds(QQuickItem* entry) {
    // An ASSERT in a helper leaves the helper alone; the calling test goes on with the failure
    // recorded. A null entry means the menu item was not on the page.
    ASSERT_TRUE(entry);
    // The menu is a popup and no item, so it is held as a QObject; its background is the item that
    // is really drawn.
    QObject* menu = entry->property("menu").value<QObject*>();
    ASSERT_TRUE(menu);
    QQuickItem* surface = menu->property("background").value<QQuickItem*>();
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->isVisible());
    // Alpha runs from 0 to 255. Above 200 the surface is close to opaque, so the page behind it
    // cannot blur the entries.
    EXPECT_GT(surface->property("color").value<QColor>().alpha(), 200);
    // Entry and surface have different parents, so both are mapped to the scene before they are
    // compared. contains accepts shared edges: an entry exactly as wide as the surface passes.
    const QRectF drawn = surface->mapRectToScene(QRectF(0, 0, surface->width(), surface->height()));
    EXPECT_TRUE(drawn.contains(entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()))));
    QQuickItem* label = entry->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label);
    // Text sets truncated when it had to cut or elide, which a check of the entry's rectangle
    // would not notice.
    EXPECT_FALSE(label->property("truncated").toBool()) << label->property("text").toString().toStdString();
}

// The season header's actions menu on a wide and a narrow page, and a card's
// episode menu: each on its own surface, every entry whole; a choice marks
// the season through the source.
TEST_F(DetailScreensUi, SeasonActionsAndTheEpisodeMenu) {
    test::FakeSourcesWorld world;
    auto source = world.addSource(QStringLiteral("acc"));
    // The page offers what the source can do: watched marks are in the set, so the season menu has
    // its entries, while downloads are left out and their button must be absent.
    source->capabilitySet = {SourceCapability::watchedState, SourceCapability::favorites};
    ItemDetail show;
    show.summary = test::summary(source->id(), QStringLiteral("show"), ItemKind::show);
    show.summary.title = QStringLiteral("Harbour Lights");
    source->details[QStringLiteral("show")] = show;
    source->addSeasons({1, 2}, QStringLiteral("Episode "));
    world.start();
    ProviderScope::attach(engine, world.container());

    struct Case {
        const char* shot;
        QSize size;
    };
    for (const Case& c : {Case{"detail_season_actions", QSize(1100, 900)}, Case{"detail_season_actions_narrow", QSize(420, 860)}}) {
        SCOPED_TRACE(c.shot);
        test::ViewShot shot(engine, screen("ShowDetailScreen", source->id().value, QStringLiteral("show")), c.size);
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("episode-card-1-1")) != nullptr; }, 20'000));
        QQuickItem* button = shot.shown(QStringLiteral("season-actions"));
        ASSERT_TRUE(button);
        EXPECT_TRUE(shot.shown(QStringLiteral("source-season-download")) == nullptr);  // the source downloads nothing
        // The click takes window coordinates, so a point 20 pixels in from the button's top left
        // corner is mapped to the scene first.
        QTest::mouseClick(shot.window(), Qt::LeftButton, {}, button->mapToScene(QPointF(20, 20)).toPoint());
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("season_unwatched")) != nullptr; }));
        // A condition that is never true makes settle run for its full 400 ms, so its result is
        // ignored. Measured earlier, the surface and entries could still be moving or fading in.
        shot.settle([] { return false; }, 400);  // the menu's opening transition
        test::expectTextsShown(shot, {"Episodes", "Mark season watched", "Mark season unwatched"});
        expectMenuSurfaceHolds(shot.shown(QStringLiteral("season_watched")));
        expectMenuSurfaceHolds(shot.shown(QStringLiteral("season_unwatched")));
        // The menu stays inside the window.
        const QRectF entry = shot.shown(QStringLiteral("season_watched"))->mapRectToScene(QRectF(0, 0, 1, 1));
        // The 420 pixel page leaves the menu the least room; a negative value would mean that its
        // entries begin left of the window.
        EXPECT_GE(entry.left(), 0);
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot))));

        // Both passes share one source. Without this the second would find the first one's
        // "setWatched s1=1" still listed and pass even if its click did nothing.
        source->events.clear();
        QQuickItem* watched = shot.shown(QStringLiteral("season_watched"));
        QTest::mouseClick(shot.window(), Qt::LeftButton, {}, watched->mapToScene(QPointF(20, 16)).toPoint());
        // The recorded line names the call, the season's id and the new value, 1 for watched. It
        // is waited for, as the click need not reach the source before mouseClick returns.
        ASSERT_TRUE(shot.settle([&] { return source->events.contains(QStringLiteral("setWatched s1=1")); }))
            << source->events.join(u'|').toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("episode-watched-1-1")) != nullptr; }));
    }

    // A card's menu: its last entry is whole and nothing of the next card
    // shows through.
    test::ViewShot shot(engine, screen("ShowDetailScreen", source->id().value, QStringLiteral("show")), QSize(1100, 900));
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("episode-menu-1-2")) != nullptr; }, 20'000));
    // The second episode's card has one episode before it, which the "this and previous" entry can
    // cover.
    QQuickItem* opener = shot.shown(QStringLiteral("episode-menu-1-2"));
    QTest::mouseClick(shot.window(), Qt::LeftButton, {}, opener->mapToScene(QPointF(10, 10)).toPoint());
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("episode-menu-mark-previous")) != nullptr; }));
    shot.settle([] { return false; }, 400);
    test::expectTextsShown(shot, {"Mark this and previous watched"});
    expectMenuSurfaceHolds(shot.shown(QStringLiteral("episode-menu-mark")));
    // It opens below its own button, wherever the pointer is.
    EXPECT_GT(shot.shown(QStringLiteral("episode-menu-mark"))->mapToScene(QPointF(0, 0)).y(),
              opener->mapToScene(QPointF(0, 0)).y());
    expectMenuSurfaceHolds(shot.shown(QStringLiteral("episode-menu-mark-previous")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_episode_menu"))));
}

// Three outcomes are set up on one source: an id without details fails, a season without children
// is empty, and a delayed reply keeps the page loading.
TEST_F(DetailScreensUi, LoadingErrorAndEmptySeasonStates) {
    test::FakeSourcesWorld world;
    auto source = world.addSource(QStringLiteral("acc"));
    ItemDetail show;
    show.summary = test::summary(source->id(), QStringLiteral("show"), ItemKind::show);
    show.summary.title = QStringLiteral("Empty Show");
    source->details[QStringLiteral("show")] = show;
    ItemSummary season = test::summary(source->id(), QStringLiteral("s1"), ItemKind::season);
    season.index = 1;
    // The show has one season, s1, but no children are entered for s1 itself, so the page loads
    // and finds no episodes.
    source->childrenById[QStringLiteral("show")] = {season};
    world.start();
    ProviderScope::attach(engine, world.container());

    {
        // No details were entered under "missing", so the request for the item fails.
        test::ViewShot shot(engine, screen("MovieDetailScreen", source->id().value, QStringLiteral("missing")), QSize(900, 600));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("detail-error")) != nullptr; }));
        // The error is part of the page, not a popup, so the walk can start at the screen's root.
        const QStringList texts = visibleTexts(shot.root());
        EXPECT_TRUE(texts.contains(QStringLiteral("Failed to load movie"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Try again")));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_error"))));
    }
    {
        test::ViewShot shot(engine, screen("ShowDetailScreen", source->id().value, QStringLiteral("show")), QSize(900, 700));
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("show-episodes-empty")) != nullptr; }));
        EXPECT_TRUE(visibleTexts(shot.root()).contains(QStringLiteral("No episodes found")));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_show_empty_season"))));
    }
    // Five minutes is far longer than the wait below, so the reply cannot arrive while the page is
    // looked at. It is set after the two pages above, which need their answers at once.
    source->delay(QStringLiteral("item"), std::chrono::minutes(5));
    test::ViewShot shot(engine, screen("MovieDetailScreen", source->id().value, QStringLiteral("slow")), QSize(900, 600));
    EXPECT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("detail-loading")) != nullptr; }));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("detail_loading"))));

    // The routes of items lead here.
    bindAppScreens();
    EXPECT_EQ(ScreenRegistry::componentOf(QStringLiteral("source_movie_detail")).fileName(), QStringLiteral("MovieDetailScreen.qml"));
    for (const char* route : {"source_show_detail", "source_season_detail", "source_episode_detail"})
        EXPECT_EQ(ScreenRegistry::componentOf(QLatin1String(route)).fileName(), QStringLiteral("ShowDetailScreen.qml")) << route;
}

}  // namespace
}  // namespace tavro
