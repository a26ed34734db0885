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
    void report(double value, PortalValue::Kind kind = PortalValue::Kind::integer) {
        Q_EMIT changed({QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"),
                        PortalValue{PortalValue::Kind::variant, 0, {}, {{kind, value, {}, {}}}}});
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

    portal->report(0);
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(changes[0], options(false));
    // Out of range or mistyped values are ignored.
    portal->report(7);
    portal->report(1, PortalValue::Kind::real);
    portal->report(1);
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes[1], options(true));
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
