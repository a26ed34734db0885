// The settings building blocks: dividers between the shown rows of a card,
// the dimmed look of rows that cannot act, what activation calls for each
// kind of row, and taps on a toggle row.
#include "player/presentation/screens/settings/widgets/settings_widgets.h"

#include "player/core/theme/app_theme.h"
#include "player/core/theme/tavro_palette.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/style/style.h"
#include "tests/support/quick_find.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace tavro {
namespace {

// Each test builds a QML snippet with load(), finds items by objectName and checks them directly.
// The callbacks in the snippet write to `calls` on the root item, so a test reads back what was
// called, with which value and in which order.
class SettingsWidgetsTest : public ::testing::Test {
protected:
    // The style, the texts and the QML module must be in place before load() compiles a snippet
    // that imports them.
    SettingsWidgetsTest() {
        installAppStyle(engine);
        AppTexts::install(engine);
        registerSettingsWidgets();
    }

    // Builds `body` inside an Item that carries `calls`, a list the rows'
    // callbacks append to.
    QQuickItem* load(const QString& body) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Tavro.Settings\n"
                                         "Item { width: 400; height: 400; property var calls: []\n") .toUtf8() +
                              body.toUtf8() + "\n}",
                          QUrl());
        // The new tree is created before reset() deletes the previous one, so a test may call
        // load() in a loop. Each load starts with an empty `calls`. A snippet that does not
        // compile gives null and fails the test with the QML errors.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        return root.get();
    }

    int dividers() const {
        int n = 0;
        countNamed(root.get(), QStringLiteral("settings-card-divider"), n);
        return n;
    }

    // Walks the visual tree and counts hidden items too, so a divider that is merely invisible
    // still raises the count.
    static void countNamed(QQuickItem* item, const QString& name, int& n) {
        if (!item) return;
        if (item->objectName() == name) ++n;
        for (QQuickItem* child : item->childItems()) countNamed(child, name, n);
    }

    // Finds any item by its objectName, not just a SettingsRow; the grid, identity and footer
    // tests use it as well.
    QQuickItem* row(const char* name) const { return test::findQuickItem(root.get(), QString::fromLatin1(name)); }
    QVariantList calls() const { return root->property("calls").toList(); }
    // Invokes `activated` by name without a pointer event, so it works with no window and does not
    // test where a tap lands.
    void activate(const char* name) const { QMetaObject::invokeMethod(row(name), "activated"); }

    // Declared before `root`, so it is destroyed after it: the items must go while their engine
    // still lives.
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(SettingsWidgetsTest, DividersStandOnlyBetweenShownRows) {
    struct Case {
        const char* rows;
        int dividers;
    };
    // The expected number is the gaps between shown rows, whatever group they sit in. Three shown
    // rows give 2; hiding the middle one leaves a and c with 1. In the last case the group's only
    // row is hidden, so d stands alone and gets 0.
    const Case cases[] = {
        {"SettingsRow { title: 'a' }", 0},
        {"SettingsRow { title: 'a' } SettingsRow { title: 'b' } SettingsRow { title: 'c' }", 2},
        {"SettingsRow { title: 'a' } SettingsRow { title: 'b'; visible: false } SettingsRow { title: 'c' }", 1},
        // The rows of a group count as rows of the card.
        {"SettingsRow { title: 'a' } SettingsRowGroup { SettingsRow { title: 'b' } SettingsRow { title: 'c' } }", 2},
        {"SettingsRowGroup { SettingsRow { title: 'b' } SettingsRow { title: 'c'; visible: false } } "
         "SettingsRow { title: 'd' }", 1},
        {"SettingsRowGroup { SettingsRow { title: 'b'; visible: false } } SettingsRow { title: 'd' }", 0},
    };
    for (const Case& c : cases) {
        load(QStringLiteral("SettingsSection { width: 400; title: 'Group'; %1 }").arg(QLatin1String(c.rows)));
        EXPECT_EQ(dividers(), c.dividers) << c.rows;
    }
}

TEST_F(SettingsWidgetsTest, RowsThatCannotActAreDimmedAndDoNothing) {
    load(QStringLiteral(R"(
        Column {
            width: 400
            SettingsRow { objectName: "nav"; kind: "navigation"; title: "Go"; tapAction: () => calls = calls.concat(["nav"]) }
            SettingsRow { objectName: "nav-idle"; kind: "navigation"; title: "Nowhere" }
            SettingsRow { objectName: "select-empty"; kind: "select"; title: "Pick" }
            SettingsRow { objectName: "select"; kind: "select"; title: "Pick"; value: "One"; tapAction: () => calls = calls.concat(["select"]) }
            SettingsRow { objectName: "action-idle"; kind: "action"; title: "Act" }
            SettingsRow { objectName: "on"; kind: "toggle"; title: "On"; switchValue: true; changeAction: (v) => calls = calls.concat([v]) }
            SettingsRow { objectName: "off"; kind: "toggle"; title: "Off"; switchValue: false; changeAction: (v) => calls = calls.concat([v]) }
            SettingsRow { objectName: "toggle-idle"; kind: "toggle"; title: "Fixed"; switchValue: true }
        })"));
    struct Case {
        const char* name;
        double opacity;
    };
    // Navigation, select and toggle rows without an action are expected at 0.45, while the action
    // row without one keeps full opacity.
    for (const Case& c : {Case{"nav", 1}, Case{"nav-idle", 0.45}, Case{"select-empty", 0.45}, Case{"select", 1},
                          Case{"action-idle", 1}, Case{"on", 1}, Case{"toggle-idle", 0.45}})
        EXPECT_DOUBLE_EQ(row(c.name)->opacity(), c.opacity) << c.name;

    // Without a value a select row shows no pill (it has none at all).
    auto pill = [&](const char* name) {
        // A pill that does not exist and one that exists but is hidden both count as not shown.
        const QQuickItem* found = test::findQuickItem(row(name), QStringLiteral("settings-row-select-value"));
        return found && test::isShownOnScreen(found);
    };
    EXPECT_FALSE(pill("select-empty"));
    EXPECT_TRUE(pill("select"));

    // Every row is activated once, in this order, but four calls are expected: nav, select, then
    // false from "on" (its switch is true) and true from "off". The idle rows must add nothing.
    for (const char* name : {"nav", "nav-idle", "select-empty", "select", "action-idle", "on", "off", "toggle-idle"})
        activate(name);
    // A toggle row is called with the negation of its switch.
    EXPECT_EQ(calls(), (QVariantList{QStringLiteral("nav"), QStringLiteral("select"), false, true}));
}

// A toggle row takes taps all over: one on its title flips the switch as one
// on the switch does, each exactly once; a row without a change action
// ignores them.
TEST_F(SettingsWidgetsTest, ATapAnywhereOnAToggleRowFlipsItOnce) {
    for (const bool liquid : {false, true}) {
        SCOPED_TRACE(liquid ? "liquid" : "frosted");
        // The theme goes in before load(), so the rows are built in the look under test.
        app_theme::install(app_theme::build(paletteOf(ThemePreset::projectionBooth), liquid));
        load(QStringLiteral(R"(
            Column {
                width: 400
                SettingsRow { objectName: "on"; kind: "toggle"; title: "On"; subtitle: "Below"; switchValue: true
                              changeAction: (v) => calls = calls.concat([v]) }
                SettingsRow { objectName: "idle"; kind: "toggle"; title: "Fixed"; switchValue: true }
            })"));
        QQuickWindow window;
        window.resize(400, 400);
        // This sets the visual parent alone; `root` still owns the item.
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Sends a real mouse click to the centre of a named part of a row, so hit testing and
        // overlapping tap areas take part, unlike activate(). A failed ASSERT here leaves the
        // lambda, not the test.
        const auto clickOn = [&](const char* rowName, const char* part) {
            const QQuickItem* item = test::findQuickItem(row(rowName), QString::fromLatin1(part));
            ASSERT_TRUE(item) << part;
            QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
            // Keeps events running for a moment, so a second call arriving late from the same
            // click would show up in `calls`.
            QTest::qWait(50);
        };
        clickOn("on", "settings-row-title");
        EXPECT_EQ(calls(), (QVariantList{false}));
        clickOn("on", "settings-row-subtitle");
        // The callback records the value but never changes switchValue, which stays true, so every
        // tap asks for false again.
        EXPECT_EQ(calls(), (QVariantList{false, false}));
        clickOn("on", "settings-row-switch-box");
        EXPECT_EQ(calls(), (QVariantList{false, false, false})) << "the switch flips once";
        clickOn("idle", "settings-row-title");
        EXPECT_EQ(calls().size(), 3);
        // The window ends with this pass of the loop while `root` lives on, so the item is taken
        // out of it first.
        root->setParentItem(nullptr);
    }
    // The installed theme is not part of the fixture, so the dark one is put back for the tests
    // that run after this.
    app_theme::install(app_theme::darkTheme());
}

// A toggle row's switch fits its 40 x 24 place by what it draws: the frosted
// switch's track is that size already (its tap box is taller), so it is drawn
// whole, not at half its size.
TEST_F(SettingsWidgetsTest, AToggleRowDrawsItsSwitchWholeInEitherLook) {
    for (const bool liquid : {false, true}) {
        SCOPED_TRACE(liquid ? "liquid" : "frosted");
        app_theme::install(app_theme::build(paletteOf(ThemePreset::projectionBooth), liquid));
        load(QStringLiteral(
            R"(SettingsRow { objectName: "on"; width: 400; kind: "toggle"; title: "On"; switchValue: true; changeAction: (v) => {} })"));
        const QQuickItem* box = test::findQuickItem(row("on"), QStringLiteral("settings-row-switch-box"));
        ASSERT_TRUE(box);
        // Scene coordinates include any scaling on the way up, so this compares the size as drawn,
        // not the item's own width and height.
        const QRectF place = box->mapRectToScene(box->boundingRect());
        if (!liquid) {
            const QQuickItem* track = test::findQuickItem(row("on"), QStringLiteral("app-switch-track"));
            ASSERT_TRUE(track);
            const QRectF drawn = track->mapRectToScene(track->boundingRect());
            EXPECT_DOUBLE_EQ(drawn.width(), 40);
            EXPECT_DOUBLE_EQ(drawn.height(), 24);
            EXPECT_EQ(drawn.center(), place.center());
        } else {
            // The style's switch is scaled down into the place, never past it.
            const QQuickItem* loader = box->childItems().value(0);
            // value(0) gives null for an empty list, so a missing child fails the check instead of
            // reading out of range.
            ASSERT_TRUE(loader);
            const QQuickItem* appSwitch = loader->childItems().value(0);
            ASSERT_TRUE(appSwitch);
            const QRectF drawn = appSwitch->mapRectToScene(appSwitch->boundingRect());
            // The 0.01 leaves room for rounding in the scale factor; the lower bound of 30 below
            // catches a switch shrunk far more than its place needs.
            EXPECT_LE(drawn.width(), 40.01);
            EXPECT_LE(drawn.height(), 24.01);
            EXPECT_GT(drawn.width(), 30);
        }
    }
    app_theme::install(app_theme::darkTheme());
}

// Uses a width of 399 and then 400 to check both sides of the step from two columns to the four
// asked for.
TEST_F(SettingsWidgetsTest, ChoiceGridLaysOutItsColumnsAndReportsEveryTap) {
    load(QStringLiteral(R"(
        SettingsChoiceGrid {
            objectName: "grid"
            width: 399
            label: "Look"
            columns: 4
            selectedValue: "b"
            choices: [{ value: "a", label: "A" }, { value: "b", label: "B" }, { value: "c", label: "C" }, { value: "d", label: "D" }]
            changeAction: (v) => calls = calls.concat([v])
        })"));
    QQuickItem* grid = row("grid");
    auto option = [&](int i) { return test::findQuickItem(grid, QStringLiteral("settings-choice-%1").arg(i)); };
    // The last of the four options is checked before any of them is used.
    ASSERT_TRUE(option(3));
    // Narrow: two columns of 194.5 px, the third option starts the second line.
    EXPECT_DOUBLE_EQ(option(0)->width(), 194.5);
    // The gap is 10 px: (399 - 10) / 2 = 194.5 for each column, and the second starts at 194.5 +
    // 10 = 204.5.
    EXPECT_DOUBLE_EQ(option(1)->x(), 204.5);
    EXPECT_DOUBLE_EQ(option(2)->x(), 0);
    EXPECT_GT(option(2)->y(), option(0)->y());

    grid->setWidth(400);
    // A new width just schedules the layout, and without a window no frame comes to run it, so it
    // is run here before the positions are read.
    grid->ensurePolished();
    // Four columns have three gaps: (400 - 3 * 10) / 4 = 92.5. The fourth option then shares the
    // first one's line.
    EXPECT_DOUBLE_EQ(option(0)->width(), 92.5);
    EXPECT_DOUBLE_EQ(option(3)->y(), option(0)->y());

    // The selected option still reports a tap; each option reports its value.
    QMetaObject::invokeMethod(option(1), "activated");
    // Option 1 holds "b", the selected value, and option 3 holds "d", so both taps must appear in
    // that order.
    QMetaObject::invokeMethod(option(3), "activated");
    EXPECT_EQ(calls(), (QVariantList{QStringLiteral("b"), QStringLiteral("d")}));
}

TEST_F(SettingsWidgetsTest, IdentityAndFooterShowOnlyWhatTheyHave) {
    load(QStringLiteral(R"(
        Column {
            width: 400
            SettingsIdentity { objectName: "nobody"; width: 400 }
            SettingsIdentity { objectName: "ana"; width: 400; name: "ana"; detail: "https://media.example" }
            VersionFooter { objectName: "no-version"; width: 400 }
            VersionFooter { objectName: "footer"; width: 400; version: "1.4.0" }
        })"));
    // Gives the text of a part inside the named owner, or an empty string when that part is not
    // shown, so an empty result stands for a hidden line as well.
    auto text = [&](const char* owner, const char* name) {
        QQuickItem* item = test::findQuickItem(row(owner), QString::fromLatin1(name));
        return test::isShownOnScreen(item) ? item->property("text").toString() : QString();
    };
    // With no name the line falls back to "Signed in" and the avatar shows a person instead of an
    // initial.
    EXPECT_EQ(text("nobody", "settings-identity-name"), QStringLiteral("Signed in"));
    EXPECT_TRUE(test::isShownOnScreen(test::findQuickItem(row("nobody"), QStringLiteral("settings-avatar-person"))));
    EXPECT_EQ(text("nobody", "settings-identity-detail"), QString());
    EXPECT_EQ(text("ana", "settings-identity-name"), QStringLiteral("ana"));
    // The initial is upper case although the name is written "ana".
    EXPECT_EQ(text("ana", "settings-avatar-initial"), QStringLiteral("A"));
    EXPECT_EQ(text("ana", "settings-identity-detail"), QStringLiteral("https://media.example"));

    // Without a version the footer must take up no height, besides being hidden.
    EXPECT_EQ(row("no-version")->height(), 0);
    EXPECT_FALSE(row("no-version")->isVisible());
    // Just the end is compared, so the words before the version may change; the leading space
    // makes sure the number stands apart from them.
    EXPECT_TRUE(row("footer")->property("text").toString().endsWith(QStringLiteral(" 1.4.0")));
}

}  // namespace
}  // namespace tavro
