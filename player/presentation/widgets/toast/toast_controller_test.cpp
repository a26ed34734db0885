/*
 * Drives the controller with a fake clock, so that timer expiry is checked to the millisecond
 * without waiting. The cases cover default durations, replacement, pausing, accessible navigation,
 * claims and disposal, mostly by advancing the clock to either side of a deadline and reading the
 * current toast.
 */
#include "player/presentation/widgets/toast/toast_controller.h"
#include "player/foundation/async/fake_clock.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// The clock is declared first so that it is built before the controller and destroyed after it, as
// the controller keeps a reference to it.
struct Fixture {
    FakeClock clock;
    ToastController toasts{clock};
};

TEST(Toasts, DurationsByKindAndAction) {
    struct Row {
        ToastKind kind;
        bool action;
        std::optional<std::chrono::milliseconds> given;
        std::chrono::milliseconds expected;
    };
    // The rows with both a kind and an action pin the priority: progress stays at 30 s, an error
    // rises from 5 s to 8 s, and a given duration beats both.
    const Row rows[] = {
        {ToastKind::info, false, std::nullopt, 3s},      {ToastKind::success, false, std::nullopt, 3s},
        {ToastKind::error, false, std::nullopt, 5s},     {ToastKind::error, true, std::nullopt, 8s},
        {ToastKind::info, true, std::nullopt, 8s},       {ToastKind::progress, false, std::nullopt, 30s},
        {ToastKind::progress, true, std::nullopt, 30s},  {ToastKind::error, true, 180s, 180s},
        {ToastKind::info, false, 1s, 1s},
    };
    for (const Row& row : rows) {
        Fixture f;
        std::optional<ToastAction> action;
        if (row.action) action = ToastAction{QStringLiteral("Undo"), [] {}};
        const ToastEntry entry = f.toasts.show(QStringLiteral("m"), row.kind, {}, action, row.given);
        EXPECT_EQ(entry.duration, row.expected) << toString(row.kind).toStdString();
        // One millisecond short of the duration the toast must still be there; the next
        // millisecond closes it.
        f.clock.advance(row.expected - 1ms);
        EXPECT_TRUE(f.toasts.hasCurrent());
        f.clock.advance(1ms);
        EXPECT_FALSE(f.toasts.hasCurrent()) << toString(row.kind).toStdString();
    }
}

TEST(Toasts, ANewerToastReplacesTheVisibleOne) {
    Fixture f;
    const ToastEntry first = f.toasts.show(QStringLiteral("first"));
    // The first toast would end at 3 s. The second starts at 2 s and lasts 5 s, so it is checked
    // at 3.5 s, past the first deadline, and is gone at 7 s.
    f.clock.advance(2s);
    const ToastEntry second = f.toasts.show(QStringLiteral("second"), ToastKind::error);
    EXPECT_EQ(f.toasts.currentId(), second.id);
    f.toasts.close(first.id);  // stale: nothing
    f.clock.advance(1500ms);   // the first toast's timer would have fired here
    EXPECT_EQ(f.toasts.message(), QStringLiteral("second"));
    f.clock.advance(3500ms);
    EXPECT_FALSE(f.toasts.hasCurrent());
}

TEST(Toasts, OnlyInfoToastsKeepAnIcon) {
    Fixture f;
    EXPECT_EQ(f.toasts.show(QStringLiteral("a"), ToastKind::info, QStringLiteral("sync")).icon, QStringLiteral("sync"));
    EXPECT_EQ(f.toasts.show(QStringLiteral("b"), ToastKind::success, QStringLiteral("sync")).icon, QString());
    EXPECT_EQ(f.toasts.show(QStringLiteral("c"), ToastKind::error, QStringLiteral("sync")).icon, QString());
}

TEST(Toasts, HoverPausesAndLeavingRestartsTheFullDuration) {
    Fixture f;
    const ToastEntry entry = f.toasts.show(QStringLiteral("m"));
    // Only 500 ms of the 3 s remain at the pause, yet after resuming the toast lasts another 2999
    // ms and closes on the next one.
    f.clock.advance(2500ms);
    f.toasts.pause(entry.id);
    f.clock.advance(10s);
    EXPECT_TRUE(f.toasts.hasCurrent());
    f.toasts.resume(entry.id);
    f.clock.advance(2999ms);
    EXPECT_TRUE(f.toasts.hasCurrent());
    f.clock.advance(1ms);
    EXPECT_FALSE(f.toasts.hasCurrent());
}

TEST(Toasts, AccessibleNavigationKeepsToastsWithAnAction) {
    Fixture f;
    f.toasts.setAccessibleNavigation(true);
    int pressed = 0;
    const ToastEntry entry =
        f.toasts.show(QStringLiteral("m"), ToastKind::info, {}, ToastAction{QStringLiteral("Open"), [&] { ++pressed; }});
    // Far beyond the 8 s that a toast with an action normally gets.
    f.clock.advance(60s);
    EXPECT_TRUE(f.toasts.hasCurrent());
    // Turning it off restarts the timer, unless the pointer rests on it.
    f.toasts.pause(entry.id);
    f.toasts.setAccessibleNavigation(false);
    f.clock.advance(60s);
    EXPECT_TRUE(f.toasts.hasCurrent());
    // The toast was paused when the setting went off, so its 8 s begin only here.
    f.toasts.resume(entry.id);
    f.clock.advance(8s);
    EXPECT_FALSE(f.toasts.hasCurrent());

    // Without an action the timer runs whatever the setting.
    f.toasts.setAccessibleNavigation(true);
    const ToastEntry plain = f.toasts.show(QStringLiteral("plain"));
    f.clock.advance(3s);
    EXPECT_FALSE(f.toasts.hasCurrent());
    // Pausing, resuming and changing the setting use up no ids; only showing does.
    EXPECT_EQ(plain.id, entry.id + 1);

    const ToastEntry withAction =
        f.toasts.show(QStringLiteral("m"), ToastKind::info, {}, ToastAction{QStringLiteral("Open"), [&] { ++pressed; }});
    // Accessible navigation is still on, so no timer is running and the toast can only have been
    // closed by its action.
    f.toasts.runAction(withAction.id);
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(f.toasts.hasCurrent());
}

TEST(Toasts, ClaimsPushToastsOutOfTheWay) {
    Fixture f;
    const QSizeF layer(1000, 800);
    EXPECT_EQ(f.toasts.insetsFor(layer), (ToastInsets{0, 0}));
    int notified = 0;
    QObject::connect(&f.toasts, &ToastController::changed, [&] { ++notified; });
    // Only the addresses of these variables matter, as distinct keys for the claims.
    int bar = 0, rail = 0, wide = 0;
    f.toasts.setClaim(&bar, {ToastEdge::bottom, QRectF(0, 736, 1000, 64)});
    f.toasts.setClaim(&bar, {ToastEdge::bottom, QRectF(0, 736, 1000, 64)});  // unchanged: no notification
    EXPECT_EQ(notified, 1);
    f.toasts.setClaim(&rail, {ToastEdge::left, QRectF(0, 0, 72, 800)});
    EXPECT_EQ(f.toasts.insetsFor(layer), (ToastInsets{72, 64}));
    // A claim past the layer is limited to it.
    f.toasts.setClaim(&wide, {ToastEdge::left, QRectF(0, 0, 1200, 800)});
    // The 1200 wide claim beats the rail's 72 and is then cut to the layer's width of 1000.
    EXPECT_EQ(f.toasts.insetsFor(layer).left, 1000);
    f.toasts.removeClaim(&wide);
    f.toasts.removeClaim(&wide);
    f.toasts.removeClaim(&bar);
    EXPECT_EQ(f.toasts.insetsFor(layer), (ToastInsets{72, 0}));
    // Three new claims and two effective removals make five; the repeated claim and the second
    // removal of the same key are silent.
    EXPECT_EQ(notified, 5);
}

TEST(Toasts, ADisposedControllerShowsNothingButStillCountsIds) {
    Fixture f;
    f.toasts.dispose();
    const ToastEntry a = f.toasts.show(QStringLiteral("a"));
    const ToastEntry b = f.toasts.show(QStringLiteral("b"));
    EXPECT_FALSE(f.toasts.hasCurrent());
    EXPECT_EQ(b.id, a.id + 1);
    // Closing and claiming after disposal must be ignored without failing, so the insets below
    // stay zero.
    f.toasts.close(a.id);
    int owner = 0;
    f.toasts.setClaim(&owner, {ToastEdge::bottom, QRectF(0, 0, 10, 10)});
    EXPECT_EQ(f.toasts.insetsFor(QSizeF(100, 100)), (ToastInsets{}));
}

}  // namespace
}  // namespace tavro
