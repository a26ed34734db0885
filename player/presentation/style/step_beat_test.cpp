// The stepped busy rings' shared beat: it ticks at the fastest rate held, on
// the clock's multiples of its period; every ring on screen takes its step
// from the same tick, and a ring that is hidden or goes lets go of the beat.
#include "player/presentation/style/step_beat.h"
#include "player/presentation/style/style.h"

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

// Holds the beat's clock at `ms` for a test, and gives the real one back.
struct FixedClock {
    qint64 ms = 0;
    FixedClock() { StepBeat::instance()->setClock([this] { return ms; }); }
    ~FixedClock() { StepBeat::instance()->setClock([] { return QDateTime::currentMSecsSinceEpoch(); }); }
    void at(qint64 value) {
        ms = value;
        StepBeat::instance()->tick();
    }
};

TEST(StepBeat, TicksAtTheFastestRateHeldAndStopsWhenNoneIs) {
    StepBeat& beat = *StepBeat::instance();
    ASSERT_EQ(beat.holders(), 0);
    struct Case {
        bool hold;
        int steps;
        int period;  // of the beat after the change; 0: stopped
    };
    const Case cases[] = {
        {true, 4, 250}, {true, 8, 125}, {true, 4, 125}, {false, 8, 250}, {false, 4, 250}, {false, 4, 0},
        // Releasing what nobody holds changes nothing.
        {false, 4, 0},
    };
    for (const Case& c : cases) {
        c.hold ? beat.hold(c.steps) : beat.release(c.steps);
        EXPECT_EQ(beat.period(), c.period) << (c.hold ? "hold " : "release ") << c.steps;
    }
    EXPECT_EQ(beat.holders(), 0);
}

TEST(StepBeat, RingsOnScreenTakeOneAngleAndLetGoOfTheBeat) {
    FixedClock clock;
    QQmlEngine engine;
    installAppStyle(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        Item {
            property alias first: first
            property alias second: second
            BusyIndicator { id: first; steps: 4; running: true }
            Item {
                id: group
                objectName: "group"
                // As the cast button has it: running while shown.
                BusyIndicator { id: second; steps: 4; running: visible }
            }
            BusyIndicator { running: true }
        }
    )", QUrl(QStringLiteral("qrc:/test/Rings.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // A ring holds the beat only in a window.
    QQuickWindow window;
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    StepBeat& beat = *StepBeat::instance();
    // The smooth ring turns on its own animation, not on the beat.
    EXPECT_EQ(beat.holders(), 2);
    EXPECT_EQ(beat.period(), 250);

    const auto step = [&](const char* name) {
        auto* ring = root->property(name).value<QObject*>();
        auto* stepped = ring ? ring->findChild<QObject*>(QStringLiteral("busy-stepped-ring")) : nullptr;
        return stepped ? stepped->property("step").toInt() : -1;
    };
    // Step n of a second is at n quarters; a millisecond either side of one.
    for (const auto& [ms, expected] : {std::pair{1000, 0}, {1249, 0}, {1250, 1}, {1500, 2}, {1999, 3}}) {
        clock.at(ms);
        EXPECT_EQ(step("first"), expected) << ms;
        EXPECT_EQ(step("second"), expected) << ms;
    }

    // Hidden with its group, the second ring lets go; the first still turns.
    root->findChild<QQuickItem*>(QStringLiteral("group"))->setVisible(false);
    EXPECT_EQ(beat.holders(), 1);
    clock.at(2250);
    EXPECT_EQ(step("first"), 1);
    root->property("first").value<QQuickItem*>()->setProperty("running", false);
    EXPECT_EQ(beat.holders(), 0);
    EXPECT_EQ(beat.period(), 0);

    // Shown again it holds the beat; out of the window it lets go, back in
    // it holds it, and it gives it up as it goes.
    root->findChild<QQuickItem*>(QStringLiteral("group"))->setVisible(true);
    EXPECT_EQ(beat.holders(), 1);
    qobject_cast<QQuickItem*>(root.get())->setParentItem(nullptr);
    EXPECT_EQ(beat.holders(), 0);
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    EXPECT_EQ(beat.holders(), 1);
    root.reset();
    EXPECT_EQ(beat.holders(), 0);
}

}  // namespace
}  // namespace tavro
