/*
 * Drives the plugin from the app's end of an in-process messenger, with a fake portal in place of
 * the desktop. One test follows a single contrast value through a query, a series of portal
 * reports and detach(); the other runs without a portal. Changing the fake's value tells the
 * plugin nothing by itself: each step sets the value first and then reports, because the plugin
 * reads the value again on a report.
 */
#include "player/runner/platform/linux/vitreon_plugin.h"
#include "tests/fakes/fake_portal_settings.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro::host {
namespace {

// The desktop's contrast setting.
struct ContrastPortal {
    // Shared with the plugin under test, so a value set here is what the plugin reads next.
    std::shared_ptr<test::FakePortalSettings> portal = std::make_shared<test::FakePortalSettings>();
    // Starts with contrast on, so the first query has to return true and cannot pass on a default
    // of false.
    ContrastPortal() { setContrast(1); }
    void setContrast(double value, PortalValue::Kind kind = PortalValue::Kind::integer) {
        portal->set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"),
                    test::FakePortalSettings::number(value, kind));
    }
    void report(const char* key = "contrast", const char* nameSpace = "org.freedesktop.appearance") {
        portal->report(QString::fromLatin1(nameSpace), QString::fromLatin1(key));
    }
};

// The expected answer of "query" and the expected arguments of "changed" have the same shape, so
// one helper serves both.
ChannelValue options(bool contrast) {
    return ChannelValue(ChannelValue::Map{{ChannelValue(QStringLiteral("reduceTransparency")), ChannelValue(false)},
                                          {ChannelValue(QStringLiteral("increaseContrast")), ChannelValue(contrast)}});
}

TEST(VitreonPlugin, AnswersTheDesktopContrastAndReportsItsChanges) {
    ChannelMessenger messenger;
    ContrastPortal portal;
    VitreonPlugin plugin(messenger.host(), portal.portal);
    MethodChannel app(QStringLiteral("vitreon/accessibility"), messenger.app());
    std::vector<ChannelValue> changes;
    app.setMethodCallHandler([&](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == QLatin1String("changed")) changes.push_back(call.arguments);
        co_return MethodSuccess{};
    });

    const MethodResult answer = test::runTask(app.invokeMethod(QStringLiteral("query")));
    // Stops the test here on another kind of answer, since std::get below would throw on it.
    ASSERT_TRUE(std::holds_alternative<MethodSuccess>(answer));
    EXPECT_EQ(std::get<MethodSuccess>(answer).value, options(true));
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(test::runTask(app.invokeMethod(QStringLiteral("other")))));

    portal.setContrast(0);
    portal.report();
    // The report reaches the app's handler through the event loop, so the test waits; the assert
    // also keeps changes[0] from being read in an empty vector.
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(changes[0], options(false));
    // Every appearance change is told, read afresh; an unreadable contrast
    // counts as off; other namespaces are not about the display.
    portal.report("color-scheme");
    // Neither 0 nor 1, so it reads as off.
    portal.setContrast(7);
    portal.report();
    portal.report("contrast", "org.gnome.desktop.interface");
    portal.setContrast(1);
    portal.report();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 4; }));
    // In order: contrast 0, the color-scheme report with contrast still 0, contrast 7, then
    // contrast 1. The report from the other namespace adds no entry.
    EXPECT_EQ(changes, (std::vector<ChannelValue>{options(false), options(false), options(false), options(true)}));

    plugin.detach();
    // The portal outlives the detach and still reports, yet the count below stays at 4.
    portal.report();
    EXPECT_TRUE(std::holds_alternative<MethodNoHandler>(test::runTask(app.invokeMethod(QStringLiteral("query")))));
    EXPECT_EQ(changes.size(), 4u);
}

TEST(VitreonPlugin, WithoutAPortalBothOptionsAreOff) {
    ChannelMessenger messenger;
    VitreonPlugin plugin(messenger.host(), nullptr);
    MethodChannel app(QStringLiteral("vitreon/accessibility"), messenger.app());
    const MethodResult answer = test::runTask(app.invokeMethod(QStringLiteral("query")));
    ASSERT_TRUE(std::holds_alternative<MethodSuccess>(answer));
    EXPECT_EQ(std::get<MethodSuccess>(answer).value, options(false));
}

}  // namespace
}  // namespace tavro::host
