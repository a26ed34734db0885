// Captures of the player controls in each state: the picture is not blank
// and the expected controls and texts are there. The PNGs are kept under
// <build>/ui-captures/player_controls for a look.
#include "player/foundation/image_cache/artwork_image.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

// Loads the gallery scene for a named scenario at a given size, and lets the tests ask which named
// items can be seen and what they say. Each test gets its own engine.
class GalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The graphics API has to be chosen before the first window sets up its scene graph, so it
        // is done once ahead of all the tests. The software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerVideoControlsQmlTypes();
        registerArtworkQmlTypes();
    }

    struct Capture {
        // Owns the whole scene: pointers from find() are valid only while this Capture lives.
        std::unique_ptr<QQuickView> view;
        QImage image;
        // Searches the object tree below the root by objectName and gives null when nothing
        // matches.
        QQuickItem* find(const char* name) const { return view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name)); }
        bool shown(const char* name) const {
            QQuickItem* item = find(name);
            if (!item || !item->isVisible()) return false;
            // isVisible() already takes hidden parents into account, but opacity() is the item's
            // own value. A button at opacity 1 inside a bar faded to 0 is found out only by
            // walking up the parents.
            for (QQuickItem* p = item; p; p = p->parentItem())
                if (p->opacity() <= 0.01) return false;
            return true;
        }
        QString text(const char* name) const {
            QQuickItem* item = find(name);
            // A missing item reads as empty text, so comparing it with an expected label fails the
            // test without a crash.
            return item ? item->property("text").toString() : QString();
        }
    };

    Capture capture(const QString& scenario, int width, int height) {
        Capture c;
        c.view = std::make_unique<QQuickView>(&engine, nullptr);
        // Initial properties are applied while the root object is created, so they must be set
        // before setSource().
        c.view->setInitialProperties({{QStringLiteral("scenario"), scenario}});
        c.view->setResizeMode(QQuickView::SizeRootObjectToView);
        c.view->resize(width, height);
        c.view->setSource(QUrl(QStringLiteral("qrc:/tavro/video_controls/PlayerControlsGallery.qml")));
        EXPECT_EQ(c.view->status(), QQuickView::Ready) << c.view->errors().value(0).toString().toStdString();
        c.view->show();
        test::settleScene(600);
        c.image = c.view->grabWindow();
        // Scenario and width make the name, as in "chrome-shown-599", so captures of one scenario
        // at several widths are all kept.
        test::keepCapture(c.image, QStringLiteral("player_controls"), QStringLiteral("%1-%2").arg(scenario).arg(width));
        return c;
    }

    static bool notBlank(const QImage& image) { return test::colourCount(image, 6) > 20; }

    // The chrome's bottom bar claims its place from the toasts (Tavro.Toast).
    GalleryTest() { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    // Must stay declared before texts, whose initialiser uses the engine: members are initialised
    // in order of declaration.
    QQmlEngine engine;
    AppTexts* texts = AppTexts::install(engine);
};

TEST_F(GalleryTest, ChromeAtTheThreeWidths) {
    struct Row {
        int width;
        bool volume, back10, alwaysOnTop;
    };
    // 599 and 600 are the two sides of the width where the volume and back-10 buttons appear.
    // Always-on-top is still absent at 600 and present at 900.
    for (const Row r : {Row{599, false, false, false}, Row{600, true, true, false}, Row{900, true, true, true}}) {
        SCOPED_TRACE(r.width);
        // The height follows a 16:9 picture plus 120, in integer arithmetic: 900 wide gives 506 +
        // 120 = 626.
        auto c = capture(QStringLiteral("chrome-shown"), r.width, r.width * 9 / 16 + 120);
        ASSERT_FALSE(c.image.isNull());
        EXPECT_TRUE(notBlank(c.image));
        EXPECT_TRUE(c.shown("transport-play-pause"));
        EXPECT_EQ(c.shown("volume-mute"), r.volume);
        EXPECT_EQ(c.shown("transport-back-10"), r.back10);
        EXPECT_EQ(c.shown("secondary-always-on-top"), r.alwaysOnTop);
        EXPECT_EQ(c.text("chrome-title"), "The Long Harbour");
        EXPECT_EQ(c.text("chrome-title-kicker"), "S2, E5 · Low Tide");
        EXPECT_EQ(c.text("osd-elapsed"), "12:34");
        // The two times add up to the scenario's length: 12:34 + 32:38 = 45:12.
        EXPECT_EQ(c.text("osd-remaining"), "-32:38");
        EXPECT_FALSE(c.shown("buffering-indicator"));
    }
}

TEST_F(GalleryTest, ChromeStates) {
    auto hidden = capture(QStringLiteral("chrome-hidden"), 900, 560);
    EXPECT_TRUE(notBlank(hidden.image));
    EXPECT_FALSE(hidden.shown("transport-play-pause"));

    auto paused = capture(QStringLiteral("chrome-paused"), 900, 560);
    EXPECT_TRUE(paused.shown("transport-play-pause"));
    // The glyph names what a press will do, so a paused player shows "play".
    EXPECT_EQ(paused.find("transport-play-pause")->property("glyph").toString(), "play");

    auto buffering = capture(QStringLiteral("chrome-buffering"), 900, 560);
    EXPECT_TRUE(buffering.shown("buffering-indicator"));

    auto compact = capture(QStringLiteral("chrome-compact"), 900, 560);
    EXPECT_TRUE(compact.shown("osd-top-trailing")) << "the secondary buttons move to the top bar";
    // Searched for below the top bar and not from the root, so a subtitles button elsewhere in the
    // scene can't satisfy the check.
    QQuickItem* topSubtitles = test::findQuickItem(compact.find("osd-top-trailing"), QStringLiteral("secondary-subtitles"));
    ASSERT_NE(topSubtitles, nullptr);
    EXPECT_TRUE(topSubtitles->isVisible());
    EXPECT_FALSE(compact.shown("transport-back-10"));
    EXPECT_TRUE(compact.shown("osd-elapsed"));

    auto untitled = capture(QStringLiteral("chrome-no-title"), 900, 560);
    EXPECT_FALSE(untitled.shown("chrome-title"));
    EXPECT_TRUE(untitled.shown("transport-play-pause"));
}

TEST_F(GalleryTest, OverlaysOverTheChrome) {
    auto skip = capture(QStringLiteral("skip"), 900, 560);
    EXPECT_TRUE(skip.shown("skip-segment-button"));

    auto pill = capture(QStringLiteral("up-next-pill"), 900, 560);
    EXPECT_TRUE(pill.shown("up-next-pill"));
    EXPECT_EQ(pill.text("up-next-pill-label"), "Next up · S2E6");
    EXPECT_FALSE(pill.shown("up-next-card"));
    EXPECT_FALSE(pill.find("up-next-prompt")->property("engaged").toBool());
    // The play segment says "Play" from 600 wide, and is only its icon below.
    EXPECT_TRUE(pill.shown("up-next-play-label"));
    EXPECT_EQ(pill.text("up-next-play-label"), "Play");
    EXPECT_FALSE(pill.shown("up-next-dismiss-label"));
    // The temporary Capture lives until the end of the full expression, so its view still exists
    // while shown() runs.
    EXPECT_TRUE(capture(QStringLiteral("up-next-pill"), 600, 560).shown("up-next-play-label"));
    EXPECT_FALSE(capture(QStringLiteral("up-next-pill"), 599, 560).shown("up-next-play-label"));

    auto card = capture(QStringLiteral("up-next-card"), 900, 560);
    EXPECT_TRUE(card.shown("up-next-card"));
    EXPECT_TRUE(card.shown("up-next-still"));
    EXPECT_TRUE(card.find("up-next-prompt")->property("engaged").toBool()) << "an open card holds the countdown";
}

}  // namespace
}  // namespace tavro
