// The update notifier over the host's updater (a scripted host on a channel
// messenger of the test's own) and over a scripted backend: what the state
// shows after each answer, and what the clearing rules keep.
#include "player/core/update/host_update_backend.h"
#include "player/core/update/update_notifier.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/platform/host_channels.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/provider_container.h"
#include "tests/fakes/fake_channel_host.h"
#include "tests/fakes/scripted_update_backend.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace tavro {
namespace {

const QString updater = MacOSUpdater::channelName;

using ScriptedBackend = test::ScriptedUpdateBackend;

// A fixed version that tests can wait for and compare with, independent of the test program's own
// version.
InstalledVersionReader versionReader() {
    return []() -> QCoro::Task<QString> { co_return QStringLiteral("1.4.0"); };
}

// Builds a fresh container for each start, so one test can run several cases by dropping the
// subscription and the container in between. The notifier, the state rules and the provider wiring
// are real; the host or the backend is scripted.
class UpdateStateTest : public ::testing::Test {
protected:
    // A container whose update notifier runs over `backend` (none: the
    // host's updater on the test's messenger).
    void startWith(std::shared_ptr<ScriptedBackend> backend = nullptr) {
        std::vector<Override> overrides{hostChannelEndProvider.overrideWithValue(&messenger.app()),
                                        installedVersionReaderProvider.overrideWithValue(versionReader()),
                                        appLifecycleSourceProvider.overrideWithValue(lifecycle),
                                        installPermissionCheckProvider.overrideWithValue(
                                            [this]() -> QCoro::Task<bool> { co_return permission; })};
        // Without this override the real factory runs and looks for an updater on the test's
        // messenger.
        if (backend)
            overrides.push_back(updateBackendFactoryProvider.overrideWithValue(test::scriptedBackendFactory(backend)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        // Listening creates the notifier, whose queued init() can then run once the event loop
        // turns. The callback has nothing to do because tests read the state directly.
        subscription.emplace(container->listen(updateProvider, [](const auto&, const auto&) {}));
    }
    UpdateState state() { return container->read(updateProvider); }
    std::shared_ptr<UpdateNotifier> notifier() { return container->notifier(updateProvider); }
    // init() starts from a zero timer and waits several times, so the state is not ready when
    // startWith() returns; tests wait here for the field they need.
    bool settle(std::function<bool(const UpdateState&)> done) {
        return test::spinUntil([&] { return done(state()); });
    }

    ChannelMessenger messenger;
    test::FakeChannelHost host{messenger.host()};
    std::shared_ptr<AppLifecycleSource> lifecycle = std::make_shared<AppLifecycleSource>();
    // The permission override reads this member when it is called, so a test can change the answer
    // after the container is built.
    bool permission = false;
    std::unique_ptr<ProviderContainer> container;
    // Members are destroyed in reverse order: the subscription goes first, then the container, and
    // only then the messenger that the notifier talks through.
    std::optional<ProviderSubscription<UpdateState>> subscription;
};

TEST_F(UpdateStateTest, HostTracksItCannotNameReadAsStable) {
    struct Case {
        const char* name;
        std::function<void(test::FakeChannelHost&)> script;
        UpdateTrack track;
    };
    // Matching is exact: "beta" gives beta but "Beta" gives stable. A null, the number 2 and a
    // host error also read as stable and do not stop the start-up, since the other fields are
    // still filled in.
    const Case cases[] = {
        {"beta", [](auto& h) { h.answer(updater, "getTrack", "beta"); }, UpdateTrack::beta},
        {"Beta", [](auto& h) { h.answer(updater, "getTrack", "Beta"); }, UpdateTrack::stable},
        {"unknown", [](auto& h) { h.answer(updater, "getTrack", "nightly"); }, UpdateTrack::stable},
        {"null", [](auto& h) { h.answer(updater, "getTrack", nullptr); }, UpdateTrack::stable},
        {"number", [](auto& h) { h.answer(updater, "getTrack", qint32(2)); }, UpdateTrack::stable},
        {"error", [](auto& h) { h.fail(updater, "getTrack", "io", "settings unreadable"); }, UpdateTrack::stable},
    };
    for (const Case& c : cases) {
        host.serve(updater);
        c.script(host);
        startWith();
        // The tracks, the current track and the check behaviour arrive in one change after
        // start(), so tracks being present means the rest can be read too.
        ASSERT_TRUE(settle([](const UpdateState& s) { return !s.availableTracks.empty(); })) << c.name;
        EXPECT_EQ(state().currentTrack, c.track) << c.name;
        EXPECT_EQ(state().manualCheck, ManualCheckBehaviour::delegatesToHost) << c.name;
        EXPECT_EQ(state().currentVersion, QStringLiteral("1.4.0")) << c.name;
        // The old notifier is torn down before its channel stops being served, and the next case
        // begins with a new one.
        subscription.reset();
        container.reset();
        host.stopServing(updater);
    }
}

TEST_F(UpdateStateTest, WithoutAHostUpdaterThereIsNoBackendAndNothingActs) {
    EXPECT_EQ(test::runTask(createUpdateBackend(messenger.app())), nullptr);

    startWith();
    // The version is the one field published without a backend. backend_ is null at this point
    // whether or not the factory has answered yet, so the calls below return at their first guard.
    ASSERT_TRUE(settle([](const UpdateState& s) { return !s.currentVersion.isEmpty(); }));
    test::runTask(notifier()->checkForUpdate());
    test::runTask(notifier()->requestUpdate());
    test::runTask(notifier()->selectTrack(UpdateTrack::beta));
    test::runTask(notifier()->restart());
    // Comparing the whole state with a default one also catches side effects such as a leftover
    // isApplying or notice.
    UpdateState expected;
    expected.currentVersion = QStringLiteral("1.4.0");
    EXPECT_EQ(state(), expected);
    EXPECT_FALSE(notifier()->canUpdateInPlace());
}

TEST_F(UpdateStateTest, HostChecksAreHandedOverAndRefusedTracksShowTheHostsReason) {
    host.serve(updater);
    host.answer(updater, "getTrack", "stable");
    host.answer(updater, "checkForUpdates");
    host.fail(updater, "setTrack", "bad-arguments", "host.conf is read-only");
    startWith();
    ASSERT_TRUE(settle([](const UpdateState& s) { return !s.availableTracks.empty(); }));
    EXPECT_EQ(state().availableTracks, (std::set{UpdateTrack::stable, UpdateTrack::beta, UpdateTrack::dev}));

    // Each check goes to the host, which shows its own dialog.
    const UpdateState before = state();
    test::runTask(notifier()->checkForUpdate());
    test::runTask(notifier()->checkForUpdate());
    int checks = 0;
    // The recorded calls include others, such as getTrack, so only the matching ones are counted;
    // each comparison adds 1 or 0.
    for (const MethodCall& call : host.calls(updater)) checks += call.method == QStringLiteral("checkForUpdates");
    EXPECT_EQ(checks, 2);
    // A check handed to the host sets neither isChecking nor a notice, so the state before and
    // after must be equal in every field.
    EXPECT_EQ(state(), before);

    test::runTask(notifier()->selectTrack(UpdateTrack::beta));
    // The choice travels to the host as the track's lower-case name.
    EXPECT_EQ(host.calls(updater).back(), (MethodCall{QStringLiteral("setTrack"), ChannelValue("beta")}));
    // A refused switch reports an error without moving the current track.
    EXPECT_EQ(state().currentTrack, UpdateTrack::stable);
    // The host's message becomes the detail. Its code, "bad-arguments", does not appear in the
    // problem.
    EXPECT_EQ(state().error, (UpdateProblem{UpdateIssue::saveChoiceFailed, QStringLiteral("host.conf is read-only"), {}}));

    // A later choice the host keeps clears the error.
    host.answer(updater, "setTrack");
    test::runTask(notifier()->selectTrack(UpdateTrack::dev));
    EXPECT_EQ(state().currentTrack, UpdateTrack::dev);
    // The applied outcome carries clearError, which removes the refusal from the earlier attempt.
    EXPECT_EQ(state().error, std::nullopt);
}

TEST_F(UpdateStateTest, TheHostsFindingsBecomeTheAvailableUpdateAndAreNotTrusted) {
    host.serve(updater);
    host.answer(updater, "getTrack", "beta");
    // Found before App listened: read at start-up.
    host.answer(updater, "getAvailableUpdate",
                ChannelValue::Map{{"version", "1.5.0"}, {"channel", "beta"}, {"url", "https://example.test/r/1.5.0"}});
    startWith();
    ASSERT_TRUE(settle([](const UpdateState& s) { return s.availableUpdate.has_value(); }));
    const QString page = QStringLiteral("https://example.test/r/1.5.0");
    // The one url from the host fills both the release page and the release notes, and the update
    // is not marked as staged.
    EXPECT_EQ(state().availableUpdate, (AvailableUpdate{QStringLiteral("1.5.0"), page, page, false}));

    // Later findings are the host's calls to App.
    MethodChannel fromHost(updater, messenger.host());
    struct Case {
        const char* name;
        ChannelValue sent;
        std::optional<AvailableUpdate> shown;
    };
    // The version decides whether there is an update at all: " 1.7.0 " is trimmed to "1.7.0",
    // while a missing, blank or numeric one gives none. The page is judged separately, so a
    // javascript or file address is emptied and the version still shows.
    const Case cases[] = {
        {"up to date", ChannelValue(), std::nullopt},
        {"http page", ChannelValue::Map{{"version", "1.6.0"}, {"url", "http://127.0.0.1:8080/r"}},
         AvailableUpdate{"1.6.0", "http://127.0.0.1:8080/r", "http://127.0.0.1:8080/r", false}},
        {"script page dropped", ChannelValue::Map{{"version", " 1.7.0 "}, {"url", "javascript:alert(1)"}},
         AvailableUpdate{"1.7.0", "", "", false}},
        {"file page dropped", ChannelValue::Map{{"version", "1.7.1"}, {"url", "file:///etc/passwd"}},
         AvailableUpdate{"1.7.1", "", "", false}},
        {"no version", ChannelValue::Map{{"url", "https://example.test/r"}}, std::nullopt},
        {"blank version", ChannelValue::Map{{"version", "  "}}, std::nullopt},
        {"number version", ChannelValue::Map{{"version", qint32(2)}}, std::nullopt},
        {"not a map", ChannelValue("1.8.0"), std::nullopt},
    };
    for (const Case& c : cases) {
        // Something to clear or replace first.
        test::runTask(fromHost.invokeMethod(QStringLiteral("availableUpdate"), ChannelValue::Map{{"version", "0.0.1"}}));
        // The marker version has to be visible first, or a case that expects no update could pass
        // on a state that was already empty.
        ASSERT_TRUE(settle([](const UpdateState& s) { return s.availableUpdate && s.availableUpdate->version == "0.0.1"; }));
        // The host gets a plain success even for a message that is turned into no update, so it
        // cannot tell the two apart from the reply.
        EXPECT_EQ(test::runTask(fromHost.invokeMethod(QStringLiteral("availableUpdate"), c.sent)),
                  MethodResult(MethodSuccess{}))
            << c.name;
        EXPECT_EQ(state().availableUpdate, c.shown) << c.name;
    }
    // An unknown method is answered as not implemented, which shows that a handler is still there;
    // the last check of this test expects no handler.
    EXPECT_EQ(test::runTask(fromHost.invokeMethod(QStringLiteral("install"))), MethodResult(MethodNotImplemented{}));

    // Once the notifier is gone App no longer listens.
    subscription.reset();
    container.reset();
    // The condition is never true, so this turns the event loop for the full 20 ms and gives the
    // spawned backend disposal time to finish.
    test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(std::holds_alternative<MethodNoHandler>(
        test::runTask(fromHost.invokeMethod(QStringLiteral("availableUpdate"), ChannelValue()))));
}

TEST_F(UpdateStateTest, RequestOutcomesSetTheState) {
    struct Case {
        const char* name;
        // A function and not a plain value, so that one case can throw where the others return.
        std::function<UpdateOutcome()> outcome;
        std::function<void(const UpdateState&)> expect;
    };
    // Shared by the scripted outcome and the expectation, to show that the problem reaches the
    // state unchanged.
    const UpdateProblem broken{UpdateIssue::installFailed, QStringLiteral("disk full"), {}};
    const Case cases[] = {
        {"deferred", [] { return UpdateOutcome(UpdateDeferred{}); },
         [](const UpdateState& s) {
             EXPECT_EQ(s.notice, UpdateNotice::handedOff);
             EXPECT_EQ(s.availableUpdate, std::nullopt);
         }},
        {"failed", [&] { return UpdateOutcome(UpdateFailed{broken}); },
         [&](const UpdateState& s) { EXPECT_EQ(s.error, broken); }},
        {"up to date", [] { return UpdateOutcome(UpdateUpToDate{}); },
         [](const UpdateState& s) {
             EXPECT_EQ(s.notice, UpdateNotice::upToDate);
             EXPECT_EQ(s.availableUpdate, std::nullopt);
         }},
        {"installed", [] { return UpdateOutcome(UpdateInstalled{true}); },
         [](const UpdateState& s) {
             EXPECT_TRUE(s.restartRequired);
             EXPECT_EQ(s.availableUpdate, std::nullopt);
         }},
        // A backend that throws still ends the request, with its error.
        {"throws", []() -> UpdateOutcome { throw std::runtime_error("installer crashed"); },
         [](const UpdateState& s) {
             EXPECT_EQ(s.error, (UpdateProblem{UpdateIssue::failed, QStringLiteral("installer crashed"), {}}));
         }},
    };
    for (const Case& c : cases) {
        auto backend = std::make_shared<ScriptedBackend>();
        backend->outcomes.push_back(c.outcome);
        startWith(backend);
        ASSERT_TRUE(settle([](const UpdateState& s) { return !s.availableTracks.empty(); })) << c.name;
        // Gives the outcome something to clear. Without an available update beforehand, the checks
        // for none would prove nothing.
        backend->sink(AvailableUpdate{QStringLiteral("1.5.0"), QStringLiteral("https://tavro.example/1.5.0"), {}, false});
        ASSERT_TRUE(state().availableUpdate) << c.name;
        test::runTask(notifier()->requestUpdate());
        // Names the case in failures reported from inside the expect function, which has no access
        // to the name.
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(state().isApplying);
        // The notifier itself writes only 0.0, so 0.37 must have come through the progress
        // callback. It also shows that ending a request does not reset the progress.
        EXPECT_DOUBLE_EQ(state().downloadProgress, 0.37);
        c.expect(state());
        subscription.reset();
        container.reset();
        // Checked without turning the event loop, so resetting the container must itself have
        // started the backend's disposal.
        EXPECT_TRUE(backend->disposed);
    }
}

TEST_F(UpdateStateTest, OneRequestAtATimeAndFailedChecksSayWhy) {
    auto backend = std::make_shared<ScriptedBackend>();
    // Holds the request open at the gate, so the test can look at the state and try a second
    // request in the meantime.
    backend->holdRequests = true;
    backend->outcomes.push_back([] { return UpdateOutcome(UpdateUpToDate{}); });
    startWith(backend);
    ASSERT_TRUE(settle([](const UpdateState& s) { return !s.availableTracks.empty(); }));
    // checksAndInstalls gets no start-up check.
    EXPECT_EQ(backend->checks, 0);

    // The coroutine runs up to its first real wait before returning, which is why isApplying can
    // be read on the next line.
    auto first = notifier()->requestUpdate();
    EXPECT_TRUE(state().isApplying);
    // Finishes although the gate is still closed, because the isApplying guard returns before
    // reaching the backend.
    test::runTask(notifier()->requestUpdate());
    EXPECT_EQ(backend->requests, 1);
    backend->gate.complete();
    test::runTask(std::move(first));
    EXPECT_EQ(state().notice, UpdateNotice::upToDate);

    // From here checkForUpdate() takes the path through refresh(), as it asks the backend for its
    // behaviour on every call.
    backend->behaviour = ManualCheckBehaviour::unavailable;
    backend->checkFailure = QStringLiteral("feed unreachable");
    test::runTask(notifier()->checkForUpdate());
    EXPECT_FALSE(state().isChecking);
    // The up-to-date notice from the first request was cleared when the check began, so old news
    // does not stand beside the new error.
    EXPECT_EQ(state().notice, std::nullopt);
    EXPECT_EQ(state().error, (UpdateProblem{UpdateIssue::checkFailed, QStringLiteral("feed unreachable"), {}}));
}

TEST_F(UpdateStateTest, TrackAnswersReplaceEachOther) {
    auto backend = std::make_shared<ScriptedBackend>();
    // The first step is a failed request, so that the following track answer has an error to
    // remove.
    backend->outcomes.push_back([] { return UpdateOutcome(UpdateFailed{UpdateProblem{UpdateIssue::failed, {}, {}}}); });
    const UpdateProblem refused{UpdateIssue::saveChoiceFailed, QStringLiteral("no"), {}};
    // One answer is scripted for each of the four track choices below, in this order.
    backend->trackOutcomes = {TrackSwitchNotPublished{UpdateTrack::dev}, TrackSwitchUnsupported{refused},
                              TrackSwitchDeferred{QStringLiteral("Switch in the store"), QStringLiteral("https://x.example")},
                              TrackSwitchApplied{}};
    startWith(backend);
    ASSERT_TRUE(settle([](const UpdateState& s) { return !s.availableTracks.empty(); }));
    test::runTask(notifier()->requestUpdate());
    ASSERT_TRUE(state().error);

    test::runTask(notifier()->selectTrack(UpdateTrack::dev));
    // A track that is not published replaces the error, as that change clears the error and names
    // the track problem together.
    EXPECT_EQ(state().error, std::nullopt);
    EXPECT_EQ(state().trackNotPublished, TrackNotPublished{UpdateTrack::dev});

    test::runTask(notifier()->selectTrack(UpdateTrack::beta));
    EXPECT_EQ(state().error, refused);
    // The reverse also holds: setting an error drops the earlier track problem.
    EXPECT_EQ(state().trackNotPublished, std::nullopt);

    test::runTask(notifier()->selectTrack(UpdateTrack::beta));
    // A deferred switch only adds instructions and a link. The refusal from the step before stays
    // in the state until the applied switch clears it.
    EXPECT_EQ(state().trackNotice, QStringLiteral("Switch in the store"));
    EXPECT_EQ(state().trackUrl, QStringLiteral("https://x.example"));

    test::runTask(notifier()->selectTrack(UpdateTrack::beta));
    // An applied switch is the only one of the four answers that updates the current track, and it
    // clears the leftovers of the other three.
    EXPECT_EQ(state().currentTrack, UpdateTrack::beta);
    EXPECT_EQ(state().error, std::nullopt);
    EXPECT_EQ(state().trackNotice, std::nullopt);
    EXPECT_EQ(state().trackUrl, std::nullopt);
}

TEST_F(UpdateStateTest, AWaitingInstallResumesWhenTheAppComesBack) {
    auto backend = std::make_shared<ScriptedBackend>();
    const UpdateProblem denied{UpdateIssue::installPermissionDenied, {}, {}};
    // Two denied outcomes serve the two explicit requests below; the installed one after them is
    // for the request that the resume starts by itself.
    for (int i = 0; i < 2; ++i)
        backend->outcomes.push_back([&] { return UpdateOutcome(UpdateUnsupported{denied, true}); });
    backend->outcomes.push_back([] { return UpdateOutcome(UpdateInstalled{false}); });
    startWith(backend);
    ASSERT_TRUE(settle([](const UpdateState& s) { return !s.availableTracks.empty(); }));

    // Still not allowed: the still-denied text, and no more waiting.
    test::runTask(notifier()->requestUpdate());
    EXPECT_EQ(state().error, denied);
    // The permission is still false here, so the resume ends the waiting with a different issue
    // from the one the request reported.
    Q_EMIT lifecycle->changed(AppLifecycleState::resumed);
    ASSERT_TRUE(settle([](const UpdateState& s) {
        return s.error && s.error->issue == UpdateIssue::installPermissionStillDenied;
    }));
    // No longer waiting: a later return starts nothing.
    Q_EMIT lifecycle->changed(AppLifecycleState::resumed);
    // Lets queued work run first, so that a request started by mistake would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->requests, 1);

    // Allowed on return: the request runs again.
    test::runTask(notifier()->requestUpdate());
    // Must change before the signal, because the permission is checked when the app resumes and
    // not when the request was refused.
    permission = true;
    Q_EMIT lifecycle->changed(AppLifecycleState::resumed);
    // Two requests came from the test itself, so the third can only be the one started by the
    // resume.
    ASSERT_TRUE(settle([&](const UpdateState&) { return backend->requests == 3; }));
    // The repeated request cleared the denial when it began, and an installed outcome sets no new
    // error.
    EXPECT_EQ(state().error, std::nullopt);
}

TEST_F(UpdateStateTest, ErrorRuleDropsTrackNotPublished) {
    UpdateState s;
    s = s.copyWith({.trackNotPublished = TrackNotPublished{UpdateTrack::beta}});
    // A change that leaves the error alone keeps the track problem.
    EXPECT_EQ(s.copyWith({.isChecking = true}).trackNotPublished, TrackNotPublished{UpdateTrack::beta});
    EXPECT_EQ(s.copyWith({.clearError = true}).trackNotPublished, std::nullopt);
    // Even a problem with no issue, detail or message counts as setting the error, because the
    // optional holds a value.
    EXPECT_EQ(s.copyWith({.error = UpdateProblem{}}).trackNotPublished, std::nullopt);
    s = s.copyWith({.trackUrl = QStringLiteral("https://a.example")});
    // The instructions and the link are separate fields: replacing one keeps the other, and the
    // link goes only through its own flag.
    EXPECT_EQ(s.copyWith({.trackNotice = QStringLiteral("n")}).trackUrl, QStringLiteral("https://a.example"));
    EXPECT_EQ(s.copyWith({.clearTrackUrl = true}).trackUrl, std::nullopt);
}

}  // namespace
}  // namespace tavro
