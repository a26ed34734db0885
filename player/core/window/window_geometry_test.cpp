#include "player/core/window/window_controllers.h"
#include "player/core/window/window_geometry.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"

#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_window_controller.h"

using namespace tavro;
using tavro::test::FakeWindowController;

namespace {

WorkArea area(double x, double y, double w, double h, bool primary = false) { return {QRectF(x, y, w, h), primary}; }

TEST(WindowGeometryMath, DefaultAndRecoveredFrames) {
    const std::vector<WorkArea> twoScreens = {area(0, 0, 1440, 875), area(1440, 0, 1920, 1050, true)};
    EXPECT_EQ(defaultWindowRect(twoScreens), QRectF(1440 + 320, 125, 1280, 800));
    EXPECT_EQ(defaultWindowRect({area(0, 0, 1000, 700)}), QRectF(0, 0, 1000, 700));
    EXPECT_EQ(defaultWindowRect({}), std::nullopt);

    const std::vector<WorkArea> one = {area(0, 0, 1440, 875, true)};
    struct Row {
        const char* name;
        QRectF stored;
        QRectF expected;
    };
    const std::vector<Row> rows = {
        {"on screen", QRectF(100, 100, 800, 600), QRectF(100, 100, 800, 600)},
        {"screen gone", QRectF(3000, 200, 800, 600), QRectF(320, 137.5, 800, 600)},
        {"larger than the area", QRectF(-5000, 0, 2000, 1000), QRectF(0, 0, 1440, 875)},
        {"90 points of strip", QRectF(1350, 100, 800, 600), QRectF(320, 137.5, 800, 600)},
        {"100 points of strip", QRectF(1340, 100, 800, 600), QRectF(1340, 100, 800, 600)},
        {"19 points of strip height", QRectF(100, 856, 800, 600), QRectF(320, 137.5, 800, 600)},
        {"20 points of strip height", QRectF(100, 855, 800, 600), QRectF(100, 855, 800, 600)},
    };
    for (const auto& row : rows) EXPECT_EQ(recoverOffscreenWindow(row.stored, one), row.expected) << row.name;
    EXPECT_EQ(recoverOffscreenWindow(QRectF(0, 0, 10, 10), {}), std::nullopt);
}

TEST(WindowGeometryMath, AreaContainingUsesTheCentreWithHalfOpenEdges) {
    const std::vector<WorkArea> areas = {area(0, 0, 1000, 800, true), area(1000, 0, 1000, 800)};
    EXPECT_EQ(areaContaining(QRectF(800, 0, 400, 100), areas)->rect.left(), 1000);  // centre x 1000: the second
    EXPECT_EQ(areaContaining(QRectF(5000, 5000, 10, 10), areas)->rect.left(), 0);   // none: the primary
}

TEST(WindowGeometryMath, FitToAspect) {
    struct Row {
        const char* name;
        QRectF bounds;
        QRectF area;
        double aspect;
        QRectF expected;
    };
    const QRectF wide(0, 0, 1440, 875);
    const std::vector<Row> rows = {
        {"16:9 in 1280x800", QRectF(80, 37.5, 1280, 800), wide, 16.0 / 9, QRectF(80, 77.5, 1280, 720)},
        {"2.39 in 800x600", QRectF(100, 100, 800, 600), wide, 2.39, QRectF(100, 160, 800, 480)},
        {"2.39 in 1000x1000 raises the height", QRectF(200, -62.5, 1000, 1000), wide, 2.39,
         QRectF(200, 197.5, 1000, 480)},
        {"too tall for the area", QRectF(0, 0, 1400, 800), wide, 1.0, QRectF(262.5, 0, 875, 875)},
        {"kept inside the area", QRectF(1000, 600, 1280, 800), wide, 16.0 / 9, QRectF(160, 155, 1280, 720)},
    };
    for (const auto& row : rows) {
        const QRectF got = fitToAspect(row.bounds, row.area, row.aspect);
        EXPECT_NEAR(got.left(), row.expected.left(), 1e-9) << row.name;
        EXPECT_NEAR(got.top(), row.expected.top(), 1e-9) << row.name;
        EXPECT_NEAR(got.width(), row.expected.width(), 1e-9) << row.name;
        EXPECT_NEAR(got.height(), row.expected.height(), 1e-9) << row.name;
    }
}

TEST(WindowGeometryRecord, ReadsAndRefusesStoredMaps) {
    const auto good = WindowGeometry::fromMap(Json::parse(R"({"x":300,"y":200.5,"width":1280,"height":800,"maximized":false})"));
    EXPECT_EQ(good, (WindowGeometry{QRectF(300, 200.5, 1280, 800), false}));
    struct Row {
        const char* json;
        const char* message;
    };
    const std::vector<Row> rows = {
        {R"({"x":0,"y":0,"width":"wide","height":8,"maximized":false})", R"(Expected number for "width", got "wide")"},
        {R"({"x":0,"y":0,"width":8,"maximized":false})", R"(Expected number for "height", got null)"},
        {R"({"x":0,"y":0,"width":0,"height":8,"maximized":false})", "Non-positive window size: 0x8"},
        {R"({"x":0,"y":0,"width":8,"height":8,"maximized":"yes"})", R"(Expected bool for "maximized", got "yes")"},
        {R"({"y":0,"width":8,"height":8,"maximized":true})", R"(Expected number for "x", got null)"},
    };
    for (const auto& row : rows) {
        try {
            WindowGeometry::fromMap(Json::parse(row.json));
            ADD_FAILURE() << row.json;
        } catch (const WindowGeometryFormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(row.message));
        }
    }
}

TEST(WindowGeometryRecord, AnUnreadableRecordIsDeletedAndLogged) {
    auto box = Box::inMemory(PersistentWindowGeometryStore::boxName);
    box->put(PersistentWindowGeometryStore::key,
             Json::parse(R"({"x":0,"y":0,"width":8,"height":8,"maximized":"yes"})"));
    PersistentWindowGeometryStore store(box);
    test::LogCapture log;
    EXPECT_EQ(store.get(), std::nullopt);
    EXPECT_FALSE(box->containsKey(PersistentWindowGeometryStore::key));
    EXPECT_TRUE(log.joined().startsWith(QStringLiteral("[WindowGeometry] Discarding unreadable record: Expected bool")));
}

class GeometryController : public testing::Test {
protected:
    FakeClock clock;
    FakeWindowController window;
    InMemoryWindowGeometryStore store;
    std::vector<WorkArea> areas = {area(0, 0, 1440, 875, true)};
    WindowGeometryController controller{window, store, [this]() -> QCoro::Task<std::vector<WorkArea>> {
                                            return window.workAreas(areas);
                                        }, clock};
};

TEST_F(GeometryController, ABurstOfMovesSavesOnceHalfASecondAfterTheLast) {
    window.bounds = QRectF(10, 20, 900, 700);
    for (int i = 0; i < 5; ++i) {
        controller.onWindowMove();
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(store.get(), std::nullopt);
    clock.advance(std::chrono::milliseconds(399));
    EXPECT_EQ(store.get(), std::nullopt);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(store.get(), (WindowGeometry{QRectF(10, 20, 900, 700), false}));
    EXPECT_EQ(window.count("getBounds"), 1);
}

TEST_F(GeometryController, FullScreenAndMaximizedFrames) {
    window.fullScreen = true;
    controller.onWindowResize();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(store.get(), std::nullopt) << "full-screen frames are never stored";

    window.fullScreen = false;
    window.maximized = true;
    controller.onWindowResize();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(store.get(), (WindowGeometry{QRectF(80, 37.5, 1280, 800), true})) << "never saved: the default, maximized";

    window.maximized = false;
    window.bounds = QRectF(5, 6, 800, 600);
    controller.onWindowResize();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(store.get(), (WindowGeometry{QRectF(5, 6, 800, 600), false}));
    window.maximized = true;
    controller.onWindowResize();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(store.get(), (WindowGeometry{QRectF(5, 6, 800, 600), true})) << "the frame to return to is kept";
}

TEST_F(GeometryController, CloseWritesAPendingSaveAtOnceAndNothingOtherwise) {
    controller.onWindowClose();
    auto idle = test::startTask(controller.closeWork());
    EXPECT_TRUE(idle->done);
    EXPECT_EQ(window.count("getBounds"), 0);

    window.bounds = QRectF(300, 200, 1000, 700);
    controller.onWindowMove();
    clock.advance(std::chrono::milliseconds(200));
    controller.onWindowClose();
    auto closing = test::startTask(controller.closeWork());
    EXPECT_TRUE(closing->done);
    EXPECT_EQ(store.get(), (WindowGeometry{QRectF(300, 200, 1000, 700), false}));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(window.count("getBounds"), 1) << "the debounced save does not run again";
}

TEST_F(GeometryController, PausesDropSavesAndOnlyTheLatestTokenResumes) {
    window.holdBounds = true;
    window.bounds = QRectF(1, 2, 800, 600);
    controller.onWindowMove();
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(window.count("getBounds"), 1);
    const auto first = controller.pause();
    window.releaseBounds();
    EXPECT_EQ(store.get(), std::nullopt) << "a save that started before the pause writes nothing";

    controller.onWindowMove();
    EXPECT_FALSE(controller.savePending());
    const auto second = controller.pause();
    controller.resume(first);
    EXPECT_TRUE(controller.paused());
    controller.resume(second);
    EXPECT_FALSE(controller.paused());
    EXPECT_FALSE(controller.savePending()) << "resuming schedules nothing";
}

TEST_F(GeometryController, RestorePlacesTheWindow) {
    struct Row {
        const char* name;
        std::optional<WindowGeometry> stored;
        QRectF expected;
        bool maximize;
    };
    const std::vector<Row> rows = {
        {"first start", std::nullopt, QRectF(80, 37.5, 1280, 800), false},
        {"stored", WindowGeometry{QRectF(300, 200, 900, 600), false}, QRectF(300, 200, 900, 600), false},
        {"off screen", WindowGeometry{QRectF(4000, 200, 900, 600), true}, QRectF(270, 137.5, 900, 600), true},
    };
    for (const auto& row : rows) {
        FakeWindowController w;
        InMemoryWindowGeometryStore s;
        if (row.stored) test::startTask(s.save(*row.stored));
        WindowGeometryController c(w, s, [&w, this] { return w.workAreas(areas); }, clock);
        test::startTask(c.restore());
        EXPECT_EQ(w.calls.value(0), QStringLiteral("setMinimumSize")) << row.name;
        EXPECT_EQ(w.bounds, row.expected) << row.name;
        EXPECT_EQ(w.count("maximize"), row.maximize ? 1 : 0) << row.name;
    }
    FakeWindowController w;
    WindowGeometryController c(w, store, [&w] { return w.workAreas({}); }, clock);
    test::startTask(c.restore());
    EXPECT_EQ(w.count("setBounds"), 0) << "without work areas the host's frame stays";
}

}  // namespace
