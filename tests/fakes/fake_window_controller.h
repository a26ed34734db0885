/*
 * Each overridden request first passes through record, which logs the name and may throw, and then
 * reads or changes the fields. Because the throw comes first, a failing request is counted but
 * leaves bounds, maximized and the recorded arguments as they were. getBounds is the one request
 * that can suspend, when holdBounds is set.
 */
#pragma once

// A window for tests of the window controllers: requests answer at once from
// its fields (or fail, or wait), and every request is recorded by name.
#include "player/core/window/window_channel.h"
#include "player/foundation/async/completer.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace tavro::test {

class FakeWindowController final : public WindowController {
public:
    QRectF bounds;
    bool maximized = false;
    bool fullScreen = false;
    // Requests by name that fail with WindowChannelError.
    QStringList failing;
    // getBounds waits until releaseBounds().
    bool holdBounds = false;
    QStringList calls;
    std::vector<double> ratios;
    std::vector<QRectF> setBoundsCalls;

    int count(const char* method) const { return int(calls.count(QString::fromLatin1(method))); }
    void releaseBounds() {
        // Cleared before the waiters wake, so a resumed caller that asks for the bounds again is
        // not held. The fresh Completer then serves a later hold.
        holdBounds = false;
        held_.complete();
        held_ = Completer();
    }
    QCoro::Task<std::vector<WorkArea>> workAreas(std::vector<WorkArea> areas) { co_return areas; }

    QCoro::Task<bool> isFullScreen() override {
        record("isFullScreen");
        co_return fullScreen;
    }
    QCoro::Task<bool> isMaximized() override {
        record("isMaximized");
        co_return maximized;
    }
    QCoro::Task<void> maximize() override {
        record("maximize");
        maximized = true;
        co_return;
    }
    QCoro::Task<void> unmaximize() override {
        record("unmaximize");
        maximized = false;
        co_return;
    }
    QCoro::Task<QRectF> getBounds() override {
        record("getBounds");
        if (holdBounds) {
            // The local copy keeps the awaited Completer in the coroutine frame after
            // releaseBounds replaces held_.
            const Completer held = held_;
            co_await held.future();
        }
        // Read after the wait, so a held call returns the bounds as they are when it resumes, not
        // as they were when it was made.
        co_return bounds;
    }
    QCoro::Task<void> setBounds(QRectF rect) override {
        record("setBounds");
        bounds = rect;
        setBoundsCalls.push_back(rect);
        co_return;
    }
    QCoro::Task<void> setMinimumSize() override {
        record("setMinimumSize");
        co_return;
    }
    QCoro::Task<void> setAspectRatio(double ratio) override {
        record("setAspectRatio");
        ratios.push_back(ratio);
        co_return;
    }
    QCoro::Task<void> startDragging() override {
        record("startDragging");
        co_return;
    }

private:
    void record(const char* method) {
        const QString name = QString::fromLatin1(method);
        calls << name;
        if (failing.contains(name)) throw WindowChannelError(name + QStringLiteral(" failed"), QStringLiteral("no_window"));
    }
    Completer held_;
};

}  // namespace tavro::test
