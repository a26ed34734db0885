// The settings building blocks: dividers between the shown rows of a card,
// the dimmed look of rows that cannot act, and what activation calls for
// each kind of row.
#include "player/presentation/screens/settings/widgets/settings_widgets.h"

#include "player/presentation/style/style.h"
#include "tests/support/quick_find.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace tavro {
namespace {

class SettingsWidgetsTest : public ::testing::Test {
protected:
    SettingsWidgetsTest() {
        installAppStyle(engine);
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
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        return root.get();
    }

    int dividers() const {
        int n = 0;
        countNamed(root.get(), QStringLiteral("settings-card-divider"), n);
        return n;
    }

    static void countNamed(QQuickItem* item, const QString& name, int& n) {
        if (!item) return;
        if (item->objectName() == name) ++n;
        for (QQuickItem* child : item->childItems()) countNamed(child, name, n);
    }

    QQuickItem* row(const char* name) const { return test::findQuickItem(root.get(), QString::fromLatin1(name)); }
    QVariantList calls() const { return root->property("calls").toList(); }
    void activate(const char* name) const { QMetaObject::invokeMethod(row(name), "activated"); }

    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(SettingsWidgetsTest, DividersStandOnlyBetweenShownRows) {
    struct Case {
        const char* rows;
        int dividers;
    };
    const Case cases[] = {
        {"SettingsRow { title: 'a' }", 0},
        {"SettingsRow { title: 'a' } SettingsRow { title: 'b' } SettingsRow { title: 'c' }", 2},
        {"SettingsRow { title: 'a' } SettingsRow { title: 'b'; visible: false } SettingsRow { title: 'c' }", 1},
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
    for (const Case& c : {Case{"nav", 1}, Case{"nav-idle", 0.45}, Case{"select-empty", 0.45}, Case{"select", 1},
                          Case{"action-idle", 1}, Case{"on", 1}, Case{"toggle-idle", 0.45}})
        EXPECT_DOUBLE_EQ(row(c.name)->opacity(), c.opacity) << c.name;

    // Without a value a select row shows no pill.
    auto pill = [&](const char* name) {
        return test::isShownOnScreen(test::findQuickItem(row(name), QStringLiteral("settings-row-select-value")));
    };
    EXPECT_FALSE(pill("select-empty"));
    EXPECT_TRUE(pill("select"));

    for (const char* name : {"nav", "nav-idle", "select-empty", "select", "action-idle", "on", "off", "toggle-idle"})
        activate(name);
    // A toggle row is called with the negation of its switch.
    EXPECT_EQ(calls(), (QVariantList{QStringLiteral("nav"), QStringLiteral("select"), false, true}));
}

}  // namespace
}  // namespace tavro
