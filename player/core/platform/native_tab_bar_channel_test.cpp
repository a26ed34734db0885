/*
 * Runs the channel client against a fake host in the same process. A test scripts the host to
 * answer, fail or hold a method, runs the client's tasks, and then compares the calls the host
 * saw, the log lines or the emitted events. The tables that need empty caches build a new
 * messenger, host and channel for each row. The last tests go through a ProviderContainer to cover
 * the notifiers on top of the channel.
 */
#include "player/core/platform/native_tab_bar_channel.h"

#include "player/foundation/async/fake_clock.h"

#include "tests/fakes/fake_channel_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

const QString kChannel = NativeTabBarChannel::channelName;

// A minimal sidebar in which only the first row's id varies, so equal ids give equal maps and
// different ids give a new model.
ChannelValue sidebarMap(const QString& firstId) {
    NativeSidebar sidebar;
    sidebar.sections.push_back(NativeSidebarSection{
        QStringLiteral("leading"), std::nullopt,
        {NativeSidebarItem{firstId, QStringLiteral("Home"), QStringLiteral("house.fill")}}});
    return sidebar.toChannel();
}

class NativeTabBar : public testing::Test {
protected:
    // Declared first because the host and the channel are built on its two ends, and members are
    // destroyed in reverse order.
    ChannelMessenger messenger;
    test::FakeChannelHost host{messenger.host()};
    NativeTabBarChannel channel{messenger.app()};

    // Methods without a script count as a missing host. Their sends would be rolled back, and the
    // de-duplication could not be observed.
    void answerAll() {
        for (const char* method : {"setSidebar", "setTabs", "select", "setVisible", "setWindowBackground",
                                   "setAccessory"}) {
            host.answer(kChannel, QString::fromLatin1(method));
        }
    }
    // The method names the host saw, in order.
    QStringList sent() const {
        QStringList names;
        for (const auto& call : host.calls(kChannel)) names << call.method;
        return names;
    }
    std::vector<MethodCall> calls() const { return host.calls(kChannel); }
    // Calls the host's side of the channel with one method.
    void hostCalls(const QString& method, ChannelValue argument) {
        // A second MethodChannel of the same name on the host's end, so the call passes through
        // the client's real handler.
        MethodChannel hostSide(kChannel, messenger.host());
        // Waits for the reply, which the client gives after handling the call; the event or log
        // line is there when this returns.
        test::runTask(hostSide.invokeMethod(method, std::move(argument)));
    }
};

TEST_F(NativeTabBar, EqualCallsAreSentOnceAndANewModelForgetsTheSelection) {
    answerAll();
    test::runTask(channel.setSidebar(sidebarMap(QStringLiteral("home"))));
    test::runTask(channel.setSidebar(sidebarMap(QStringLiteral("home"))));
    test::runTask(channel.select(QStringLiteral("home")));
    test::runTask(channel.select(QStringLiteral("home")));
    // A different model makes the client forget the selection, so the select() that follows is
    // sent although "home" was the last id.
    test::runTask(channel.setSidebar(sidebarMap(QStringLiteral("movies"))));
    test::runTask(channel.select(QStringLiteral("home")));
    test::runTask(channel.clearSelection());
    test::runTask(channel.clearSelection());
    test::runTask(channel.select(QStringLiteral("x")));
    test::runTask(channel.clearSelection());
    test::runTask(channel.setVisible(true));
    test::runTask(channel.setVisible(true));
    // Nothing is sent, because no accessory is the state the client starts from.
    test::runTask(channel.setAccessory(std::nullopt));
    // Thirteen calls leave eight sends. In order: the first sidebar, select home, the second
    // sidebar, home again, a clear, select x, another clear, and the visibility.
    EXPECT_EQ(sent(), (QStringList{"setSidebar", "select", "setSidebar", "select", "select", "select", "select",
                                   "setVisible"}));
    const auto all = calls();
    EXPECT_EQ(all[4].arguments, ChannelValue());  // clearing sends null
}

// Each row: a call that fails on the host, then the same call again. The
// rollback makes the second one go out.
TEST_F(NativeTabBar, AFailedSendIsRolledBackSoTheNextEqualCallIsSentAgain) {
    struct Row {
        const char* name;
        // Takes the channel as a parameter so that the same call can be repeated on the row's own
        // channel.
        std::function<QCoro::Task<void>(NativeTabBarChannel&)> call;
        // The host method to script, which for "clear" is "select", as both share it.
        const char* method;
    };
    const NativeAccessory accessory{QStringLiteral("Film"), std::nullopt, std::nullopt, std::nullopt, true};
    const std::vector<Row> rows = {
        {"sidebar", [](auto& c) { return c.setSidebar(sidebarMap(QStringLiteral("home"))); }, "setSidebar"},
        {"tabs", [](auto& c) { return c.setTabs({NativeTab{"home", "Home", "house.fill"}}); }, "setTabs"},
        {"select", [](auto& c) { return c.select(QStringLiteral("home")); }, "select"},
        {"clear", [](auto& c) { return c.clearSelection(); }, "select"},
        {"visible", [](auto& c) { return c.setVisible(false); }, "setVisible"},
        {"background", [](auto& c) { return c.setWindowBackground(QColor(0x10, 0x20, 0x30)); }, "setWindowBackground"},
        {"accessory", [accessory](auto& c) { return c.setAccessory(accessory); }, "setAccessory"},
    };
    for (const auto& row : rows) {
        // New objects for each row, so that the caches start empty and the call counts start at
        // zero.
        ChannelMessenger m;
        test::FakeChannelHost h(m.host());
        NativeTabBarChannel c(m.app());
        h.fail(kChannel, QString::fromLatin1(row.method), QStringLiteral("boom"), QStringLiteral("host refused"));
        test::LogCapture log;
        test::runTask(row.call(c));
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[NativeTabBar] %1 failed: ").arg(QLatin1String(row.method))))
            << row.name << ": " << log.joined().toStdString();
        // From here on the host accepts the method that it has just refused.
        h.answer(kChannel, QString::fromLatin1(row.method));
        test::runTask(row.call(c));
        // Two calls: the refused one and its repeat, which the rollback let through.
        EXPECT_EQ(h.calls(kChannel).size(), 2u) << row.name;
        // The second call succeeded, so its value stays cached and this third one must not raise
        // the count.
        test::runTask(row.call(c));
        EXPECT_EQ(h.calls(kChannel).size(), 2u) << row.name << ": sent again after a success";
    }
}

// No method is scripted here, which the client sees as a host without the channel.
TEST_F(NativeTabBar, AMissingHostIsLoggedAsPluginMissing) {
    test::LogCapture log;
    test::runTask(channel.setVisible(true));
    test::runTask(channel.setVisible(true));
    EXPECT_EQ(log.lines().size(), 2u) << "rolled back, so logged twice: " << log.joined().toStdString();
    EXPECT_TRUE(log.lines().value(0).startsWith(QStringLiteral("[NativeTabBar] setVisible: plugin missing: ")));
    // Queries are not cached; without a host they log a line and return no value.
    EXPECT_EQ(test::runTask(channel.queryLayout()), std::nullopt);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[NativeTabBar] layout: plugin missing: ")));
    EXPECT_EQ(test::runTask(channel.querySystemAccent()), std::nullopt);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[NativeTabBar] systemAccent: plugin missing: ")));
}

TEST_F(NativeTabBar, ARollbackNeverUndoesANewerCall) {
    host.hold(kChannel, QStringLiteral("setVisible"));
    // startTask() does not wait for the end, so both calls are in flight together: true is cached
    // first, then overwritten by false before either is answered.
    auto first = test::startTask(channel.setVisible(true));
    auto second = test::startTask(channel.setVisible(false));
    // Both calls must have reached the host before they are released, or the release would miss
    // one.
    ASSERT_TRUE(test::spinUntil([&] { return host.heldCount() == 2; }));
    host.stopServing(kChannel);  // nobody answers any more
    host.releaseHeld();
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }));
    // false is cached (the held calls succeeded): a repeat sends nothing.
    host.answer(kChannel, QStringLiteral("setVisible"));
    test::runTask(channel.setVisible(false));
    // Still the two held calls: the repeat of false found its value in the cache.
    EXPECT_EQ(host.calls(kChannel).size(), 2u);
}

TEST_F(NativeTabBar, AccessoryNullIsTheStartAndANullAfterAFailureIsSent) {
    const NativeAccessory film{QStringLiteral("Film"), QStringLiteral("S1"), std::nullopt, QStringLiteral("tv"), false};
    host.fail(kChannel, QStringLiteral("setAccessory"), QStringLiteral("x"), QStringLiteral("y"));
    // Equals the start value, so it does not even reach the host that is scripted to fail.
    test::runTask(channel.setAccessory(std::nullopt));
    EXPECT_TRUE(host.calls(kChannel).empty());
    // The host refuses this one, which leaves the film in the cache but marked as unsent.
    test::runTask(channel.setAccessory(film));
    host.answer(kChannel, QStringLiteral("setAccessory"));
    // Must go out: the host's state is unknown after the failure. If the rollback had emptied the
    // cache, this call would look like a repeat of "no accessory" and be skipped.
    test::runTask(channel.setAccessory(std::nullopt));
    const auto all = calls();
    ASSERT_EQ(all.size(), 2u);
    // Optional parts that are not set travel as null under their key and are not left out, as
    // "artwork" shows.
    EXPECT_EQ(all[0].arguments, (ChannelValue(ChannelValue::Map{{QStringLiteral("title"), QStringLiteral("Film")},
                                                                {QStringLiteral("subtitle"), QStringLiteral("S1")},
                                                                {QStringLiteral("artwork"), ChannelValue()},
                                                                {QStringLiteral("symbol"), QStringLiteral("tv")},
                                                                {QStringLiteral("playing"), false}})));
    EXPECT_EQ(all[1].arguments, ChannelValue());
}

TEST_F(NativeTabBar, ColoursTravelAsArgbIntegers) {
    host.answer(kChannel, QStringLiteral("setWindowBackground"));
    // A 64-bit integer is needed: with alpha 0xFF the value exceeds 2147483647, the largest signed
    // 32-bit number.
    host.answer(kChannel, QStringLiteral("systemAccent"), qint64(0xFF0A84FF));
    // fromRgb() takes alpha last, while the channel value has it in the top byte, hence 0x80123456
    // below.
    test::runTask(channel.setWindowBackground(QColor::fromRgb(0x12, 0x34, 0x56, 0x80)));
    EXPECT_EQ(calls().at(0).arguments, ChannelValue(qint64(0x80123456)));
    const auto accent = test::runTask(channel.querySystemAccent());
    ASSERT_TRUE(accent);
    // The bytes of 0xFF0A84FF are alpha 255, red 10, green 132 and blue 255, which the fractions
    // below check one by one.
    EXPECT_EQ(accent->rgba(), 0xFF0A84FFu);
    EXPECT_NEAR(accent->alphaF(), 1.0, 1e-6);
    EXPECT_NEAR(accent->redF(), 10.0 / 255, 1e-6);
    EXPECT_NEAR(accent->greenF(), 132.0 / 255, 1e-6);
    EXPECT_NEAR(accent->blueF(), 1.0, 1e-6);
}

// Each row is one host call with the event it must produce, or none if it must be ignored and
// logged. The rows share one channel, so the event count carries on from row to row.
TEST_F(NativeTabBar, HostCallsBecomeEvents) {
    QSignalSpy spy(&channel, &NativeTabBarChannel::event);
    test::LogCapture log;
    struct Row {
        const char* method;
        ChannelValue argument;
        std::optional<NativeTabBarEvent> expected;
    };
    // A bare number is taken as the bottom inset, so 49 gives a bottom of 49. A map lacking
    // "bottom" is refused. All zeros still make an event here, since dropping them is left to
    // NativeSidebarInsets. A "chromeLeading" key with null counts as reported chrome with the
    // value 0.
    const std::vector<Row> rows = {
        {"tabSelected", QStringLiteral("movies"), NativeTabSelected{QStringLiteral("movies")}},
        {"tabSelected", 3, std::nullopt},
        {"insetsChanged", 49, NativeInsetsChanged{NativeInsets{0, 0, 49, 0, false}}},
        {"insetsChanged",
         ChannelValue::Map{{QStringLiteral("top"), 0}, {QStringLiteral("leading"), 0}, {QStringLiteral("bottom"), 0}},
         NativeInsetsChanged{NativeInsets{}}},
        {"insetsChanged",
         ChannelValue::Map{{QStringLiteral("top"), 1.5},
                           {QStringLiteral("leading"), 2},
                           {QStringLiteral("bottom"), 0},
                           {QStringLiteral("chromeLeading"), ChannelValue()}},
         NativeInsetsChanged{NativeInsets{1.5, 2, 0, 0, true}}},
        {"insetsChanged", ChannelValue::Map{{QStringLiteral("top"), 0}, {QStringLiteral("leading"), 0}}, std::nullopt},
        {"layoutChanged", ChannelValue::Map{{QStringLiteral("sidebar"), false}}, NativeLayoutChanged{false}},
        {"layoutChanged", ChannelValue::Map{{QStringLiteral("sidebar"), QStringLiteral("no")}}, std::nullopt},
        {"accessoryTapped", QStringLiteral("anything"), NativeAccessoryTapped{}},
        {"accessoryPlayPause", ChannelValue(), NativeAccessoryPlayPause{}},
        {"systemAccentChanged", qint64(0xFF0A84FF), NativeSystemAccentChanged{QColor::fromRgb(10, 132, 255)}},
        {"somethingElse", 1, std::nullopt},
    };
    int expectedEvents = 0;
    for (const auto& row : rows) {
        hostCalls(QString::fromLatin1(row.method), row.argument);
        if (row.expected) {
            ++expectedEvents;
            // Stops the test on a mismatch, because spy.last() below would otherwise read an older
            // event or an empty list.
            ASSERT_EQ(spy.count(), expectedEvents) << row.method;
            EXPECT_EQ(spy.last().at(0).value<NativeTabBarEvent>(), *row.expected) << row.method;
        } else {
            // An ignored call must leave the count where the previous rows put it.
            EXPECT_EQ(spy.count(), expectedEvents) << row.method;
            EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[NativeTabBar] ignored ") +
                                                       QLatin1String(row.method) + QLatin1Char('(')))
                << row.method << ": " << log.lines().last().toStdString();
        }
    }
    channel.dispose();
    // A string argument made an event in the first row, so only the disposal can keep the count
    // unchanged.
    hostCalls(QStringLiteral("tabSelected"), QStringLiteral("home"));
    EXPECT_EQ(spy.count(), expectedEvents) << "a disposed channel emits nothing";
}

TEST_F(NativeTabBar, ModeProbeIsCaseSensitiveAndGivesUpAfterTwoSeconds) {
    struct Row {
        const char* name;
        // Prepares the host for the row; "no host" leaves it without a script, and "null" answers
        // without a value.
        std::function<void(test::FakeChannelHost&)> script;
        NativeTabBarMode expected;
    };
    const std::vector<Row> rows = {
        {"bar", [](auto& h) { h.answer(kChannel, QStringLiteral("mode"), QStringLiteral("bar")); }, NativeTabBarMode::bar},
        {"sidebar", [](auto& h) { h.answer(kChannel, QStringLiteral("mode"), QStringLiteral("sidebar")); },
         NativeTabBarMode::sidebar},
        {"other case", [](auto& h) { h.answer(kChannel, QStringLiteral("mode"), QStringLiteral("Sidebar")); },
         NativeTabBarMode::none},
        {"null", [](auto& h) { h.answer(kChannel, QStringLiteral("mode")); }, NativeTabBarMode::none},
        {"error", [](auto& h) { h.fail(kChannel, QStringLiteral("mode"), QStringLiteral("e"), QStringLiteral("m")); },
         NativeTabBarMode::none},
        {"no host", [](auto&) {}, NativeTabBarMode::none},
    };
    for (const auto& row : rows) {
        ChannelMessenger m;
        test::FakeChannelHost h(m.host());
        row.script(h);
        // The mode is process-wide and would carry over between rows. Starting from sidebar shows
        // that the rows expecting none really overwrite it.
        NativeTabBarSupport::setMode(NativeTabBarMode::sidebar);
        test::runTask(NativeTabBarSupport::initialize(m.app()));
        EXPECT_EQ(NativeTabBarSupport::mode(), row.expected) << row.name;
    }

    ChannelMessenger m;
    test::FakeChannelHost h(m.host());
    // The host receives the probe but keeps it unanswered, so that only the timeout can end it.
    h.hold(kChannel, QStringLiteral("mode"));
    // Serves as the timer factory of the probe; its time moves only through advance(), so the test
    // does not wait two real seconds.
    FakeClock clock;
    NativeTabBarSupport::setMode(NativeTabBarMode::bar);
    test::LogCapture log;
    auto probe = test::startTask(NativeTabBarSupport::initialize(m.app(), clock));
    // Lets the request reach the host before the clock is moved.
    ASSERT_TRUE(test::spinUntil([&] { return h.heldCount() == 1; }));
    // One millisecond short of the 2000 ms limit the probe must still wait; the next one completes
    // it.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(probe->done);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(NativeTabBarSupport::mode(), NativeTabBarMode::none);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("timed out")));
    h.releaseHeld(QStringLiteral("sidebar"));
    // The condition is never true, so this just lets pending work run for 20 ms and gives the late
    // answer time to arrive.
    test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(NativeTabBarSupport::mode(), NativeTabBarMode::none) << "a late answer changes nothing";
}

TEST_F(NativeTabBar, APushedLayoutEventBeatsTheQueryAndEmptyInsetsAreIgnored) {
    host.hold(kChannel, QStringLiteral("layout"));
    // The provider builds a NativeTabBarChannel of its own on the messenger's app end, next to the
    // fixture's channel.
    ProviderContainer container({hostChannelEndProvider.overrideWithValue(&messenger.app())});
    auto regular = container.listen(nativeSidebarRegularProvider, [](const auto&, const bool&) {});
    auto insets = container.listen(nativeSidebarInsetsProvider, [](const auto&, const auto&) {});
    // The start value, read while the host has not yet answered the layout query.
    EXPECT_TRUE(container.read(nativeSidebarRegularProvider));
    ASSERT_TRUE(test::spinUntil([&] { return host.heldCount() == 1; }));

    // The push arrives while the query is still held, which is the order that has to be decided in
    // favour of the push.
    hostCalls(QStringLiteral("layoutChanged"), ChannelValue::Map{{QStringLiteral("sidebar"), false}});
    EXPECT_FALSE(container.read(nativeSidebarRegularProvider));
    // The late answer says the opposite of the push, so a state of true afterwards would mean that
    // it was wrongly taken.
    host.releaseHeld(ChannelValue::Map{{QStringLiteral("sidebar"), true}});
    test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(container.read(nativeSidebarRegularProvider));

    hostCalls(QStringLiteral("insetsChanged"),
              ChannelValue::Map{{QStringLiteral("top"), 0}, {QStringLiteral("leading"), 0}, {QStringLiteral("bottom"), 0}});
    // An all-zero report without chrome leaves the state as it was, here still unset.
    EXPECT_EQ(container.read(nativeSidebarInsetsProvider), std::nullopt);
    // The same zeros with a "chromeLeading" key are a real report: reportsChrome becomes true and
    // the value is stored.
    hostCalls(QStringLiteral("insetsChanged"), ChannelValue::Map{{QStringLiteral("top"), 0},
                                                                 {QStringLiteral("leading"), 0},
                                                                 {QStringLiteral("bottom"), 0},
                                                                 {QStringLiteral("chromeLeading"), 0}});
    EXPECT_EQ(container.read(nativeSidebarInsetsProvider), (NativeInsets{0, 0, 0, 0, true}));
}

TEST_F(NativeTabBar, TheLayoutQueryAnswerIsTakenWithoutAnEvent) {
    // False is the telling value: the notifier starts with true, so a change can only come from
    // this answer.
    host.answer(kChannel, QStringLiteral("layout"), ChannelValue::Map{{QStringLiteral("sidebar"), false}});
    ProviderContainer container({hostChannelEndProvider.overrideWithValue(&messenger.app())});
    auto regular = container.listen(nativeSidebarRegularProvider, [](const auto&, const bool&) {});
    EXPECT_TRUE(container.read(nativeSidebarRegularProvider));
    // The answer arrives through the event loop, so the test polls until the state has changed.
    EXPECT_TRUE(test::spinUntil([&] { return !container.read(nativeSidebarRegularProvider); }));
}

}  // namespace
