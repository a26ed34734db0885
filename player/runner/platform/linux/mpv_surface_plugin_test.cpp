/*
 * Drives the surface plugin through its own method and event channels against a recording engine,
 * then tests the view's range flag and the live engine functions separately. In the plugin tests a
 * call enters at the app end of the messenger, the plugin's worker writes to the engine, and the
 * answer returns over the same channel. Writes are compared as ordered lists, so these tests fix
 * the order of engine calls as well as their content. Two clocks run apart: the engine's time,
 * moved by the worker's pauses, and the timer clock, which a test advances by hand to fire ticks
 * and time limits.
 */
#include "player/runner/platform/linux/mpv_surface_plugin.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace tavro;
using host::MpvHostView;
using host::MpvSurfacePlugin;

namespace {

// An engine whose properties the test sets; writes are recorded. Its time
// moves only when the worker pauses, so waits take no real time.
class FakeMpvApi final : public host::MpvApi {
public:
    // Records the write before looking at `hang` or `refuse`, so a refused or stuck write still
    // shows up in takeWrites(). With "wid" refused, "7 wid=1001" is recorded but the stored
    // property keeps its old value.
    int setOption(qint64 handle, const QString& name, const QString& value) override {
        std::unique_lock lock(mutex);
        writes << QStringLiteral("%1 %2=%3").arg(handle).arg(name, value);
        // A write the engine never returns from until the test lets it.
        if (hang == name + u'=' + value) {
            // Set under the lock just before waiting, so a test can tell that the worker has
            // reached the stuck write. The wait gives the mutex up, which is what lets letGo()
            // take it and clear `hang`.
            hanging = true;
            resume.wait(lock, [this] { return hang.isEmpty(); });
            hanging = false;
        }
        // A negative code, as libmpv uses for errors; the plugin turns it into its "attach-failed"
        // answer.
        if (refuse.contains(name)) return -4;
        properties[name] = value;
        return 0;
    }
    // The handle is ignored: one property table serves all engines of a test. A name never set
    // reads as nullopt, which is different from a property set to "null".
    std::optional<QString> getString(qint64, const QString& name) override {
        std::lock_guard lock(mutex);
        auto it = properties.find(name);
        return it == properties.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void set(const QString& name, const QString& value) {
        std::lock_guard lock(mutex);
        properties[name] = value;
    }
    // Clears `hang` before notifying; the other way round, the woken worker could find the
    // condition still false and go back to sleep for good.
    void letGo() {
        {
            std::lock_guard lock(mutex);
            hang.clear();
        }
        resume.notify_all();
    }
    // Hands the list over and empties it, so each check sees just the writes since the last call.
    QStringList takeWrites() {
        std::lock_guard lock(mutex);
        return std::exchange(writes, {});
    }
    // The methods take this lock because the worker and the test thread both call them. `hanging`
    // and `time` are atomic because tests read them without it.
    std::mutex mutex;
    std::condition_variable resume;
    QString hang;
    std::atomic<bool> hanging{false};
    std::map<QString, QString> properties;
    QStringList refuse;
    QStringList writes;
    std::atomic<double> time{0};
};

// Member order matters: the plugin is given pointers to `api` and `clock` and an end of
// `messenger`, so it is declared after them and destroyed before them.
struct Surface {
    Surface() {
        MpvSurfacePlugin::Environment env;
        env.api = &api;
        env.now = [this] { return api.time.load(); };
        // A pause returns at once and adds its length to the engine's time, so a loop waiting 2 s
        // ends as soon as its pauses add up to 2 s.
        env.sleep = [this](double s) { api.time = api.time.load() + s; };
        env.timers = &clock;
        // Reads `screen` on each call, so a test that changes it is seen by the next display tick
        // without telling the plugin.
        env.windowScreenInfo = [this](QWindow*) { return screen; };
        plugin = std::make_unique<MpvSurfacePlugin>(messenger.host(), env);
    }
    MethodResult call(const char* method, ChannelValue::Map arguments = {}) {
        return test::runTask(channel.invokeMethod(QString::fromLatin1(method), ChannelValue(std::move(arguments))));
    }
    // The plugin's table of views holds weak pointers, so the caller must keep the returned one or
    // the id stops leading to a view. The given `wid` needs no real window and reappears in the
    // recorded "wid=" write.
    std::shared_ptr<MpvHostView> addView(qint64 id, qint64 wid) {
        auto view = std::make_shared<MpvHostView>(nullptr, wid);
        plugin->adopt(view, id);
        return view;
    }
    static ChannelValue::Map attachArgs(qint64 handle, qint64 viewId) {
        return {{QStringLiteral("handle"), handle}, {QStringLiteral("viewId"), viewId}};
    }

    FakeClock clock;
    FakeMpvApi api;
    std::optional<host::DisplayInfo> screen = host::DisplayInfo{1.0, 1.0, QStringLiteral("HDMI-1")};
    ChannelMessenger messenger;
    std::unique_ptr<MpvSurfacePlugin> plugin;
    MethodChannel channel{MpvSurfacePlugin::channelName, messenger.app()};
};

MethodResult error(const char* code, const char* message) {
    return MethodError{QString::fromLatin1(code), QString::fromUtf8(message), {}};
}

TEST(MpvSurfacePlugin, AnswersItsArgumentErrors) {
    Surface s;
    // Held so that view 5 exists and the calls below get past the view lookup to the check of
    // their options.
    auto kept = s.addView(5, 4242);
    EXPECT_EQ(s.call("eligibility"), MethodResult(MethodSuccess{ChannelValue::Map{{QStringLiteral("eligible"), true}}}));
    EXPECT_EQ(s.call("setRect"), MethodResult(MethodSuccess{}));
    // The handle is checked before the method name: "frobnicate" without one is bad-args, and with
    // handle 7 below it is not implemented. A handle of 0 or one sent as text counts as missing.
    const std::pair<const char*, ChannelValue::Map> noHandle[] = {
        {"detach", {}}, {"frobnicate", {}}, {"attach", {{QStringLiteral("handle"), 0}}},
        {"setOption", {{QStringLiteral("handle"), QStringLiteral("12")}}}};
    for (const auto& [method, args] : noHandle)
        EXPECT_EQ(s.call(method, args), MethodResult(MethodError{QStringLiteral("bad-args"),
                                                                 QString::fromLatin1(method) + ": missing handle", {}}));
    EXPECT_EQ(s.call("frobnicate", {{QStringLiteral("handle"), 7}}), MethodResult(MethodNotImplemented{}));
    EXPECT_EQ(s.call("attach", Surface::attachArgs(7, 99)), error("no-view", "attach: unknown viewId"));
    // An explicit null is refused, although leaving "options" out altogether is accepted.
    // Otherwise it must be a list whose entries are lists of exactly two: one or three items fail.
    for (const ChannelValue& options :
         {ChannelValue(), ChannelValue(QStringLiteral("hdr")),
          ChannelValue(ChannelValue::List{ChannelValue(ChannelValue::List{QStringLiteral("a")})}),
          ChannelValue(ChannelValue::List{ChannelValue(ChannelValue::List{"a", "b", "c"})})}) {
        auto args = Surface::attachArgs(7, 5);
        args.emplace_back(QStringLiteral("options"), options);
        EXPECT_EQ(s.call("attach", args), error("bad-args", "attach: bad options"));
    }
    EXPECT_EQ(s.call("setOption", {{QStringLiteral("handle"), 7}, {QStringLiteral("name"), QStringLiteral("hdr")}}),
              error("bad-args", "setOption: name and value"));
    // All the refusals above are decided before the engine is touched; a bad attach must not leave
    // a window id behind.
    EXPECT_TRUE(s.api.takeWrites().isEmpty());
}

TEST(MpvSurfacePlugin, AttachesSwitchesAndKeepsViewsTheEngineMayStillUse) {
    Surface s;
    auto first = s.addView(1, 1001);
    auto second = s.addView(2, 1002);
    auto args = Surface::attachArgs(7, 1);
    args.emplace_back(QStringLiteral("options"),
                      ChannelValue::List{ChannelValue(ChannelValue::List{"target-colorspace-hint", "yes"})});
    EXPECT_EQ(s.call("attach", args), MethodResult(MethodSuccess{}));
    // The window id goes first, the caller's options next and "vid" last, so that video starts
    // with both in place. "vo" is unset here rather than "null", so the plugin makes no output of
    // its own.
    EXPECT_EQ(s.api.takeWrites(), (QStringList{"7 wid=1001", "7 target-colorspace-hint=yes", "7 vid=auto"}));
    EXPECT_EQ(first->attachedHandle, 7);
    EXPECT_TRUE(s.plugin->refreshRunning());

    // To the second view: the first is let go once the engine took the new one.
    EXPECT_EQ(s.call("attach", Surface::attachArgs(7, 2)), MethodResult(MethodSuccess{}));
    EXPECT_FALSE(first->attachedHandle);
    EXPECT_EQ(second->attachedHandle, 7);
    EXPECT_EQ(s.plugin->pendingDetachViews(), 0u);
    // The same view again stores nothing.
    EXPECT_EQ(s.call("attach", Surface::attachArgs(7, 2)), MethodResult(MethodSuccess{}));
    EXPECT_EQ(s.plugin->pendingDetachViews(), 0u);

    // A refusal keeps the superseded view; "vid" is set even after "wid" failed.
    s.api.takeWrites();
    s.api.refuse = {QStringLiteral("wid")};
    EXPECT_EQ(s.call("attach", Surface::attachArgs(7, 1)), error("attach-failed", "attach: mpv refused wid or vid"));
    EXPECT_EQ(s.api.takeWrites(), (QStringList{"7 wid=1001", "7 vid=auto"}));
    // The engine refused the new window id and may still be drawing into the second view, so that
    // one stays held. The first view counts as attached all the same.
    EXPECT_EQ(s.plugin->pendingDetachViews(), 1u);
    EXPECT_EQ(first->attachedHandle, 7);
}

// An engine without an output of its own makes one when attached (an output
// reads the window id only when it is made), and gives it up on detach so
// the next attach makes one for its own view. An engine that has an output
// keeps it.
TEST(MpvSurfacePlugin, AnEngineWithoutOutputMakesOneForTheView) {
    Surface s;
    auto first = s.addView(1, 1001);
    s.api.set(QStringLiteral("vo"), QStringLiteral("null"));
    EXPECT_EQ(s.call("attach", Surface::attachArgs(7, 1)), MethodResult(MethodSuccess{}));
    // "gpu-context" must come before "vo", since setting "vo" makes the output, and both follow
    // "wid", which the output reads at that moment.
    EXPECT_EQ(s.api.takeWrites(), (QStringList{"7 wid=1001", "7 gpu-context=x11egl", "7 vo=gpu,x11", "7 vid=auto"}));
    EXPECT_EQ(s.call("detach", {{QStringLiteral("handle"), 7}}), MethodResult(MethodSuccess{}));
    EXPECT_EQ(s.api.takeWrites(), (QStringList{"7 vid=no", "7 vo=null", "7 gpu-context=auto"}));

    auto second = s.addView(2, 1002);
    // Handle 7 is used again with an output of its own. The detach below writes just "vid=no",
    // which shows that the plugin no longer remembers having made an output for this handle.
    s.api.set(QStringLiteral("vo"), QStringLiteral("libmpv"));
    EXPECT_EQ(s.call("attach", Surface::attachArgs(7, 2)), MethodResult(MethodSuccess{}));
    EXPECT_EQ(s.call("detach", {{QStringLiteral("handle"), 7}}), MethodResult(MethodSuccess{}));
    EXPECT_EQ(s.api.takeWrites(), (QStringList{"7 wid=1002", "7 vid=auto", "7 vid=no"}));
}

TEST(MpvSurfacePlugin, WaitsForTheVideoOutput) {
    Surface s;
    const auto awaitOutput = [&] { return s.call("awaitVideoOutput", {{QStringLiteral("handle"), 7}}); };
    const auto outcome = [](bool started, bool failed) {
        return MethodResult(MethodSuccess{ChannelValue::Map{{QStringLiteral("started"), started},
                                                            {QStringLiteral("failed"), failed}}});
    };
    // Nothing yet for 2 s: timed out, with its line.
    test::LogCapture log;
    EXPECT_EQ(awaitOutput(), outcome(false, false));
    // Measured on the engine's time, which nothing but the worker's pauses moves: reaching 2.0
    // proves that the worker waited its full limit.
    EXPECT_GE(s.api.time.load(), 2.0);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("video output did not start within 2.0s")));
    // Audio only starts at once.
    s.api.set(QStringLiteral("track-list"), QStringLiteral(R"([{"type": "audio", "selected": true}])"));
    EXPECT_EQ(awaitOutput(), outcome(true, false));
    // A file still opening: its video track is listed, not yet selected, and
    // "vid" reads what it was asked for. Not a failure: it waits.
    s.api.set(QStringLiteral("track-list"), QStringLiteral(R"([{"type": "video", "selected": false}])"));
    s.api.set(QStringLiteral("vid"), QStringLiteral("auto"));
    EXPECT_EQ(awaitOutput(), outcome(false, false));
    // A video track the engine deselected: failed.
    s.api.set(QStringLiteral("vid"), QStringLiteral("no"));
    EXPECT_EQ(awaitOutput(), outcome(false, true));
    // "vid" still reads "no" and the video track is still unselected, yet the answer is started: a
    // current output outweighs both signs of failure.
    s.api.set(QStringLiteral("current-vo"), QStringLiteral("gpu"));
    EXPECT_EQ(awaitOutput(), outcome(true, false));
}

TEST(MpvSurfacePlugin, DetachWaitsForTheOutputAndKeepsViewsItNeverLetGo) {
    Surface s;
    auto view = s.addView(1, 1001);
    ASSERT_EQ(s.call("attach", Surface::attachArgs(7, 1)), MethodResult(MethodSuccess{}));
    // The fake never clears this by itself, so the detach below sees an output that does not go
    // away and waits until its limit.
    s.api.set(QStringLiteral("current-vo"), QStringLiteral("gpu"));
    test::LogCapture log;
    const double before = s.api.time.load();
    EXPECT_EQ(s.call("detach", {{QStringLiteral("handle"), 7}}), MethodResult(MethodSuccess{}));
    // The worker's own 3 s wait runs out here. The timer clock stands still, so the 3.5 s limit on
    // the whole detach cannot be what ended it.
    EXPECT_GE(s.api.time.load() - before, 3.0);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("keeping 1 host view(s) alive")));
    EXPECT_EQ(s.plugin->pendingDetachViews(), 1u);
    // The display tick stops with the detach, even though a view is still held.
    EXPECT_FALSE(s.plugin->refreshRunning());

    // A view leaving its window while attached detaches its engine without
    // a call from App; once the output clears, the view is let go.
    Surface t;
    auto leaving = t.addView(3, 1003);
    ASSERT_EQ(t.call("attach", Surface::attachArgs(9, 3)), MethodResult(MethodSuccess{}));
    t.api.takeWrites();
    std::weak_ptr<MpvHostView> weak = leaving;
    leaving->leaveWindow();
    // Drops the test's own reference, so the view lives on only as long as the plugin holds it.
    leaving.reset();
    // Each poll empties the list, so this works because a single write is expected; two writes
    // could be split between polls and never match.
    ASSERT_TRUE(test::spinUntil([&] { return t.api.takeWrites() == QStringList{"9 vid=no"}; }));
    ASSERT_TRUE(test::spinUntil([&] { return weak.expired(); }));
}

// An engine that never returns from letting go of its output (stuck with
// it): detach answers all the same, the views stay held, and when the engine
// comes back with its output gone they are let go.
TEST(MpvSurfacePlugin, DetachAnswersWhileTheEngineHangs) {
    Surface s;
    auto view = s.addView(1, 1001);
    ASSERT_EQ(s.call("attach", Surface::attachArgs(7, 1)), MethodResult(MethodSuccess{}));
    s.api.hang = QStringLiteral("vid=no");
    // Declared after `s`, so it runs before `s` is torn down, also when an ASSERT returns early.
    // Without it the worker would still be stuck inside the fake engine while that is being
    // destroyed.
    const auto letGo = qScopeGuard([&] { s.api.letGo(); });
    test::LogCapture log;
    test::detail::Completion completion;
    std::optional<MethodResult> answer;
    // Started without waiting for the answer: `s.call` would block here, since the answer depends
    // on the clock being advanced further down.
    auto driver = test::detail::drive(
        s.channel.invokeMethod(QStringLiteral("detach"), ChannelValue::Map{{QStringLiteral("handle"), 7}}),
        completion, answer);
    ASSERT_TRUE(test::spinUntil([&] { return s.api.hanging.load(); }));
    // 3400 ms is just short of the 3.5 s limit and must give no answer; the 100 ms added below
    // make it 3500 ms and bring it.
    s.clock.advance(std::chrono::milliseconds(3400));
    QCoreApplication::processEvents();
    EXPECT_FALSE(completion.done) << "answered before its bound";
    s.clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::spinUntil([&] { return completion.done; })) << "detach did not answer";
    EXPECT_EQ(answer, MethodResult(MethodSuccess{}));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("detach timed out after 3.5s")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("keeping 1 host view(s) alive")));
    EXPECT_EQ(s.plugin->pendingDetachViews(), 1u);
    // Neither the display tick nor the time limit of the detach may leave a timer behind.
    EXPECT_EQ(s.clock.pendingTimers(), 0u);

    std::weak_ptr<MpvHostView> weak = view;
    // From here the plugin's pending entry is what keeps the view alive, so the expiry below
    // proves that the entry was dropped.
    view.reset();
    s.api.letGo();
    // The late end of the stuck write has to travel from the worker back to the UI thread, hence
    // the polling.
    ASSERT_TRUE(test::spinUntil([&] { return s.plugin->pendingDetachViews() == 0; }));
    EXPECT_TRUE(weak.expired());
}

TEST(MpvSurfacePlugin, SendsTheDisplayRecordWhenItChanges) {
    Surface s;
    EventChannel events(MpvSurfacePlugin::eventsName, s.messenger.app());
    std::vector<ChannelValue> records;
    QObject::connect(&events, &EventChannel::eventReceived, [&](const ChannelValue& e) { records.push_back(e); });
    ASSERT_TRUE(std::holds_alternative<MethodSuccess>(test::runTask(events.listen())));
    // The first record comes from listening alone, before any view is attached and any tick runs.
    ASSERT_TRUE(test::spinUntil([&] { return records.size() == 1; }));
    EXPECT_EQ(records[0], ChannelValue(ChannelValue::Map{{QStringLiteral("edrHeadroom"), 1.0},
                                                         {QStringLiteral("potentialHeadroom"), 1.0},
                                                         {QStringLiteral("screenName"), QStringLiteral("HDMI-1")}}));
    auto view = s.addView(1, 1001);
    ASSERT_EQ(s.call("attach", Surface::attachArgs(7, 1)), MethodResult(MethodSuccess{}));
    // Ticks send only what moved by more than 0.01 since the last record sent.
    s.screen->edrHeadroom = 1.005;
    s.clock.advance(std::chrono::seconds(1));
    s.screen->edrHeadroom = 1.012;
    s.clock.advance(std::chrono::seconds(1));
    s.screen->screenName = QStringLiteral("DP-2");
    s.clock.advance(std::chrono::seconds(1));
    // One record from listening, one for 1.012 and one for the new screen name; a record for 1.005
    // would shift the indexes checked below.
    ASSERT_TRUE(test::spinUntil([&] { return records.size() == 3; }));
    EXPECT_EQ(*records[1].value(QStringLiteral("edrHeadroom")), ChannelValue(1.012));
    EXPECT_EQ(*records[2].value(QStringLiteral("screenName")), ChannelValue(QStringLiteral("DP-2")));
    // After the last detach no tick runs.
    s.api.set(QStringLiteral("current-vo"), QString());
    ASSERT_EQ(s.call("detach", {{QStringLiteral("handle"), 7}}), MethodResult(MethodSuccess{}));
    EXPECT_EQ(s.clock.pendingTimers(), 0u);
}

// A layer tree for the range flag walk.
struct FakeLayer final : host::SurfaceLayer {
    bool output = true;
    bool wants = false;
    std::optional<QString> space;
    std::optional<quintptr> metadata;
    std::vector<SurfaceLayer*> children;
    // Counts every call of the setter, even one that leaves the flag as it was.
    int toggles = 0;
    bool isOutputLayer() const override { return output; }
    bool wantsExtendedRange() const override { return wants; }
    void setWantsExtendedRange(bool w) override {
        wants = w;
        ++toggles;
    }
    std::optional<QString> colorSpaceName() const override { return space; }
    std::optional<quintptr> metadataIdentity() const override { return metadata; }
    std::vector<SurfaceLayer*> sublayers() const override { return children; }
};

TEST(MpvHostView, ReappliesTheRangeFlagOnlyAfterTheEngineChangedALayer) {
    FakeLayer root, a, b, c;
    root.output = false;
    root.children = {&a, &b};
    b.children = {&c};
    // The root is no output layer and is left out, but its children are still walked. The last
    // sibling comes first and a layer comes before its own children: b, then c under it, then a.
    EXPECT_EQ(host::outputLayers(&root), (std::vector<host::SurfaceLayer*>{&b, &c, &a}));
    EXPECT_TRUE(host::outputLayers(nullptr).empty());

    MpvHostView view(nullptr, 1);
    view.commitEdrState();  // no tree on this desktop: nothing
    EXPECT_TRUE(view.committedEdr().empty());
    view.setRootLayer(&root);
    a.wants = true;
    a.space = QStringLiteral("itur_2100_PQ");
    view.commitEdrState();
    // Two calls for one change: the flag is taken away and given back, since setting it to the
    // value it already has would change nothing.
    EXPECT_EQ(a.toggles, 2);
    EXPECT_EQ(b.toggles, 0) << "a layer that does not ask for the range is never switched on";
    // The recorded state is the flag, the colour space and the metadata identity in one string,
    // with "none" for what is absent. It is kept for layers that were not toggled too.
    EXPECT_EQ(view.committedEdr().at(&b), QStringLiteral("false none none"));
    view.commitEdrState();
    EXPECT_EQ(a.toggles, 2) << "no change, no toggle";
    a.metadata = 42;  // a new metadata object
    view.commitEdrState();
    // New metadata alone, with flag and colour space unchanged, is enough for another off and on:
    // 2 + 2 = 4.
    EXPECT_EQ(a.toggles, 4);
    EXPECT_EQ(view.committedEdr().at(&a), QStringLiteral("true itur_2100_PQ 42"));
}

// The engine functions as the process offers them.
int fakeSet(void*, const char*, const char*) { return 0; }
// Returns the engine pointer's own text, which proves that the leased pointer reaches the
// function. Texts are allocated with strdup so that fakeFree can release them; nullptr stands for
// a property without a value.
char* fakeGet(void* engine, const char* name) {
    if (QByteArray(name) == "empty") return strdup("");
    if (QByteArray(name) == "current-vo") return nullptr;
    return strdup(static_cast<const char*>(engine));
}
// Global because the fakes are plain function pointers and cannot capture a counter.
std::atomic<int> freed{0};
void fakeFree(void* text) {
    ++freed;
    free(text);
}

TEST(LiveMpvApi, ReachesOnlyLiveEnginesThroughTheFunctionsItFound) {
    auto lookup = [](std::initializer_list<const char*> present) {
        // Copied into owned strings because the list's storage ends with the call to `lookup`,
        // while the returned function is used later.
        std::vector<QByteArray> names(present.begin(), present.end());
        return [names](const char* name) -> void* {
            if (std::find(names.begin(), names.end(), QByteArray(name)) == names.end()) return nullptr;
            if (QByteArray(name) == "mpv_set_property_string") return reinterpret_cast<void*>(&fakeSet);
            if (QByteArray(name) == "mpv_get_property_string") return reinterpret_cast<void*>(&fakeGet);
            return reinterpret_cast<void*>(&fakeFree);
        };
    };
    // Static, so the `leases` lambda can use it without a capture.
    static char engine[] = "engine text";
    auto leases = [](qint64 handle) {
        return handle == 7 ? host::LiveMpvApi::Lease{nullptr, engine} : host::LiveMpvApi::Lease{};
    };

    // The getter is missing, and that disables everything: setOption answers notImplemented
    // although its own function was found.
    host::LiveMpvApi partial(lookup({"mpv_set_property_string", "mpv_free"}), leases);
    EXPECT_FALSE(partial.hasSymbols());
    {
        test::LogCapture log;
        // Eight threads hit the missing functions at the same time, and the getString after them
        // once more; the log line must still appear exactly once.
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] { EXPECT_EQ(partial.setOption(7, "vid", "no"), host::LiveMpvApi::notImplemented); });
        for (auto& t : threads) t.join();
        EXPECT_FALSE(partial.getString(7, QStringLiteral("vid")));
        EXPECT_EQ(log.joined().count(QStringLiteral("libmpv symbols not found")), 1);
    }

    host::LiveMpvApi api(lookup({"mpv_set_property_string", "mpv_get_property_string", "mpv_free"}), leases);
    ASSERT_TRUE(api.hasSymbols());
    EXPECT_EQ(api.setOption(7, QStringLiteral("vid"), QStringLiteral("auto")), 0);
    // Handle 8 has no lease, so the engine function is not called. The code differs from
    // notImplemented, which means that the functions themselves are missing.
    EXPECT_EQ(api.setOption(8, QStringLiteral("vid"), QStringLiteral("auto")), host::LiveMpvApi::invalidParameter);
    freed = 0;
    EXPECT_EQ(api.getString(7, QStringLiteral("track-list")), QStringLiteral("engine text"));
    // Empty text is still a value and must not turn into nullopt, which is kept for a null answer
    // or a dead engine.
    EXPECT_EQ(api.getString(7, QStringLiteral("empty")), QString(""));
    EXPECT_EQ(api.getString(7, QStringLiteral("current-vo")), std::nullopt);
    EXPECT_EQ(api.getString(8, QStringLiteral("track-list")), std::nullopt);
    // One free for each text handed out, "track-list" and "empty". The null answer and the dead
    // handle 8 have nothing to free.
    EXPECT_EQ(freed.load(), 2);
}

}  // namespace
