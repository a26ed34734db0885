// The downloads pages drawn over a seeded database: the empty page with a
// failed download, the page with two sources, a series tile and a running
// download, the storage sheet, the cancel-all question answered from the
// keyboard, and a series' page by season. Pictures go to
// <build>/screenshots/downloads_*.png.
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/screens/detail/show_detail_model.h"
#include "player/presentation/screens/downloads/downloads_page_fixture.h"
#include "player/presentation/screens/downloads/downloads_view_model.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"
#include "player/presentation/style/style.h"
#include "player/foundation/state/observed_value.h"
#include "tests/support/task_probe.h"
#include "tests/support/view_screenshot.h"

#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

// 1024 * 1024 * 1024, held as qint64 so that products such as 2 * gib (2147483648) do not overflow
// an int.
constexpr qint64 gib = 1073741824;

// Collects texts depth first, parents before children. A hidden item ends the walk of its branch,
// so texts on a closed sheet or an inactive page are left out. Whatever has a text property
// counts, so a button and the label inside it may both add the same string.
QStringList visibleTexts(QQuickItem* root) {
    QStringList texts;
    // A std::function rather than a plain lambda, because the walk has to call itself by name.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->property("text").isValid()) texts << item->property("text").toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return texts;
}

// Compares whole strings: "2.0 GB" is not found in "700.0 MB / 2.0 GB", so the label must stand
// alone on an item.
bool showsText(QQuickItem* root, const QString& text) {
    return visibleTexts(root).contains(text);
}

// Returns the first visible item of that name, depth first, or null. The tests use null as the
// sign that a dialog has closed, and search from the window's content item when the dialog is not
// below the page's root.
QQuickItem* named(QQuickItem* root, const QString& name) {
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
}

// Each test seeds w, calls start, and only then creates its ViewShot, so the page's first load
// already sees the records. The shot is local to the test body and is gone before w and the engine
// are destroyed.
class DownloadsScreenUi : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
    }
    // The world is started before its container is attached to the engine; QML created afterwards
    // finds its providers through that scope.
    void start() {
        w.start();
        ProviderScope::attach(engine, w.container());
    }

    QQmlEngine engine;
    test::DownloadsPageWorld w;
};

// A failed task alone does not count as content: the page must show its empty state and the
// failure together.
TEST_F(DownloadsScreenUi, EmptyPageShowsTheFailedRailAboveTheEmptyState) {
    auto failed = w.task(QStringLiteral("bad"), w.a, download_status::failed, 0);
    failed.title = QStringLiteral("A Broken Film");
    w.store(failed);
    start();
    test::ViewShot shot(engine, "import QtQuick\nDownloadsScreen {}", QSize(900, 700));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    // Both items must be there before the code below dereferences what shown returns, hence ASSERT
    // and not EXPECT.
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("downloads-empty")) && shot.shown(QStringLiteral("failed-download-bad")); }, 10'000))
        << visibleTexts(shot.root()).join(u'|').toStdString();
    EXPECT_TRUE(showsText(shot.root(), QStringLiteral("No downloads yet")));
    EXPECT_TRUE(showsText(shot.root(), QStringLiteral("Download failed")));
    // Positioners lay out on the next polish: wait for the order.
    EXPECT_TRUE(shot.settle([&] {
        // The two items may have different parents, so their positions are compared in scene
        // coordinates.
        return shot.shown(QStringLiteral("failed-download-bad"))->mapToScene({0, 0}).y() <
               shot.shown(QStringLiteral("downloads-empty"))->mapToScene({0, 0}).y();
    }));
    // The only record has failed and nothing is queued, so there is nothing to cancel.
    EXPECT_FALSE(shot.shown(QStringLiteral("downloads-cancel-all")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_empty"))));
}

TEST_F(DownloadsScreenUi, TilesStorageSheetAndCancelAllFromTheKeyboard) {
    // This running episode and the finished e1 below share the source and the show id "sh", so
    // they fall into one series tile, whose count is expected to be 2.
    auto running = w.episodeTask(QStringLiteral("q1"), w.a, QStringLiteral("sh"), 1, 2, download_status::downloading, 5);
    running.isProgressive = true;
    // Transcoding is complete and the transfer is half done, yet the page is expected to show 65%:
    // the figure combines both stages and is not downloadProgress alone.
    running.transcodeProgress = 1.0;
    running.downloadProgress = 0.5;
    running.downloadedBytes = gib / 2;
    running.fileSize = gib;
    w.store(running);
    w.store(w.finishedEpisode(QStringLiteral("e1"), w.a, QStringLiteral("sh"), 1, 1, 1));
    // 700 * 1048576 is 734003200 bytes. With the 1024 bytes of e1 the storage bar still rounds to
    // 700.0 MB, and the 512 MB of the running download are not part of it.
    w.store(w.finished(QStringLiteral("film"), w.b, 700 * 1048576, 2));
    w.store(w.task(QStringLiteral("next"), w.b, download_status::queued, 3));
    auto failed = w.task(QStringLiteral("bad"), w.a, download_status::failed, 0);
    failed.title = QStringLiteral("A Broken Film");
    w.store(failed);
    StorageSettings limit;
    limit.maxBytes = 2 * gib;
    // Written before start, so the page opens with the 2 GB limit in place and can draw the
    // storage bar against it.
    w.storageBox->put(QStringLiteral("settings"), limit);
    start();

    test::ViewShot shot(engine, "import QtQuick\nDownloadsScreen {}", QSize(1100, 800));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    // A series tile is named by source id and show id joined with a bar, so equal show ids on two
    // sources stay apart.
    const QString series = w.a->id().value + QStringLiteral("|sh");
    ASSERT_TRUE(shot.settle([&] {
        return shot.shown(QStringLiteral("download-group-") + series) && shot.shown(QStringLiteral("downloads-storage-bar")) &&
               shot.shown(QStringLiteral("failed-download-bad"));
    }, 10'000)) << visibleTexts(shot.root()).join(u'|').toStdString();
    // One snapshot serves the checks that follow; it does not change if the page is redrawn later.
    const QStringList texts = visibleTexts(shot.root());
    EXPECT_TRUE(texts.contains(QStringLiteral("65%"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("\u25A4 2")));
    EXPECT_TRUE(texts.contains(QStringLiteral("512.0 MB / 1.00 GB")));
    EXPECT_TRUE(texts.contains(QStringLiteral("700.0 MB / 2.0 GB")));
    EXPECT_TRUE(shot.shown(QStringLiteral("download-group-source-") + w.a->id().value));
    EXPECT_TRUE(shot.shown(QStringLiteral("download-group-source-") + w.b->id().value));
    EXPECT_TRUE(shot.shown(QStringLiteral("downloads-storage-segment-used")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_content"))));

    // The storage sheet over the page.
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("downloads-storage-settings")), "clicked");
    // The sheet opens outside the page's own root, so from here on it is looked up from the
    // window's content item.
    QQuickItem* overlay = shot.window()->contentItem();
    ASSERT_TRUE(shot.settle([&] { return named(overlay, QStringLiteral("storage-settings-save")) != nullptr; }))
        << visibleTexts(overlay).join(u'|').toStdString();
    EXPECT_TRUE(showsText(overlay, QStringLiteral("2.0 GB")));
    EXPECT_TRUE(showsText(overlay, QStringLiteral("Clean Up Now")));
    // The condition is never true, so this waits out the whole time and its result is ignored;
    // without it the picture could catch the sheet half way in.
    shot.settle([] { return false; }, 600);  // the sheet's entrance
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_storage_sheet"))));
    QTest::keyClick(shot.window(), Qt::Key_Escape);
    ASSERT_TRUE(shot.settle([&] { return named(overlay, QStringLiteral("storage-settings-save")) == nullptr; }));

    // Cancel all: the question opens on Keep; Enter keeps, Escape keeps.
    auto* model = shot.root()->property("model").value<DownloadsViewModel*>();
    // Only "next" is queued; q1 is downloading and "bad" has failed, so neither is counted in the
    // question.
    ASSERT_EQ(model->queuedCount(), 1);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        QMetaObject::invokeMethod(shot.shown(QStringLiteral("downloads-cancel-all")), "clicked");
        // The key goes to whichever item has the focus, so the refusing button must have it before
        // a key is sent.
        ASSERT_TRUE(shot.settle([&] {
            QQuickItem* focused = shot.window()->activeFocusItem();
            return focused && focused->objectName() == QLatin1String("download-confirm-refuse");
        })) << key;
        EXPECT_TRUE(showsText(overlay, QStringLiteral("Cancel 1 queued download?")));
        // One picture is enough, so only the first pass takes it.
        if (key == Qt::Key_Return) EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_cancel_all"))));
        QTest::keyClick(shot.window(), Qt::Key(key));
        // The dialog must be gone before the next pass, or that pass could find the old button and
        // send its key to a closing dialog.
        ASSERT_TRUE(shot.settle([&] { return named(overlay, QStringLiteral("download-confirm-refuse")) == nullptr; })) << key;
    }
    w.world.turn();
    // Looks at the stored record and not at the page, since refusing must leave the task itself
    // untouched.
    EXPECT_EQ(w.db->getTask(QStringLiteral("next"))->status, download_status::queued);
    // Yes cancels.
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("downloads-cancel-all")), "clicked");
    ASSERT_TRUE(shot.settle([&] { return named(overlay, QStringLiteral("download-confirm-accept")) != nullptr; }));
    // Calls clicked on the item directly, so the press does not depend on where the button lies or
    // on a running animation.
    QMetaObject::invokeMethod(named(overlay, QStringLiteral("download-confirm-accept")), "clicked");
    // Cancelling keeps the record and changes its status, which is why getTask can still be
    // dereferenced here.
    ASSERT_TRUE(shot.settle([&] { return w.db->getTask(QStringLiteral("next"))->status == download_status::cancelled; }));
    ASSERT_TRUE(shot.settle([&] { return !shot.shown(QStringLiteral("downloads-cancel-all")); }));
}

// Specials are season 0. The episodes are stored out of order and with different dates, so the
// order on the page has to come from the season numbers or dates and not from the order of saving.
TEST_F(DownloadsScreenUi, SeriesPageShowsSpecialsBeforeTheFirstSeason) {
    w.store(w.finishedEpisode(QStringLiteral("e2"), w.a, QStringLiteral("sh"), 1, 2, 3));
    w.store(w.finishedEpisode(QStringLiteral("e1"), w.a, QStringLiteral("sh"), 1, 1, 2));
    w.store(w.finishedEpisode(QStringLiteral("sp"), w.a, QStringLiteral("sh"), 0, 1, 1));
    // Still downloading and in a season with no finished episode, so it appears as a row of the
    // queue and not under a season heading.
    w.store(w.episodeTask(QStringLiteral("t1"), w.a, QStringLiteral("sh"), 2, 1, download_status::downloading, 4));
    start();
    // The source id is only known at run time, so it is put into the QML text before the view is
    // created.
    const QByteArray qml = QStringLiteral("import QtQuick\nSeriesDownloadsScreen { sourceId: \"%1\"; seriesId: \"sh\"; title: \"The Show\" }")
                               .arg(w.a->id().value)
                               .toUtf8();
    test::ViewShot shot(engine, qml, QSize(1000, 900));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] {
        return shot.shown(QStringLiteral("downloaded-season-0")) && shot.shown(QStringLiteral("downloaded-season-1")) &&
               shot.shown(QStringLiteral("download-queue-row-t1"));
    }, 10'000)) << visibleTexts(shot.root()).join(u'|').toStdString();
    EXPECT_TRUE(shot.settle([&] {
        return shot.shown(QStringLiteral("downloaded-season-0"))->mapToScene({0, 0}).y() <
               shot.shown(QStringLiteral("downloaded-season-1"))->mapToScene({0, 0}).y();
    }));
    const QStringList texts = visibleTexts(shot.root());
    // One episode takes the singular and two the plural. The match is exact, including the two
    // spaces before the bracket.
    EXPECT_TRUE(texts.contains(QStringLiteral("Specials  (1 episode)"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Season 1  (2 episodes)")));
    // Three finished episodes and the one still downloading make four.
    EXPECT_TRUE(texts.contains(QStringLiteral("4 Eps")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Download Queue")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_series"))));
}

// Takes the list by value, so the coroutine holds its own copy and does not depend on the caller's
// variable.
QCoro::Task<std::vector<DownloadOption>> optionsNow(std::vector<DownloadOption> options) {
    co_return options;
}

// The co_return behind the throw is never reached, but it makes this function a coroutine. The
// exception is therefore kept in the task and comes out where the dialog awaits it; in an ordinary
// function it would be thrown at the call, before a dialog existed.
QCoro::Task<std::vector<DownloadOption>> optionsFail() {
    throw std::runtime_error("The server refused the request");
    co_return {};
}

TEST_F(DownloadsScreenUi, QualityDialogOptionsErrorAndLoneOriginal) {
    start();
    // An empty item is host enough, because the dialogs are opened by calling their functions and
    // not from a page.
    test::ViewShot shot(engine, "import QtQuick\nItem {}", QSize(800, 600));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QQuickItem* overlay = shot.window()->contentItem();
    auto focusedName = [&] {
        QQuickItem* focused = shot.window()->activeFocusItem();
        return focused ? focused->objectName() : QString();
    };

    // Ready first; 1080p chosen after the first frame; Download focused.
    auto ready = test::downloadOption("1080p", 2 * gib, QStringLiteral("ready"));
    ready.actualSize = gib;
    // Given as 720p, 1080p, 480p and expected as 1080p, 720p, 480p, so the dialog must sort: the
    // ready one first. A progress of 0.426 is 42.6 percent and is shown as 43%.
    std::vector<DownloadOption> given{test::downloadOption("720p", gib), ready, test::downloadOption("480p", gib / 4, QStringLiteral("transcoding"), 0.426)};
    // The task stays open as long as the dialog does; the probe lets the test go on sending keys
    // and look at done and value later.
    auto picked = test::startTask(pickDownloadOption(shot.root(), optionsNow(given), QStringLiteral("The Film")));
    ASSERT_TRUE(shot.settle([&] { return focusedName() == QLatin1String("download-quality-download"); }))
        << focusedName().toStdString() << " " << visibleTexts(overlay).join(u'|').toStdString();
    QStringList texts = visibleTexts(overlay);
    EXPECT_TRUE(texts.contains(QStringLiteral("Transcoding 43%"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Ready")));
    EXPECT_TRUE(texts.contains(QStringLiteral("~1.00 GB")));
    // Dereferences the found item, so it is for tiles already on the screen.
    auto top = [&](const char* name) { return named(overlay, QLatin1String(name))->mapToScene({0, 0}).y(); };
    EXPECT_TRUE(shot.settle([&] {
        return top("download-option-1080p") < top("download-option-720p") &&
               top("download-option-720p") < top("download-option-480p");
    }));
    // Every tile lies inside the dialog (a fixed-width column once ran past
    // its right edge).
    auto inside = [&](const char* name) {
        QQuickItem* tile = named(overlay, QLatin1String(name));
        QQuickItem* panel = named(overlay, QStringLiteral("glass-dialog"));
        // Both rectangles are mapped to the scene, since a tile's own coordinates say nothing
        // about its place in the dialog.
        const QRectF box = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
        const QRectF frame = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        // The width test rejects a tile that has not been laid out yet: a box of no width could
        // lie inside the frame and pass too early.
        return box.width() > 100 && frame.contains(box);
    };
    EXPECT_TRUE(shot.settle([&] {
        return inside("download-option-1080p") && inside("download-option-720p") && inside("download-option-480p");
    }));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_quality_options"))));
    // No tile has been clicked. Space presses the focused Download button, so the answer below
    // shows which option the dialog chose by itself.
    QTest::keyClick(shot.window(), Qt::Key_Space);
    ASSERT_TRUE(shot.settle([&] { return picked->done; }));
    ASSERT_TRUE(picked->value().has_value());
    EXPECT_EQ(picked->value()->resolution, QStringLiteral("1080p"));

    // A failure: its text, Download disabled; Escape answers none.
    auto failed = test::startTask(pickDownloadOption(shot.root(), optionsFail(), QStringLiteral("The Film")));
    // The dialog stays open when loading fails and shows the exception's text in place of the
    // options.
    ASSERT_TRUE(shot.settle([&] { return named(overlay, QStringLiteral("download-quality-error")) != nullptr; }));
    EXPECT_TRUE(showsText(overlay, QStringLiteral("The server refused the request")));
    EXPECT_FALSE(named(overlay, QStringLiteral("download-quality-download"))->isEnabled());
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_quality_error"))));
    QTest::keyClick(shot.window(), Qt::Key_Escape);
    ASSERT_TRUE(shot.settle([&] { return failed->done; }));
    // Leaving the dialog ends the task normally with an empty optional; the load error is not
    // passed on to the caller.
    EXPECT_FALSE(failed->value().has_value());

    // A lone original asks one question.
    auto lone = test::downloadOption("original", 1572864);
    // The container appears in capitals in the question, and 1572864 bytes divided by 1048576 give
    // its 1.5 MB.
    lone.container = QStringLiteral("mkv");
    std::vector<DownloadOption> justOriginal{lone};
    auto original = test::startTask(pickDownloadOption(shot.root(), optionsNow(justOriginal), QStringLiteral("The Film")));
    // With "original" as the only option there is nothing to choose, so a question replaces the
    // tiles; its accepting button keeps the same name as in the full dialog.
    ASSERT_TRUE(shot.settle([&] { return named(overlay, QStringLiteral("download-confirm-original")) != nullptr; }));
    EXPECT_TRUE(showsText(overlay, QStringLiteral("Download original, 1.5 MB MKV?")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_quality_original"))));
    QMetaObject::invokeMethod(named(overlay, QStringLiteral("download-quality-download")), "clicked");
    ASSERT_TRUE(shot.settle([&] { return original->done; }));
    EXPECT_EQ(original->value()->resolution, QStringLiteral("original"));
}

TEST_F(DownloadsScreenUi, StorageUnavailableDialogClosesOnlyOnContinue) {
    start();
    test::ViewShot shot(engine, "import QtQuick\nItem {}", QSize(800, 600));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QQuickItem* overlay = shot.window()->contentItem();
    auto shown = test::startTask(showStorageUnavailableDialog(shot.root()));
    // Waiting for the focus also makes sure that the Space sent at the end reaches the Continue
    // button.
    ASSERT_TRUE(shot.settle([&] {
        QQuickItem* focused = shot.window()->activeFocusItem();
        return focused && focused->objectName() == QLatin1String("storage-unavailable-continue");
    }));
    EXPECT_TRUE(showsText(overlay, QStringLiteral("Connection could not be saved")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_storage_unavailable"))));
    // A point near the window's corner, away from the dialog's button: a click there must not
    // dismiss the dialog.
    QTest::mouseClick(shot.window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Something that must not happen gives no condition to wait for, so the test lets a fixed time
    // pass before it looks.
    shot.settle([] { return false; }, 200);
    EXPECT_FALSE(shown->done);
    EXPECT_TRUE(named(overlay, QStringLiteral("storage-unavailable-continue")));
    QTest::keyClick(shot.window(), Qt::Key_Space);
    ASSERT_TRUE(shot.settle([&] { return shown->done; }));
}

TEST_F(DownloadsScreenUi, TheShowPageCarriesEpisodeButtonsAndTheSeasonMenu) {
    w.a->capabilitySet = {SourceCapability::downloadable, SourceCapability::watchedState};
    w.a->downloadOptionList = {test::downloadOption("720p", 1 << 20)};
    // Two seasons are needed for the menu at the end, which asks which of them to download.
    w.addShow({1, 2});
    // Index 2 is the third episode, item "1-3". Its version is removed here and in its detail
    // record, so neither the season's list nor the detail offers a file for it.
    w.a->childrenById[QStringLiteral("s1")][2].defaultVersionId.reset();
    w.a->details[QStringLiteral("1-3")].summary.defaultVersionId.reset();
    // The record's id equals the item id "1-2" of the second episode, which is how the page can
    // match the copy to that episode.
    DownloadedMedia copy = w.finishedEpisode(QStringLiteral("1-2"), w.a, QStringLiteral("show"), 1, 2, 0);
    copy.itemKind = QStringLiteral("episode");
    w.store(copy);
    start();
    // Declared before the shot, so the model outlives the view that is bound to it.
    ShowDetailModel page;
    page.setSourceId(w.a->id().value);
    page.setKind(QStringLiteral("show"));
    page.setItemId(QStringLiteral("show"));
    page.startWith(w.container());
    // The name must exist before the view is created, because its QML refers to testShow. A
    // context property does not take ownership; the model stays a local of this test.
    engine.rootContext()->setContextProperty(QStringLiteral("testShow"), &page);
    test::ViewShot shot(engine, "import QtQuick\nShowDetailScreen { model: testShow }", QSize(1100, 900));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] {
        return shot.shown(QStringLiteral("episode-download-1-1")) && shot.shown(QStringLiteral("detail-action-download")) &&
               shot.shown(QStringLiteral("source-season-download"));
    }, 10'000)) << visibleTexts(shot.root()).join(u'|').toStdString();
    // A downloaded episode shows the green tick; one without a file has no button.
    EXPECT_TRUE(shot.settle([&] {
        // The button may already be there while its colour still follows the database, so the tint
        // is waited for and a missing button simply counts as not yet.
        QQuickItem* tick = shot.shown(QStringLiteral("episode-download-1-2"));
        return tick && tick->property("tint").value<QColor>() == QColor(QStringLiteral("#12C68B"));
    }));
    // Checked after the buttons of the first two episodes have appeared, so its absence is not
    // merely a season still loading.
    EXPECT_FALSE(shot.shown(QStringLiteral("episode-download-1-3")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_show_buttons"))));

    // Two seasons: the button asks which.
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("source-season-download")), "clicked");
    QQuickItem* overlay = shot.window()->contentItem();
    // Both entries are required: a single season by its number and the one that takes all seasons.
    ASSERT_TRUE(shot.settle([&] {
        return showsText(overlay, QStringLiteral("Download Season 1")) && showsText(overlay, QStringLiteral("Download All Seasons"));
    })) << visibleTexts(overlay).join(u'|').toStdString();
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("downloads_show_season_menu"))));
    QTest::keyClick(shot.window(), Qt::Key_Escape);
}

}  // namespace
}  // namespace tavro
