// The player's video view for either output: what it stacks, the HDR view's
// fit, the lift it hands the controls, and the claim on the surface output
// that the window's on-screen-display glass follows.
#include "player/core/player/device_profile/video_output.h"
#include "player/core/player/engine/mpv_video_item.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/widgets/video_surface/video_surface_output.h"
#include "player/presentation/widgets/video_surface/video_surface_qml.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

// A view with controls and an overlay that name themselves; `output`,
// `scaling` and `withControls` are set before it completes.
const QByteArray kView = R"(
import QtQuick
import "qrc:/tavro/video_surface"
PlayerVideoSurface {
    id: view
    width: 640; height: 360
    property bool withControls: true
    property QtObject textureLift: QtObject { objectName: "texture-lift" }
    textureSubtitleLift: textureLift
    controlsBuilder: withControls ? controls : null
    overlay: loading
    Component { id: controls; Item { objectName: "test-controls"; property var lift: view.subtitleLift } }
    Component { id: loading; Item { objectName: "test-overlay" } }
})";

// Builds real QML views against one provider container, so a test can change view properties and
// read the resulting claim from the same container.
class PlayerVideoSurfaceTest : public ::testing::Test {
protected:
    // The types must be registered before any view is created, and once is enough for the whole
    // suite.
    static void SetUpTestSuite() {
        registerVideoSurfaceQmlTypes();
        registerPlayerEngineQmlTypes();
    }
    void SetUp() override { ProviderScope::attach(engine, container); }

    std::unique_ptr<QQuickItem> make(int output, int scaling, bool withControls) {
        QQmlComponent component(&engine);
        component.setData(kView, QUrl(QStringLiteral("qrc:/test/view.qml")));
        // Initial properties are applied before the component completes, so bindings such as the
        // choice of controls see the row's values from the start.
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("output"), output},
             {QStringLiteral("scaling"), scaling},
             {QStringLiteral("withControls"), withControls}});
        // A fatal assertion cannot be used in a function that returns a value. A failed creation
        // is reported here with the QML errors, and the null result then stops the test at its own
        // ASSERT_TRUE.
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(object));
    }
    // Searches all descendants by object name and returns null if there is none, which the tests
    // use to check that a part was not created.
    static QQuickItem* named(QQuickItem* root, const char* name) {
        return root->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    bool surfaceClaimed() { return container.read(videoSurfaceOutputProvider); }

    // Declared before the engine so that it is destroyed after it. The views are locals of the
    // test bodies and go before both.
    ProviderContainer container;
    QQmlEngine engine;
};

TEST_F(PlayerVideoSurfaceTest, StacksThePictureSubtitlesControlsAndOverlayForEachOutput) {
    struct Row {
        const char* name;
        int output;
        int scaling;
        bool withControls;
        bool texture;         // the engine's texture item shows
        int surfaceFit;       // -1: no HDR view
        bool subtitleView;
        bool controls;
    };
    // The two loading rows have no controls. On the surface this also removes the subtitle view,
    // while the HDR view stays with its fit.
    const Row rows[] = {
        {"texture, controls", 0, 0, true, true, -1, false, true},
        {"texture, loading", 0, 1, false, true, -1, false, false},
        {"surface, fit", 1, 0, true, false, 0, true, true},
        {"surface, fill", 1, 1, true, false, 1, true, true},
        {"surface, loading", 1, 1, false, false, 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The view lives for one pass of the loop, so each row starts after the previous view and
        // its claim are gone.
        auto view = make(row.output, row.scaling, row.withControls);
        ASSERT_TRUE(view);
        QQuickItem* texture = named(view.get(), "player-video");
        ASSERT_NE(texture, nullptr);
        // The texture item exists for both outputs and is merely hidden for the surface, whereas
        // the HDR view is absent when the texture is used.
        EXPECT_EQ(texture->isVisible(), row.texture);
        QQuickItem* hdr = named(view.get(), "player-hdr-video");
        EXPECT_EQ(hdr != nullptr, row.surfaceFit >= 0);
        if (hdr) EXPECT_EQ(hdr->property("fit").toInt(), row.surfaceFit);
        EXPECT_EQ(named(view.get(), "subtitle-view") != nullptr, row.subtitleView);
        EXPECT_EQ(named(view.get(), "test-controls") != nullptr, row.controls);
        EXPECT_NE(named(view.get(), "test-overlay"), nullptr) << "the overlay always shows";
        EXPECT_EQ(surfaceClaimed(), row.output == 1);
    }
    // The last row used the surface, so this shows that destroying a view gives its claim back.
    EXPECT_FALSE(surfaceClaimed()) << "every view is gone";
}

TEST_F(PlayerVideoSurfaceTest, TheControlsGetTheLiftOfTheOutputInUse) {
    auto view = make(0, 0, true);
    ASSERT_TRUE(view);
    QQuickItem* controls = named(view.get(), "test-controls");
    ASSERT_NE(controls, nullptr);
    // The test controls bind their lift to the view's subtitleLift, so reading it back shows which
    // lift the view hands out.
    EXPECT_EQ(controls->property("lift").value<QObject*>()->objectName(), QStringLiteral("texture-lift"));

    auto* state = view->findChild<VideoSurfaceOutput*>();
    ASSERT_NE(state, nullptr);
    // The output changes on a live view. The claim and the lift are checked without running an
    // event loop, so both must follow synchronously.
    view->setProperty("output", 1);
    EXPECT_TRUE(surfaceClaimed());
    EXPECT_EQ(controls->property("lift").value<QObject*>(), state->surfaceLift());
    // A new scaling makes a new surface lift, handed on at once.
    view->setProperty("scaling", 1);
    EXPECT_EQ(controls->property("lift").value<QObject*>(), state->surfaceLift());

    // Going back to the texture must release the claim although the view still exists, and must
    // restore the lift given from outside.
    view->setProperty("output", 0);
    EXPECT_FALSE(surfaceClaimed());
    EXPECT_EQ(controls->property("lift").value<QObject*>()->objectName(), QStringLiteral("texture-lift"));
}

TEST_F(PlayerVideoSurfaceTest, TheSurfaceSubtitlesFollowTheLaidOutSizeAndTheUsersSize) {
    auto view = make(1, 0, true);
    ASSERT_TRUE(view);
    auto* state = view->findChild<VideoSurfaceOutput*>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->laidOutSize(), QSizeF(640, 360));
    // A resize after creation must reach the state too, not just the size the view started with.
    view->setSize(QSizeF(1920, 1080));
    EXPECT_EQ(state->laidOutSize(), QSizeF(1920, 1080));
    // Taken after the resize, so the comparison below differs only in the user's subtitle size and
    // not in the view's area.
    const double medium = state->subtitleTextScale();
    view->setProperty("subtitleSize", 3);
    EXPECT_GT(state->subtitleTextScale(), medium);
    QQuickItem* subtitles = named(view.get(), "subtitle-view");
    ASSERT_NE(subtitles, nullptr);
    // The state's scale must also arrive at the item that draws the text.
    EXPECT_DOUBLE_EQ(subtitles->property("textScale").toDouble(), state->subtitleTextScale());
}

}  // namespace
}  // namespace tavro
