// The HDR surface client against a scripted host: attach and its answers,
// the colour-space hint and fit, the start check, one shared detach, and the
// display reports shared by every listener.
#include "packages/lumaplane/src/hdr_surface.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_channel_host.h"
#include "tests/fakes/fake_video_player.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace lumaplane {
namespace {

using namespace std::chrono_literals;
using tavro::FakeClock;
using tavro::test::FakeVideoPlayer;

const QString kChannel = QStringLiteral("lumaplane/surface");

// A controller wired to a scripted host, a fake player with handle 77 and a clock that moves only
// when a test advances it. The controller is declared last and so destroyed first, while the
// messenger, clock and player it refers to still exist.
struct Rig {
    tavro::ChannelMessenger messenger;
    tavro::test::FakeChannelHost host{messenger.host()};
    FakeClock clock;
    FakeVideoPlayer player{true};
    std::unique_ptr<HdrVideoController> controller;
    Rig() {
        player.handle = 77;
        host.serve(kChannel);
        // awaitVideoOutput gets no answer here; the test that needs one scripts it.
        for (const char* method : {"attach", "setOption", "detach"}) host.answer(kChannel, QString::fromLatin1(method));
        controller = std::make_unique<HdrVideoController>(player, messenger.app(), clock);
    }
    // Flattens the recorded calls into lines such as "setOption panscan=1.0", so order and content
    // can be compared in one go. Calls without a "name" argument, such as attach and detach,
    // appear as the bare method.
    QStringList sent() const {
        QStringList out;
        for (const auto& call : host.calls(kChannel)) {
            QString line = call.method;
            if (const auto* name = call.arguments.value(QStringLiteral("name")))
                line += u' ' + name->toString().value_or(QString()) + u'=' +
                        call.arguments.value(QStringLiteral("value"))->toString().value_or(QString());
            out << line;
        }
        return out;
    }
    // Reports view 5 before attaching, so attach() has no view to wait for, and returns the result
    // once the task is done. The clock stands still meanwhile, so neither the view wait nor the
    // reply wait can run out.
    HdrAttachResult attached() {
        controller->onViewCreated(5);
        auto probe = tavro::test::startTask(controller->attach());
        EXPECT_TRUE(tavro::test::spinUntil([&] { return probe->done; }));
        return probe->value();
    }
    // The condition is never true, so this spins for the whole 30 ms and gives unexpected messages
    // time to arrive before a test checks that there are none.
    void settle() { tavro::test::spinUntil([] { return false; }, 30ms); }
};

TEST(HdrSurface, OptionsAndHints) {
    const auto options = defaultHdrAttachOptions();
    ASSERT_EQ(options.size(), 12u);
    EXPECT_EQ(options.front(), (std::pair<QString, QString>{"vo", "gpu-next"}));
    EXPECT_EQ(options.back(), (std::pair<QString, QString>{"hdr-compute-peak", "auto"}));
    // An absent, empty or "auto" transfer counts as unknown and gives no hint, which differs from
    // the "no" given for a known transfer such as bt.1886.
    struct Case {
        std::optional<QString> transfer;
        std::optional<QString> hint;
    } cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {"auto", std::nullopt},
                 {"pq", "yes"},                {"hlg", "yes"},      {"bt.1886", "no"}};
    for (const auto& c : cases) EXPECT_EQ(colorspaceHintFor(c.transfer), c.hint);

    // Mixes value types on purpose: the integer 2 must be read as a double, the string "yes" must
    // not count as true, and the missing potentialHeadroom must keep its default of 1.0.
    tavro::ChannelValue::Map map{{"edrHeadroom", 2}, {"screenName", "Studio"}, {"hdr", "yes"}, {"maxLuminance", 1000.0}};
    const auto info = HdrDisplayInfo::fromMap(map);
    EXPECT_EQ(info.edrHeadroom, 2.0);
    EXPECT_EQ(info.potentialHeadroom, 1.0);
    EXPECT_FALSE(info.hdr);  // only the boolean true counts
    EXPECT_EQ(info.maxLuminance, 1000.0);
    EXPECT_EQ(info.toString(), QStringLiteral("HdrDisplayInfo(Studio, headroom 2/1, hdr false)"));
}

TEST(HdrVideoController, AttachSendsTheOptionsThenFollowsTheStream) {
    Rig rig;
    // A fit chosen before attach is only remembered; it goes out as panscan=1.0 right after the
    // attach call.
    rig.controller->setFit(HdrVideoFit::cover);
    EXPECT_TRUE(rig.host.calls(kChannel).empty());  // nothing before attach
    EXPECT_EQ(rig.attached(), HdrAttachResult::attached);
    const auto attach = rig.host.calls(kChannel).front();
    EXPECT_EQ(attach.arguments.value(QStringLiteral("handle"))->toInt(), 77);
    EXPECT_EQ(attach.arguments.value(QStringLiteral("viewId"))->toInt(), 5);
    EXPECT_EQ(attach.arguments.value(QStringLiteral("options"))->list()->size(), 12u);

    tavro::VideoParams params;
    // Five reports lead to three messages: pq sends yes, bt.1886 sends no, auto sends nothing, pq
    // sends yes again, and hlg sends nothing because its hint is also yes.
    for (const char* gamma : {"pq", "bt.1886", "auto", "pq", "hlg"}) {
        params.gamma = QString::fromLatin1(gamma);
        rig.player.publishVideoParams(params);
    }
    rig.controller->setFit(HdrVideoFit::cover);  // unchanged: nothing
    rig.controller->setFit(HdrVideoFit::contain);
    rig.settle();
    // The whole list is compared, so a repeated hint or a repeated fit would fail here as an extra
    // entry.
    EXPECT_EQ(rig.sent(), (QStringList{"attach", "setOption panscan=1.0", "setOption target-colorspace-hint=yes",
                                       "setOption target-colorspace-hint=no", "setOption target-colorspace-hint=yes",
                                       "setOption panscan=0.0"}));

    // After detach no option goes out, and a second detach joins the first.
    tavro::test::runTask(rig.controller->detach());
    tavro::test::runTask(rig.controller->detach());
    params.gamma = QStringLiteral("bt.1886");
    rig.player.publishVideoParams(params);
    rig.controller->setFit(HdrVideoFit::cover);
    rig.settle();
    // The first six entries were checked above. What follows must be one detach: the second call
    // sent nothing of its own, and neither the late bt.1886 report nor the new fit got through.
    EXPECT_EQ(rig.sent().mid(6), QStringList{"detach"});
}

// Walks through the ways an attach can end without success. Each block has its own rig, but the
// log is shared and keeps growing, so each check looks for a message that belongs to its own case.
TEST(HdrVideoController, AttachAnswers) {
    tavro::test::LogCapture log;
    {
        // Detached before the view appeared: cancelled at once, nothing sent.
        Rig rig;
        // No view is reported, so attach() is left waiting. The clock is never advanced, so it is
        // the detach that ends the wait and not the timeout; with nothing attached, no detach
        // message is sent either.
        auto probe = tavro::test::startTask(rig.controller->attach());
        tavro::test::runTask(rig.controller->detach());
        ASSERT_TRUE(tavro::test::spinUntil([&] { return probe->done; }));
        EXPECT_EQ(probe->value(), HdrAttachResult::cancelled);
        EXPECT_TRUE(rig.host.calls(kChannel).empty());
    }
    {
        Rig rig;
        auto probe = tavro::test::startTask(rig.controller->attach());
        // Exactly viewWait, the time attach() gives the view to appear.
        rig.clock.advance(5s);
        ASSERT_TRUE(tavro::test::spinUntil([&] { return probe->done; }));
        EXPECT_EQ(probe->value(), HdrAttachResult::unavailable);
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[lumaplane] platform view never appeared")));
    }
    {
        Rig rig;
        // The code "attach-failed" is what makes the result refused. The next block fails the same
        // call with "busy" and gets unavailable.
        rig.host.fail(kChannel, QStringLiteral("attach"), QStringLiteral("attach-failed"), QStringLiteral("no layer"));
        EXPECT_EQ(rig.attached(), HdrAttachResult::refused);
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[lumaplane] attach failed: attach-failed no layer")));
    }
    {
        Rig rig;
        rig.host.fail(kChannel, QStringLiteral("attach"), QStringLiteral("busy"), QStringLiteral("later"));
        EXPECT_EQ(rig.attached(), HdrAttachResult::unavailable);
    }
    {
        // The Linux host: nobody serves the channel.
        Rig rig;
        rig.host.stopServing(kChannel);
        EXPECT_EQ(rig.attached(), HdrAttachResult::unavailable);
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[lumaplane] no native surface plugin on this platform")));
        // Only has to finish when nobody serves the channel; the result is not checked.
        tavro::test::runTask(rig.controller->awaitVideoOutput());
    }
    {
        Rig rig;
        rig.host.hold(kChannel, QStringLiteral("attach"));
        rig.controller->onViewCreated(5);
        auto probe = tavro::test::startTask(rig.controller->attach());
        // The clock may move only once the host holds the request; otherwise the advance could
        // pass before the reply wait has begun.
        ASSERT_TRUE(tavro::test::spinUntil([&] { return rig.host.heldCount() == 1; }));
        rig.clock.advance(5s);
        ASSERT_TRUE(tavro::test::spinUntil([&] { return probe->done; }));
        EXPECT_EQ(probe->value(), HdrAttachResult::unavailable);
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[lumaplane] attach got no reply within 5s")));
        // A detach the host never answers finishes after 7 s anyway.
        rig.host.hold(kChannel, QStringLiteral("detach"));
        auto detach = tavro::test::startTask(rig.controller->detach());
        // The unanswered attach is still held, so the detach is the second held call. It is sent
        // although the attach ended as unavailable.
        ASSERT_TRUE(tavro::test::spinUntil([&] { return rig.host.heldCount() == 2; }));
        rig.clock.advance(7s);
        ASSERT_TRUE(tavro::test::spinUntil([&] { return detach->done; }));
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[lumaplane] detach got no reply within 7s; disposing anyway")));
    }
}

// Maps the host's answer to a start result. Neither flag set, or an empty answer, counts as
// timedOut, the same result as asking before there is a handle.
TEST(HdrVideoController, StartCheck) {
    struct Case {
        tavro::ChannelValue answer;
        HdrOutputStart start;
    } cases[] = {{tavro::ChannelValue::Map{{"started", true}, {"failed", false}}, HdrOutputStart::started},
                 {tavro::ChannelValue::Map{{"started", false}, {"failed", true}}, HdrOutputStart::failed},
                 {tavro::ChannelValue::Map{{"started", false}, {"failed", false}}, HdrOutputStart::timedOut},
                 {tavro::ChannelValue(), HdrOutputStart::timedOut}};
    for (const auto& c : cases) {
        Rig rig;
        EXPECT_EQ(tavro::test::runTask(rig.controller->awaitVideoOutput()), HdrOutputStart::timedOut);  // no handle yet
        rig.host.answer(kChannel, QStringLiteral("awaitVideoOutput"), c.answer);
        ASSERT_EQ(rig.attached(), HdrAttachResult::attached);
        EXPECT_EQ(tavro::test::runTask(rig.controller->awaitVideoOutput()), c.start);
        // A lost surface outranks the host's answer: even the case scripted with started = true
        // now gives lost.
        rig.controller->markLost();
        EXPECT_EQ(tavro::test::runTask(rig.controller->awaitVideoOutput()), HdrOutputStart::lost);
    }
}

// Follows one feed through its life: the first listener opens it, a second one joins and gets the
// last report, and the host stops being listened to once both are gone.
TEST(HdrSurfaceChannel, DisplayReportsAreSharedAndReplayed) {
    tavro::ChannelMessenger messenger;
    tavro::test::FakeChannelHost host(messenger.host());
    const QString events = QStringLiteral("lumaplane/surface/events");
    host.serveEvents(events);
    HdrSurfaceChannel channel(messenger.app());
    // Declared before the subscriptions and so destroyed after them, because the callbacks hold
    // references to these lists.
    QList<HdrDisplayInfo> first, second;
    auto a = channel.display([&](const HdrDisplayInfo& info) { first << info; });
    // The listen request reaches the host asynchronously, so events are emitted only once it has
    // arrived.
    ASSERT_TRUE(tavro::test::spinUntil([&] { return host.isListening(events); }));
    host.emitEvent(events, tavro::ChannelValue::Map{{"edrHeadroom", 2.5}, {"screenName", "A"}});
    host.emitEvent(events, tavro::ChannelValue::Map{{"event", "viewGone"}});
    ASSERT_TRUE(tavro::test::spinUntil([&] { return first.size() == 1; }));
    auto b = channel.display([&](const HdrDisplayInfo& info) { second << info; });
    // Checked without spinning: the replay happens inside display() itself, before it returns.
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second.first().edrHeadroom, 2.5);
    a.reset();
    b.reset();
    ASSERT_TRUE(tavro::test::spinUntil([&] { return !host.isListening(events); }));
    // A new listener after everyone left starts afresh: nothing replayed.
    QList<HdrDisplayInfo> third;
    auto c = channel.display([&](const HdrDisplayInfo& info) { third << info; });
    // A replay would already have arrived inside display(), as it did for the second listener, so
    // the list can be checked at once.
    EXPECT_TRUE(third.isEmpty());
}

}  // namespace
}  // namespace lumaplane
