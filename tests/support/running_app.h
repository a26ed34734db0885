#pragma once

// The application as its executable starts it, in this test's process (a
// window test already inside its own Xvfb and bus session): what it shows,
// where the keyboard focus is, keys as a user presses them, and pictures
// under the build's captures.
//
//   test::RunningApp app;
//   if (auto failure = app.start()) FAIL() << failure->toStdString();
//   ASSERT_TRUE(app.tabTo(QStringLiteral("language-row"))) << app.describe();
//   app.key(Qt::Key_Return);
#include "player/core/router/app_router.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/app/visible_texts.h"
#include "player/presentation/app_entry.h"
#include "tests/support/run_task.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace tavro::test {

class RunningApp {
public:
    static constexpr std::chrono::seconds deadline{60};

    // The failure, or none once the window is shown and active.
    std::optional<QString> start() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        engine_ = std::make_unique<QQmlApplicationEngine>();
        if (!AppEntry::load(*engine_)) return QStringLiteral("the application's root did not load");
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().value(0));
        if (!window_) return QStringLiteral("no window");
        if (!spinUntil([&] { return window_->isExposed(); }, deadline)) return QStringLiteral("the window never showed");
        window_->requestActivate();
        if (!spinUntil([&] { return window_->isActive(); }, deadline)) return QStringLiteral("the window never became active");
        return std::nullopt;
    }
    ~RunningApp() {
        // The views leave the window while it is whole, as they do when the
        // executable quits.
        if (window_) AppEntry::takeDownViews(window_);
        engine_.reset();
    }

    QQuickWindow* window() const { return window_; }
    ProviderContainer& container() const { return ProviderScope::require(window_); }
    QString location() const { return container().read(appRouterProvider)->location(); }

    // The first item named `name` that is shown, or nullptr.
    QQuickItem* shown(const QString& name) const { return shownUnder(window_->contentItem(), name); }
    bool waitShown(const QString& name) const {
        return spinUntil([&] { return shown(name) != nullptr; }, deadline);
    }
    bool waitGone(const QString& name) const {
        return spinUntil([&] { return shown(name) == nullptr; }, deadline);
    }
    // Whether the keyboard focus is on `name` or inside it.
    bool focusIn(const QString& name) const {
        for (QQuickItem* item = window_->activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == name) return true;
        return false;
    }
    QString focusPath() const {
        QStringList names;
        for (QQuickItem* item = window_->activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty()) names.prepend(item->objectName());
        return names.join(u'/');
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(window_, key, modifiers);
        settle();
    }
    void type(const QString& text) const {
        for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
        settle();
    }
    // Presses Tab (or Shift+Tab) until the focus is inside `name`, as a user
    // does who watches the ring move; false when it never gets there.
    bool tabTo(const QString& name, bool backwards = false, int most = 80) const {
        for (int i = 0; i < most; ++i) {
            if (focusIn(name)) return true;
            key(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return focusIn(name);
    }
    // A pointer click in the middle of the shown item `name`; false when
    // nothing of that name is shown.
    bool click(const QString& name) const {
        QQuickItem* item = shown(name);
        if (!item) return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
        return true;
    }

    // Saves the window and its visible texts under
    // `<build>/ui-captures/<folder>/`; the picture is not blank and shows
    // every expected text.
    void shoot(const QString& folder, const QString& name, const QStringList& expected = {}) const {
        settle(600);
        const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/ui-captures/") + folder;
        QDir().mkpath(dir);
        const QString png = dir + u'/' + name + QStringLiteral(".png");
        ASSERT_TRUE(writeScreenshot(window_, png)) << name.toStdString();
        const QImage image(png);
        EXPECT_FALSE(isBlank(image)) << name.toStdString();
        QStringList texts;
        for (const VisibleText& text : collectVisibleTexts(window_)) texts << text.text;
        for (const QString& text : expected)
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(text); }))
                << name.toStdString() << ": \"" << text.toStdString() << "\" is not among "
                << texts.join(QStringLiteral(" | ")).toStdString();
    }

    // Where the application is and what it shows, for failure messages.
    std::string describe() const {
        QStringList texts;
        for (const VisibleText& text : collectVisibleTexts(window_)) texts << text.text;
        return (QStringLiteral("at ") + location() + QStringLiteral(", focus on ") + focusPath() +
                QStringLiteral(", showing: ") + texts.join(QStringLiteral(" | ")))
            .toStdString();
    }
    bool showsText(const QString& text) const {
        const auto texts = collectVisibleTexts(window_);
        return std::any_of(texts.begin(), texts.end(), [&](const VisibleText& t) { return t.text == text; });
    }

    static void settle(int ms = 50) { turnEventLoop(std::chrono::milliseconds(ms)); }

private:
    static QQuickItem* shownUnder(QQuickItem* item, const QString& name) {
        if (!item || !item->isVisible() || item->opacity() == 0) return nullptr;
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = shownUnder(child, name)) return found;
        return nullptr;
    }

    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

}  // namespace tavro::test
