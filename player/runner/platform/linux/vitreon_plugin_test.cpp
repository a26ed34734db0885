#include "player/runner/platform/linux/vitreon_plugin.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro::host {
namespace {

// A portal whose "contrast" the test sets.
class ContrastPortal final : public PortalSettingsClient {
public:
    PortalValue contrast{PortalValue::Kind::variant, 0, {}, {{PortalValue::Kind::integer, 1, {}, {}}}};
    QCoro::Task<void> connect() override { co_return; }
    QCoro::Task<PortalValue> readOne() override { co_return PortalValue{}; }
    QCoro::Task<PortalValue> read() override { co_return PortalValue{}; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<PortalValue> readSetting(QString, QString key) override {
        if (key != QLatin1String("contrast")) throw PortalError(QStringLiteral("x"), QStringLiteral("unknown key"));
        co_return contrast;
    }
    void setContrast(double value, PortalValue::Kind kind = PortalValue::Kind::integer) {
        contrast = PortalValue{PortalValue::Kind::variant, 0, {}, {{kind, value, {}, {}}}};
    }
    void report(const char* key = "contrast", const char* nameSpace = "org.freedesktop.appearance") {
        Q_EMIT changed({QString::fromLatin1(nameSpace), QString::fromLatin1(key), contrast});
    }
};

ChannelValue options(bool contrast) {
    return ChannelValue(ChannelValue::Map{{ChannelValue(QStringLiteral("reduceTransparency")), ChannelValue(false)},
                                          {ChannelValue(QStringLiteral("increaseContrast")), ChannelValue(contrast)}});
}

TEST(VitreonPlugin, AnswersTheDesktopContrastAndReportsItsChanges) {
    ChannelMessenger messenger;
    auto portal = std::make_shared<ContrastPortal>();
    VitreonPlugin plugin(messenger.host(), portal);
    MethodChannel app(QStringLiteral("vitreon/accessibility"), messenger.app());
    std::vector<ChannelValue> changes;
    app.setMethodCallHandler([&](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == QLatin1String("changed")) changes.push_back(call.arguments);
        co_return MethodSuccess{};
    });

    const MethodResult answer = test::runTask(app.invokeMethod(QStringLiteral("query")));
    ASSERT_TRUE(std::holds_alternative<MethodSuccess>(answer));
    EXPECT_EQ(std::get<MethodSuccess>(answer).value, options(true));
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(test::runTask(app.invokeMethod(QStringLiteral("other")))));

    portal->setContrast(0);
    portal->report();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(changes[0], options(false));
    // Every appearance change is told, read afresh; an unreadable contrast
    // counts as off; other namespaces are not about the display.
    portal->report("color-scheme");
    portal->setContrast(7);
    portal->report();
    portal->report("contrast", "org.gnome.desktop.interface");
    portal->setContrast(1);
    portal->report();
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 4; }));
    EXPECT_EQ(changes, (std::vector<ChannelValue>{options(false), options(false), options(false), options(true)}));

    plugin.detach();
    portal->report();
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
