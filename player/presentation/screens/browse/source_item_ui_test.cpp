// The generic item page over a scripted source: which buttons an item gets
// (a table of kinds, watch states and match editing), the summary line, the
// children of a folder, a watched write that fails, the re-read after a fixed
// match, and the page drawn in its states with the fix-match sheet opened
// from it. The pictures are kept under <build>/screenshots/item_*.png.
#include "player/presentation/screens/browse/source_item_view_model.h"

#include "player/domain/source_exception.h"
#include "player/presentation/screens/detail/fix_match_model.h"

#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/screen_texts.h"
#include "tests/support/view_screenshot.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// The least an item page can load: a reference and a title, with no versions. Tests add only the
// fields their case depends on.
ItemDetail detailOf(const SourceId& source, ItemKind kind, const QString& id, const QString& title) {
    ItemDetail d;
    d.summary = test::summary(source, id, kind);
    d.summary.title = title;
    return d;
}

// Gives each test its own engine, image cache and scripted source. Tests fill the source first and
// call world.start() afterwards. The order of the members matters, as later ones are built from
// earlier ones and destroyed before them.
class SourceItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        // Artwork goes through the cache in the temporary directory, so no test depends on
        // pictures left by an earlier run.
        ArtworkImage::setCacheOverride(&cache);
    }
    // The override is a plain pointer to a member, so it is cleared before the fixture is
    // destroyed.
    void TearDown() override { ArtworkImage::setCacheOverride(nullptr); }

    QQmlEngine engine;
    QTemporaryDir cacheDir;
    // Takes its path from cacheDir, which therefore has to be declared above it.
    ImageCache cache{ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path()};
    FakeClock clock;
    // Holds the address of clock, so clock must be declared first and outlive it.
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<test::FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
};

// Runs a table of items through the model and compares the four button getters, then repeats one
// item with the capability gone.
TEST_F(SourceItemTest, ButtonsFollowTheKindAndTheWatchState) {
    struct Case {
        const char* id;
        ItemKind kind;
        // Whether the item has a file to play; it becomes the single version "f1".
        bool version;
        // The stored position in seconds, with no value for an item never started. One second is
        // already enough to resume, while 600 on a watched item is not resumed.
        std::optional<int> progress;
        bool watched;
        // What the page offers.
        bool play;
        bool resumes;
        bool markWatched;
        bool fixMatch;
    };
    // Every item but "uncatalogued" is one whose match the source would edit;
    // the page offers it for videos only.
    const Case cases[] = {
        {"fresh", ItemKind::video, true, std::nullopt, false, true, false, true, true},
        {"started", ItemKind::video, true, 1, false, true, true, true, true},
        {"seen", ItemKind::video, true, 600, true, true, false, true, true},
        {"no-file", ItemKind::video, false, std::nullopt, false, false, false, true, true},
        {"uncatalogued", ItemKind::video, true, std::nullopt, false, true, false, true, false},
        // A folder of a file source: no play even with versions, no watched mark.
        {"dir", ItemKind::folder, true, std::nullopt, false, false, false, false, false},
        {"ep", ItemKind::episode, true, std::nullopt, false, false, false, true, false},
    };
    // The capability alone is not enough: an item must also be listed in matchEditable, which is
    // what "uncatalogued" lacks.
    source->capabilitySet.insert(SourceCapability::matchEditing);
    for (const Case& c : cases) {
        if (QLatin1String(c.id) != QLatin1String("uncatalogued")) source->matchEditable.insert(QString::fromLatin1(c.id));
        ItemDetail d = detailOf(source->id(), c.kind, QString::fromLatin1(c.id), QString::fromLatin1(c.id));
        if (c.version) d.versions = {MediaVersion{QStringLiteral("f1")}};
        d.summary.userState.progressSeconds = c.progress;
        d.summary.userState.watched = c.watched;
        // Stored under the id the model will ask for; the title is the id as well, so a failing
        // row is easy to recognise.
        source->details[d.summary.ref.id] = d;
    }
    world.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SourceItemViewModel model(world.container(), ItemRef{source->id(), c.kind, QString::fromLatin1(c.id)});
        // The item is loaded asynchronously, and the getters are meaningful only once the state is
        // "item".
        ASSERT_TRUE(test::spinUntil([&] { return model.state() == QStringLiteral("item"); }));
        // Having a file does not decide this alone: "ep" has one and is still not playable here,
        // while "no-file" is a video that fails for lack of one.
        EXPECT_EQ(model.canPlay(), c.play);
        EXPECT_EQ(model.resumes(), c.resumes);
        EXPECT_EQ(model.canMarkWatched(), c.markWatched);
        EXPECT_EQ(model.canFixMatch(), c.fixMatch);
        QSignalSpy sheets(&model, &SourceItemViewModel::fixMatchRequested);
        // Called even where the button is not offered, to show that the model itself refuses and
        // emits no request.
        model.fixMatch();
        EXPECT_EQ(sheets.size(), c.fixMatch ? 1 : 0);
    }
    // Without match editing among the source's capabilities nothing offers it.
    source->capabilitySet.remove(SourceCapability::matchEditing);
    // The same item offered the match in the table above, so only the removed capability can
    // account for the difference.
    SourceItemViewModel fresh(world.container(), ItemRef{source->id(), ItemKind::video, QStringLiteral("fresh")});
    ASSERT_TRUE(test::spinUntil([&] { return fresh.state() == QStringLiteral("item"); }));
    EXPECT_FALSE(fresh.canFixMatch());
}

// The page re-reads its item after a match was fixed. Only a notFound answer may close it, because
// other failures do not show that the item has moved.
TEST_F(SourceItemTest, AfterAFixedMatchOnlyAnItemGoneFromItsIdLeavesThePage) {
    ItemDetail video = detailOf(source->id(), ItemKind::video, QStringLiteral("v"), QStringLiteral("Harbour at dawn"));
    source->details[QStringLiteral("v")] = video;
    source->capabilitySet.insert(SourceCapability::matchEditing);
    source->matchEditable = {QStringLiteral("v")};
    world.start();
    // One model serves all rows, so reads and leave requests are compared as differences, not as
    // totals.
    SourceItemViewModel model(world.container(), video.summary.ref);
    ASSERT_TRUE(test::spinUntil([&] { return model.state() == QStringLiteral("item"); }));
    QSignalSpy leaves(&model, &SourceItemViewModel::leaveRequested);
    // Counts the item reads begun at the source, whether they succeed or fail.
    const auto reads = [&] { return source->started(QStringLiteral("item")); };

    struct Case {
        const char* name;
        std::exception_ptr error;
        bool leaves;
    };
    const Case cases[] = {
        {"still there", nullptr, false},
        {"another source failure", std::make_exception_ptr(SourceException(SourceErrorKind::server)), false},
        {"any other failure", std::make_exception_ptr(std::runtime_error("socket closed")), false},
        {"moved to another id", std::make_exception_ptr(SourceException(SourceErrorKind::notFound)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the error of the row before; a null pointer lets the read succeed.
        source->scripts[QStringLiteral("item")].error = c.error;
        // Both counts are taken before the recheck, as the read may begin inside that call.
        const int before = reads();
        const qsizetype left = leaves.size();
        model.recheckAfterFixMatch();
        // Proves that the recheck reached the source; without it the rows that expect no leave
        // request would pass even if nothing had been read.
        ASSERT_TRUE(test::spinUntil([&] { return reads() > before; }));
        // The read has only begun, so a few turns let its result reach the model. The staying rows
        // give no signal that could be waited for.
        world.turn(3);
        EXPECT_EQ(leaves.size() - left, c.leaves ? 1 : 0);
    }
}

// Covers what the model derives for a single video: its summary line, the toast after a refused
// write and the player location.
TEST_F(SourceItemTest, SummaryLineChildrenAndAFailedWatchedWrite) {
    ItemDetail video = detailOf(source->id(), ItemKind::video, QStringLiteral("v"), QStringLiteral("Harbour at dawn"));
    video.summary.subtitle = QStringLiteral("Home videos");
    video.summary.year = 2019;
    // 5400 seconds are 90 minutes, shown as "1h 30m" in the summary line.
    video.summary.durationSeconds = 5400;
    video.rating = 7.4;
    video.versions = {MediaVersion{QStringLiteral("f1")}};
    source->details[QStringLiteral("v")] = video;
    // The source refuses each watched write, so toggleWatched() has to take its failure path.
    source->failAll(QStringLiteral("setWatched"), std::make_exception_ptr(std::runtime_error("disk full")));
    world.start();

    SourceItemViewModel model(world.container(), video.summary.ref);
    ASSERT_TRUE(test::spinUntil([&] { return model.state() == QStringLiteral("item"); }));
    // Fixes the order subtitle, year, duration, rating, joined by middle dots with a star before
    // the rating.
    EXPECT_EQ(model.summaryLine(), QStringLiteral("Home videos \u00b7 2019 \u00b7 1h 30m \u00b7 \u2605 7.4"));
    QSignalSpy toasts(&model, &SourceItemViewModel::toastRequested);
    model.toggleWatched();
    ASSERT_TRUE(test::spinUntil([&] { return toasts.size() == 1; }));
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("Could not update watched status"));
    // The item was not watched before, so after the failed write the model must not report it as
    // watched.
    EXPECT_FALSE(model.watched());

    QSignalSpy pushes(&model, &SourceItemViewModel::pushRequested);
    model.play();
    ASSERT_EQ(pushes.size(), 1);
    // The path holds the full source id and the item id, and fileId names the version to play.
    // Only the beginning is compared, which leaves later parameters open.
    EXPECT_TRUE(pushes[0][0].toString().startsWith(QStringLiteral("/s/acc:owner:s1/player/v?kind=video&fileId=f1")))
        << pushes[0][0].toString().toStdString();
}

// Draws the real screen for a video, a folder and an item that cannot be loaded, and checks the
// visible texts of each.
TEST_F(SourceItemTest, ThePageInItsStates) {
    ItemDetail video = detailOf(source->id(), ItemKind::video, QStringLiteral("v"), QStringLiteral("Harbour at dawn"));
    video.summary.year = 2019;
    // Whole minutes are shown: 89 seconds are one minute and 29 seconds, so the page reads "1m".
    video.summary.durationSeconds = 89;
    video.overview = QStringLiteral("Boats leaving before the fog lifts.");
    video.genres = {QStringLiteral("Family"), QStringLiteral("Travel")};
    video.versions = {MediaVersion{QStringLiteral("f1")}};
    // A stored position on an unwatched video turns the play button's text into "Resume".
    video.summary.userState.progressSeconds = 30;
    source->details[QStringLiteral("v")] = video;
    source->capabilitySet.insert(SourceCapability::matchEditing);
    source->matchEditable = {QStringLiteral("v")};
    ItemDetail folder = detailOf(source->id(), ItemKind::folder, QStringLiteral("d"), QStringLiteral("Summer 2019"));
    source->details[QStringLiteral("d")] = folder;
    ItemSummary clip = test::summary(source->id(), QStringLiteral("c1"), ItemKind::video);
    clip.title = QStringLiteral("Beach");
    clip.subtitle = QStringLiteral("2 min");
    clip.userState.watched = true;
    ItemSummary sub = test::summary(source->id(), QStringLiteral("d2"), ItemKind::folder);
    sub.title = QStringLiteral("August");
    // The children are scripted under the folder's id, apart from its details. One is a video and
    // one a folder, so both kinds are drawn.
    source->childrenById[QStringLiteral("d")] = {clip, sub};
    world.start();
    // The screen is created from QML and is not handed a container, so the engine must carry it
    // before the first view is built.
    ProviderScope::attach(engine, world.container());

    // shot names the picture, key the element whose appearance shows that the page has loaded, and
    // texts what must then be readable.
    struct Case {
        const char* shot;
        const char* kind;
        const char* id;
        const char* key;
        QStringList texts;
    };
    // "missing" has no scripted details, so its read fails and the page shows the retry button.
    const Case cases[] = {
        {"item_video", "video", "v", "source-item-play",
         {"Harbour at dawn", "2019 \u00b7 1m", "Resume", "Mark watched", "Fix match",
          "Boats leaving before the fog lifts.", "Family, Travel"}},
        {"item_folder", "folder", "d", "source-child-c1", {"Summer 2019", "Beach", "2 min", "August"}},
        {"item_error", "video", "missing", "source-error-retry", {"Try again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        const QString qml = QStringLiteral("import QtQuick\nSourceItemScreen { sourceId: \"%1\"; kind: \"%2\"; itemId: \"%3\" }")
                                .arg(source->id().value, QString::fromLatin1(c.kind), QString::fromLatin1(c.id));
        test::ViewShot shot(engine, qml.toUtf8(), QSize(1000, 720));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        // Waits up to ten seconds for the key element; checking the texts earlier could meet the
        // page while it is still loading.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QString::fromLatin1(c.key)) != nullptr; }, 10'000));
        test::expectTextsShown(shot, c.texts);
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot))));
    }
}

// Follows one fixed match through the real screen: button, sheet, pick, then the request to leave.
TEST_F(SourceItemTest, TheFixMatchButtonOpensTheSheetAndAMovedItemLeaves) {
    ItemDetail video = detailOf(source->id(), ItemKind::video, QStringLiteral("v"), QStringLiteral("Harbour at dawn"));
    video.versions = {MediaVersion{QStringLiteral("f1")}};
    source->details[QStringLiteral("v")] = video;
    source->capabilitySet.insert(SourceCapability::matchEditing);
    source->matchEditable = {QStringLiteral("v")};
    TmdbCandidate harbour;
    // The id returns in the result's key, "fix-match-result-77", and in the recorded write,
    // "setMatch v=77".
    harbour.id = 77;
    harbour.title = QStringLiteral("The Harbour");
    harbour.year = 2004;
    source->matchCandidates = {harbour};
    world.start();
    ProviderScope::attach(engine, world.container());

    test::ViewShot shot(engine,
                        QStringLiteral("import QtQuick\nSourceItemScreen { sourceId: \"%1\"; kind: \"video\"; itemId: \"v\" }")
                            .arg(source->id().value)
                            .toUtf8(),
                        QSize(1000, 720));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-item-fix-match")) != nullptr; }, 10'000));
    // Takes the model the screen itself uses; a separate one would not see the clicks made here.
    auto* model = shot.root()->property("model").value<SourceItemViewModel*>();
    ASSERT_TRUE(model);
    QSignalSpy leaves(model, &SourceItemViewModel::leaveRequested);

    // A click opens the sheet, which searches for the item's title at once.
    QQuickItem* button = shot.shown(QStringLiteral("source-item-fix-match"));
    // The click needs a position in the window, so the button's centre is mapped from its own
    // coordinates: a button of 120 by 40 is hit at its local point (60, 20).
    QTest::mouseClick(shot.window(), Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("fix-match-result-77")) != nullptr; }, 10'000));
    EXPECT_TRUE(source->events.contains(QStringLiteral("searchMatches Harbour at dawn|-")))
        << source->events.join(u'|').toStdString();
    // The title and year come from the scripted candidate, so they show that the search result
    // reached the sheet.
    test::expectTextsShown(shot, {QStringLiteral("Fix match"), QStringLiteral("The Harbour"), QStringLiteral("2004"),
                                  QStringLiteral("Unmatch")});
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("item_fix_match"))));

    // The pick re-files the video under another id: the page leaves.
    source->details.erase(QStringLiteral("v"));
    // The details are already erased when the pick is made, because the re-read that follows must
    // find the item gone; if it still succeeded, the page would stay.
    QQuickItem* result = shot.shown(QStringLiteral("fix-match-result-77"));
    QTest::mouseClick(shot.window(), Qt::LeftButton, {},
                      result->mapToScene(QPointF(result->width() / 2, result->height() / 2)).toPoint());
    // Write, re-read and leave request follow the click asynchronously, so the checks below wait
    // for the last of them.
    ASSERT_TRUE(shot.settle([&] { return leaves.size() == 1; }, 10'000));
    EXPECT_TRUE(source->events.contains(QStringLiteral("setMatch v=77"))) << source->events.join(u'|').toStdString();
    // The sheet must have closed as well, not only the page been asked to leave.
    EXPECT_EQ(shot.shown(QStringLiteral("fix-match-sheet")), nullptr);
}

}  // namespace
}  // namespace tavro
