/*
 * Exercises the accessibility flags from the channel value up to the QML host object, with a fake
 * host at the platform end of the channel. The parsing cases run on plain values, and the query
 * cases run a task to its end. The last test interleaves a held query with a pushed change to fix
 * which of the two counts.
 */
#include "packages/vitreon/src/a11y/glass_accessibility.h"
#include "tests/fakes/fake_channel_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace vitreon {
namespace {

using tavro::ChannelValue;

// Takes the entries by value so that the values can be moved into the channel map; only the string
// keys are wrapped here.
ChannelValue map(std::vector<std::pair<QString, ChannelValue>> entries) {
    ChannelValue::Map out;
    for (auto& [k, v] : entries) out.emplace_back(ChannelValue(k), std::move(v));
    return ChannelValue(std::move(out));
}

// Both keys must be there and hold real booleans: the number 1 does not count as true, nor a null
// as false, and one good flag does not rescue the other.
TEST(GlassAccessibility, ReadsOnlyAMapWithBothBooleans) {
    const QString r = QStringLiteral("reduceTransparency"), c = QStringLiteral("increaseContrast");
    const std::pair<ChannelValue, std::optional<GlassAccessibility>> rows[] = {
        {map({{r, true}, {c, false}}), GlassAccessibility{true, false}},
        {map({{r, false}, {c, true}}), GlassAccessibility{false, true}},
        {map({{r, true}}), std::nullopt},
        {map({{r, true}, {c, ChannelValue()}}), std::nullopt},
        {map({{r, 1}, {c, false}}), std::nullopt},
        {ChannelValue(QStringLiteral("reduceTransparency")), std::nullopt},
        {ChannelValue(), std::nullopt},
    };
    for (const auto& [value, expected] : rows) EXPECT_EQ(GlassAccessibility::fromChannel(value), expected);
    EXPECT_EQ(GlassAccessibility{}.toString(),
              QStringLiteral("GlassAccessibility(reduceTransparency: false, increaseContrast: false)"));
}

TEST(GlassAccessibility, QueryAnswersAndFailures) {
    tavro::ChannelMessenger messenger;
    GlassAccessibilityChannel channel(messenger.app());
    {
        // The block ends this capture before the second one below starts, so each stage's log is
        // checked on its own.
        tavro::test::LogCapture log;
        EXPECT_EQ(tavro::test::runTask(channel.query()), std::nullopt);
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[Vitreon] query: plugin missing: ")));
    }
    tavro::test::FakeChannelHost host(messenger.host());
    host.answer(GlassAccessibilityChannel::name, QStringLiteral("query"),
                map({{QStringLiteral("reduceTransparency"), true}, {QStringLiteral("increaseContrast"), false}}));
    EXPECT_EQ(tavro::test::runTask(channel.query()), (GlassAccessibility{true, false}));
    host.fail(GlassAccessibilityChannel::name, QStringLiteral("query"), QStringLiteral("portal"), QStringLiteral("down"));
    tavro::test::LogCapture log;
    EXPECT_EQ(tavro::test::runTask(channel.query()), std::nullopt);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[Vitreon] query failed: portal: down")));
}

TEST(GlassAccessibility, AChangeThatArrivesDuringAQueryWins) {
    tavro::ChannelMessenger messenger;
    tavro::test::FakeChannelHost host(messenger.host());
    host.hold(GlassAccessibilityChannel::name, QStringLiteral("query"));
    GlassAccessibilityHost::setChannelEndForTests(&messenger.app());
    GlassAccessibilityHost accessibilityHost;
    QQmlParserStatus& status = accessibilityHost;
    status.classBegin();
    status.componentComplete();  // starts the first query
    // Waits until the query has reached the fake host; a change sent earlier would not test the
    // overlap.
    tavro::test::spinUntil([&] { return host.heldCount() == 1; });

    // The host reports a change while the query is still out...
    tavro::MethodChannel hostSide(GlassAccessibilityChannel::name, messenger.host());
    auto changed = hostSide.invokeMethod(
        QStringLiteral("changed"),
        map({{QStringLiteral("reduceTransparency"), false}, {QStringLiteral("increaseContrast"), true}}));
    tavro::test::spinUntil([&] { return accessibilityHost.increaseContrast(); });
    // ...and the query then answers with the old flags: they are dropped.
    host.releaseHeld(map({{QStringLiteral("reduceTransparency"), false}, {QStringLiteral("increaseContrast"), false}}));
    // Nothing visible changes when the answer is dropped, so there is no condition to wait for;
    // the event loop is run instead to give the late answer its chance to arrive.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(accessibilityHost.increaseContrast());
    // A malformed change changes nothing.
    auto malformed = hostSide.invokeMethod(QStringLiteral("changed"), ChannelValue(QStringLiteral("x")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(accessibilityHost.increaseContrast());
    // The static hook points into the local `messenger`, so it is cleared before that goes away.
    GlassAccessibilityHost::setChannelEndForTests(nullptr);
}

}  // namespace
}  // namespace vitreon
