// Registering this device's node id with an own server: statuses, back-off,
// retries and new inputs, on a fake clock.
#include "player/core/p2p/node_registration_service.h"
#include "player/core/lifecycle/first_page_shown.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/p2p_status.h"
#include "player/core/remote/remote_control.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavro {
namespace {

using test::spinUntil;

// The far end of the registration call, set up by each test and read by the callback in
// RegistrationWorld. Changing its fields in the middle of a test affects the next attempt, since
// nothing is copied when the service is built.
struct Server {
    std::deque<bool> answers;  // the last one repeats; an empty list throws
    // Node ids in call order. The id is added before the outcome is decided, so failed attempts
    // count too and the size equals the number of attempts made.
    QStringList calls;
    // Makes the call throw instead of answering. It is looked at before answers, so a test that
    // sets it can leave answers empty.
    bool fail = false;
};

// One service wired to a fake clock and a scripted server. The member order matters: the callback
// and the signal handler reach clock, server and statuses through this, so those are declared
// before service and outlive it on destruction.
struct RegistrationWorld {
    FakeClock clock;
    Server server;
    // Statuses in the order they were emitted. The initial idle status is not among them, because
    // only the signal fills this list.
    std::vector<RegistrationStatus> statuses;
    NodeRegistrationService service{[this](QString nodeId) -> QCoro::Task<bool> {
                                        server.calls << nodeId;
                                        // An exception stands for a server that can't be reached;
                                        // returning false stands for one that answered without
                                        // confirming. The service reports a different reason for
                                        // each.
                                        if (server.fail) throw std::runtime_error("connection refused");
                                        const bool answer = server.answers.front();
                                        // The last answer stays in the list, so {false} refuses
                                        // forever, while {false, true} would refuse once and then
                                        // confirm from the second call on.
                                        if (server.answers.size() > 1) server.answers.pop_front();
                                        co_return answer;
                                    },
                                    clock};
    RegistrationWorld() {
        QObject::connect(&service, &NodeRegistrationService::statusChanged,
                         [this](const RegistrationStatus& s) { statuses.push_back(s); });
    }
    // Runs the Qt events that are due now. It is used before checks that something did not happen,
    // where there is no condition for spinUntil to wait on.
    void settle() { QCoreApplication::processEvents(); }
};

// The status after a call that returned false. Failures compare by their reason, so this text has
// to match the service's wording exactly.
const RegistrationStatus unconfirmed = RegistrationFailed{QStringLiteral("the server did not confirm the registration")};

// Takes away one input at a time: the setting, then the node id, then the server. The statuses are
// checked straight after update(), without an event loop turn, so this also pins that they change
// before update() returns.
TEST(NodeRegistration, WaitsForItsInputs) {
    RegistrationWorld w;
    w.server.answers = {true};
    w.service.update(true, QStringLiteral("a:false"), false, QStringLiteral("node"));
    EXPECT_EQ(w.service.status(), RegistrationStatus(RegistrationIdle{}));
    w.service.update(true, QStringLiteral("a:false"), true, std::nullopt);
    EXPECT_EQ(w.service.status(), RegistrationStatus(RegistrationWaiting{RegistrationDependency::deviceOnline}));
    // With the node id present and the setting on, the server is the one input missing, so the
    // wait names the server connection rather than the device.
    w.service.update(false, QStringLiteral("a:true"), true, QStringLiteral("node"));
    EXPECT_EQ(w.service.status(), RegistrationStatus(RegistrationWaiting{RegistrationDependency::serverConnection}));
    // None of the three incomplete input sets may have reached the server.
    EXPECT_TRUE(w.server.calls.isEmpty());

    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    ASSERT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationSucceeded{}); }));
    // The last status is the success, so the one before it must be the first attempt: no failure
    // or second attempt came between.
    EXPECT_EQ(w.statuses.at(w.statuses.size() - 2), RegistrationStatus(RegistrationInFlight{1}));

    // The same inputs again: nothing; signing in again (a new key): registers anew.
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    w.service.retry();  // succeeded: nothing
    w.settle();
    EXPECT_EQ(w.server.calls.size(), 1);
    // The key goes from a:false to a:true and back. The node id is the same throughout, so without
    // the key change the confirmed id would still count and no second call would follow.
    w.service.update(false, QStringLiteral("a:true"), true, QStringLiteral("node"));
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    ASSERT_TRUE(spinUntil([&] { return w.server.calls.size() == 2; }));
    EXPECT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationSucceeded{}); }));
}

// Checks both sides of each pause: no call one millisecond before its end, and the next call once
// that millisecond has passed.
TEST(NodeRegistration, BacksOffTwoFourEightAndARetryStartsAgain) {
    RegistrationWorld w;
    w.server.answers = {false};
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    // attempt and pause move together: 1 with 2 s, 2 with 4 s, 3 with 8 s, matching the first
    // three entries of backOffSeconds.
    for (int attempt = 1, pause = 2; attempt <= 3; ++attempt, pause *= 2) {
        ASSERT_TRUE(spinUntil([&] { return w.server.calls.size() == attempt; })) << attempt;
        // The failure has to show before the clock moves. Time advanced while the attempt is still
        // in flight would not count towards the pause that follows it.
        EXPECT_TRUE(spinUntil([&] { return w.service.status() == unconfirmed; }));
        w.clock.advance(std::chrono::seconds(pause) - std::chrono::milliseconds(1));
        w.settle();
        EXPECT_EQ(w.server.calls.size(), attempt) << "before the " << pause << " s pause ends";
        // Skipped on the third pass, which leaves the loop one millisecond short of the end of the
        // 8 s pause. The retry below therefore has a running pause to cut short.
        if (attempt < 3) w.clock.advance(std::chrono::milliseconds(1));
    }
    const std::vector<RegistrationStatus> expected = {RegistrationInFlight{1}, unconfirmed, RegistrationInFlight{2},
                                                      unconfirmed, RegistrationInFlight{3}, unconfirmed};
    EXPECT_EQ(w.statuses, expected);

    // A retry during the 8 s pause: attempt 1 at once.
    w.server.answers = {true};
    // The clock stays where it is from here on, so only the retry can bring about the next call.
    w.service.retry();
    ASSERT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationSucceeded{}); }));
    EXPECT_EQ(w.statuses.at(w.statuses.size() - 2), RegistrationStatus(RegistrationInFlight{1}));
    // Three refused attempts plus the one made by the retry. The status counts from 1 again, while
    // the server's list keeps growing.
    EXPECT_EQ(w.server.calls.size(), 4);
}

// Changed inputs don't cut a pause short, unlike retry(): the old failure stays visible until the
// pause runs out, and only then does the service go idle.
TEST(NodeRegistration, TurningOffDuringALongPauseTakesEffectWhenItEnds) {
    RegistrationWorld w;
    w.server.fail = true;
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    // The five pauses before the longest one. Ending each of them leads to attempts 2 to 6, and
    // the sixth failure then starts the 60 s pause that the rest of the test is about.
    const int pauses[] = {2, 4, 8, 16, 32};
    for (int pause : pauses) {
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationFailed>(w.service.status()); }));
        w.clock.advance(std::chrono::seconds(pause));
        w.settle();
    }
    ASSERT_TRUE(spinUntil([&] { return w.server.calls.size() == 6; }));
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationFailed>(w.service.status()); }));
    // The reason for a call that threw. It is fixed text, so the exception's own message does not
    // reach the status.
    EXPECT_EQ(std::get<RegistrationFailed>(w.service.status()).reason, QStringLiteral("could not reach the server"));

    // Sent with the 60 s pause just begun. At 59 s the failure must still show; the last second
    // lets the loop see that the setting is off.
    w.service.update(true, QStringLiteral("a:false"), false, QStringLiteral("node"));
    w.clock.advance(std::chrono::seconds(59));
    w.settle();
    EXPECT_TRUE(std::holds_alternative<RegistrationFailed>(w.service.status()));
    w.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationIdle{}); }));
    // Still the six calls from before: the loop looks at its inputs again after the pause, before
    // it would make a seventh attempt.
    EXPECT_EQ(w.server.calls.size(), 6);
    // No timer is left behind, so the loop has really ended and is not merely waiting in another
    // pause.
    EXPECT_EQ(w.clock.pendingTimers(), 0u);
}

// Changes the node id while the first call is still held open, so its answer arrives for inputs
// that no longer apply.
TEST(NodeRegistration, ASupersededAnswerIsNotCounted) {
    RegistrationWorld w;
    // Holds the calls open until the test completes it. One completer serves both calls: once
    // completed, it lets the call for the new id through as well. Like result, it is declared
    // before the service because the callback captures it by reference.
    Completer answer;
    bool result = true;
    // A separate service with its own callback; from w it borrows only the clock.
    NodeRegistrationService service([&](QString) -> QCoro::Task<bool> {
        co_await answer.future();
        co_return result;
    }, w.clock);
    service.update(true, QStringLiteral("a:false"), true, QStringLiteral("old-node"));
    service.update(true, QStringLiteral("a:false"), true, QStringLiteral("new-node"));
    answer.complete();
    // The old answer is dropped and the loop registers the new node id.
    ASSERT_TRUE(spinUntil([&] { return service.status() == RegistrationStatus(RegistrationSucceeded{}); }));
}

// Pins the ranking used for the summary: a failure outranks waiting and success, and an attempt in
// flight outranks idle and success.
TEST(NodeRegistration, TheWorstStatus) {
    const std::vector<RegistrationStatus> mixed = {RegistrationSucceeded{}, RegistrationFailed{QStringLiteral("x")},
                                                   RegistrationWaiting{}, RegistrationFailed{QStringLiteral("y")}};
    // Two failures rank the same, and the earlier one wins: x is returned, not y.
    EXPECT_EQ(worstRegistrationStatus(mixed), RegistrationStatus(RegistrationFailed{QStringLiteral("x")}));
    // With no registrations at all the summary is idle, which is also what shows once the last
    // account has been removed.
    EXPECT_EQ(worstRegistrationStatus(std::vector<RegistrationStatus>{}), RegistrationStatus(RegistrationIdle{}));
    const std::vector<RegistrationStatus> calm = {RegistrationIdle{}, RegistrationInFlight{2}, RegistrationSucceeded{}};
    EXPECT_EQ(worstRegistrationStatus(calm), RegistrationStatus(RegistrationInFlight{2}));
}

// ---- the live registrations over providers -------------------------------------

namespace live {

// A media source of which only the registration part does real work. The methods that throw are
// plain functions, not coroutines, so an unexpected call fails right at the call and not when its
// task is awaited.
class OwnServer final : public MediaSource, public RemoteTargets {
public:
    explicit OwnServer(Source source) : source_(std::move(source)) {}
    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return status_; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { throw std::logic_error("unused"); }
    QCoro::Task<std::vector<Library>> libraries() override { throw std::logic_error("unused"); }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override { throw std::logic_error("unused"); }
    QCoro::Task<ItemDetail> item(ItemRef) override { throw std::logic_error("unused"); }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { throw std::logic_error("unused"); }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { throw std::logic_error("unused"); }
    void dispose() override {}
    RemoteRoster& roster() override { throw std::logic_error("unused"); }
    QCoro::Task<std::vector<RemoteDevice>> devices() override { co_return std::vector<RemoteDevice>{}; }
    QCoro::Task<bool> revokeDevice(QString) override { co_return false; }
    // Notes the id before answering, so registered also counts the calls that were refused.
    // confirm can be switched between attempts.
    QCoro::Task<bool> registerNode(QString nodeId) override {
        registered << nodeId;
        co_return confirm;
    }
    QStringList registered;
    bool confirm = true;

protected:
    // Offers RemoteTargets and nothing else, so a lookup of another facet on this source finds
    // none.
    bool offersFacet(const std::type_info& facet) const override { return facet == typeid(RemoteTargets); }

private:
    Source source_;
    SourceStatusNotifier status_;
};

// An account with one owner profile and one server, linked through the account id and the profile
// id. Two records made with the same id differ only in needsReauth, which lets a test replace one
// with the other to play a lost or renewed sign-in.
SourceAccountRecord ownServerAccount(const QString& id, bool needsReauth) {
    ProviderAccount account{id, SourceKind::tavro, QStringLiteral("Home"), id, QStringLiteral("owner"), needsReauth};
    SourceProfile owner{QStringLiteral("owner"), id, QStringLiteral("Owner"), true, false};
    SourceServer server;
    server.id = QStringLiteral("s1");
    server.accountId = id;
    server.profileId = QStringLiteral("owner");
    server.name = QStringLiteral("Home");
    return SourceAccountRecord(account, 1, {owner}, {server});
}

// What the providers read, set by each test.
SourceSnapshot records;
// The source handed out by the overridden mediaSourceProvider. A test sets it before building its
// container and keeps reading its fields afterwards to see what was registered.
std::shared_ptr<OwnServer> server;

// Supplies the first snapshot from the global. Later changes in a test go through setData() on the
// notifier; assigning to records again would not reach a snapshot that is already built.
class Records : public SourceRecordsNotifier {
public:
    QCoro::Task<SourceSnapshot> build() override { co_return records; }
};

}  // namespace live

// Walks one account through its life: no node id, online, sign-in needed, signed in again but
// refused, retried, removed. The fake clock is never advanced, so no step can succeed merely
// because a pause ran out.
TEST(NodeRegistrations, FollowThePeerStatusTheSettingAndTheAccounts) {
    FakeClock clock;
    live::records = SourceSnapshot{{live::ownServerAccount(QStringLiteral("macc"), false)}};
    const SourceId id = *tavroSourceIdOf(live::records.records.front());
    live::server = std::make_shared<live::OwnServer>(live::records.records.front().sources().front());
    ProviderContainer container({
        sourceRecordsProvider.overrideWith([] { return std::static_pointer_cast<SourceRecordsNotifier>(std::make_shared<live::Records>()); }),
        remoteControlEnabledProvider.overrideWith([](Ref) -> QCoro::Task<bool> { co_return true; }),
        mediaSourceProvider.overrideWith([](Ref, const SourceId&) -> std::shared_ptr<MediaSource> { return live::server; }),
        nodeRegistrationsProvider.overrideWith([&clock] {
            return std::static_pointer_cast<NodeRegistrations>(std::make_shared<OwnServerNodeRegistrations>(clock));
        }),
    });
    // Reads the map afresh on each call. An empty result means the account has no entry, which is
    // different from an entry that is idle.
    auto statusOf = [&]() -> std::optional<RegistrationStatus> {
        const auto map = container.read(nodeRegistrationsProvider);
        auto it = map.find(id);
        return it == map.end() ? std::nullopt : std::optional(it->second);
    };
    // Held until the end of the test, so the registrations keep a listener while statusOf only
    // reads them.
    auto keep = container.listen(nodeRegistrationsProvider, [](const auto&, const auto&) {});
    // No node id yet.
    ASSERT_TRUE(spinUntil([&] { return statusOf() == RegistrationStatus(RegistrationWaiting{RegistrationDependency::deviceOnline}); }));

    P2pStatus online;
    online.initialized = true;
    online.nodeId = QStringLiteral("node-1");
    // Publishes the node id directly as a status, so this test needs no peer service of its own.
    container.notifier(p2pStatusNotifierProvider)->publish(online);
    ASSERT_TRUE(spinUntil([&] { return statusOf() == RegistrationStatus(RegistrationSucceeded{}); }));
    EXPECT_EQ(live::server->registered, QStringList{QStringLiteral("node-1")});
    EXPECT_EQ(container.read(nodeRegistrationSummaryProvider), RegistrationStatus(RegistrationSucceeded{}));

    // The account needs signing in again: waiting; signed in: registers anew.
    container.notifier(sourceRecordsProvider)->setData(SourceSnapshot{{live::ownServerAccount(QStringLiteral("macc"), true)}});
    ASSERT_TRUE(spinUntil([&] { return statusOf() == RegistrationStatus(RegistrationWaiting{RegistrationDependency::serverConnection}); }));
    // Set before the account is signed in again, so that the new registration is the one refused.
    live::server->confirm = false;
    container.notifier(sourceRecordsProvider)->setData(SourceSnapshot{{live::ownServerAccount(QStringLiteral("macc"), false)}});
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationFailed>(statusOf().value_or(RegistrationIdle{})); }));
    // The node id is still node-1, yet it was sent a second time: the change of sign-in state made
    // the earlier confirmation void.
    EXPECT_EQ(live::server->registered.size(), 2);
    live::server->confirm = true;
    // The failed registration sits in its first pause and the clock stands still, so only this
    // call can start another attempt.
    container.notifier(nodeRegistrationsProvider)->retryAll();
    ASSERT_TRUE(spinUntil([&] { return statusOf() == RegistrationStatus(RegistrationSucceeded{}); }));

    // The account removed: its entry goes.
    container.notifier(sourceRecordsProvider)->setData(SourceSnapshot{});
    ASSERT_TRUE(spinUntil([&] { return !statusOf().has_value(); }));
    EXPECT_EQ(container.read(nodeRegistrationSummaryProvider), RegistrationStatus(RegistrationIdle{}));
    live::server.reset();
}


// The peer service is started by a registration only while remote control
// is on: before the first page has been shown only where the own server's
// sign-in names its node, after it for a server known by its address too
// (also when the page comes only after the registration waited). Once it
// has a node id, that id is registered.
TEST(NodeRegistrations, TheRegistrationStartsThePeerService) {
    // A peer service that gets its node id as soon as it is started and counts the starts. No
    // network is involved.
    class CountingP2p : public P2pService {
    public:
        QCoro::Task<void> initialize(std::optional<QStringList>) override {
            ++starts;
            P2pStatus online;
            online.initialized = true;
            online.nodeId = QStringLiteral("node-7");
            // Stored before the signal goes out, so a listener that asks status() sees the same
            // value it was sent.
            status_ = online;
            Q_EMIT statusChanged(online);
            co_return;
        }
        P2pStatus status() const override { return status_; }
        QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>,
                                             std::optional<QString>) override {
            // The co_return after this line is never reached, but it makes the function a
            // coroutine. The error is therefore delivered through the task, to whoever awaits it.
            throw P2pConnectError(QStringLiteral("not in this test"));
            co_return Json();
        }
        int starts = 0;

    private:
        P2pStatus status_;
    };
    // One combination of sign-in kind, setting and page state. starts is the exact number of
    // starts expected, and it also picks how the test waits for the outcome.
    struct Case {
        const char* name;
        bool nodeAddr;
        bool enabled;
        bool pageShown;
        int starts;
    };
    // The second and third rows differ only in whether the page was shown, so they isolate its
    // effect. In the last row both the node address and the shown page would allow a start, so
    // only the setting holds it back.
    const Case cases[] = {
        {"over the peer link", true, true, false, 1},
        {"by its address, before the first page", false, true, false, 0},
        {"by its address, after the first page", false, true, true, 1},
        {"remote control off", true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        live::records = SourceSnapshot{{live::ownServerAccount(QStringLiteral("macc"), false)}};
        const SourceAccountRecord record = live::records.records.front();
        const SourceId id = *tavroSourceIdOf(record);
        live::server = std::make_shared<live::OwnServer>(record.sources().front());
        // Shared by the two SourceSecrets handles made below, so that what the first writes is
        // there for the second to read.
        auto keychain = std::make_shared<InMemorySecureStorage>();
        auto secrets = std::make_shared<SourceSecrets>(NativeAuthStorage(keychain));
        TavroCredentials signIn;
        signIn.instanceId = QStringLiteral("acc");
        signIn.accessToken = QStringLiteral("access");
        // The sign-in carries either the server's node or its web address, not both. This is what
        // tells the two kinds of server apart in the test.
        if (c.nodeAddr) {
            signIn.nodeAddr = QStringLiteral(R"({"id":"server-node","addrs":[]})");
        } else {
            signIn.serverUrl = QStringLiteral("http://127.0.0.1:9");
        }
        test::runTask(writeTavroCredentials(secrets, record.account(), signIn));
        // A new handle: the writer's would answer from its own cache.
        secrets = std::make_shared<SourceSecrets>(NativeAuthStorage(keychain));
        auto p2p = std::make_shared<CountingP2p>();
        const bool enabled = c.enabled;
        ProviderContainer container({
            sourceRecordsProvider.overrideWith([] { return std::static_pointer_cast<SourceRecordsNotifier>(std::make_shared<live::Records>()); }),
            remoteControlEnabledProvider.overrideWith([enabled](Ref) -> QCoro::Task<bool> { co_return enabled; }),
            mediaSourceProvider.overrideWith([](Ref, const SourceId&) -> std::shared_ptr<MediaSource> { return live::server; }),
            p2pServiceProvider.overrideWithValue(std::static_pointer_cast<P2pService>(p2p)),
            sourceSecretsProvider.overrideWithValue(secrets),
            nodeRegistrationsProvider.overrideWith([&clock] {
                return std::static_pointer_cast<NodeRegistrations>(std::make_shared<OwnServerNodeRegistrations>(clock));
            }),
        });
        auto keep = container.listen(nodeRegistrationsProvider, [](const auto&, const auto&) {});
        auto statusOf = [&]() -> std::optional<RegistrationStatus> {
            const auto map = container.read(nodeRegistrationsProvider);
            auto it = map.find(id);
            return it == map.end() ? std::nullopt : std::optional(it->second);
        };
        // The page is marked only after the registration has an entry, so the start has to come
        // from the later signal and not from a flag already set at build time.
        if (c.pageShown) {
            // The registration has settled without a node id first.
            ASSERT_TRUE(spinUntil([&] { return statusOf().has_value(); }));
            // With the setting off, the registration never waits for the device, so that case can
            // only wait until an entry exists.
            if (c.enabled) {
                ASSERT_TRUE(spinUntil([&] { return statusOf() == RegistrationStatus(RegistrationWaiting{RegistrationDependency::deviceOnline}); }));
            }
            container.notifier(firstPageShownProvider)->markShown();
        }
        if (c.starts) {
            ASSERT_TRUE(spinUntil([&] { return statusOf() == RegistrationStatus(RegistrationSucceeded{}); }));
            EXPECT_EQ(live::server->registered, QStringList{QStringLiteral("node-7")});
        } else {
            ASSERT_TRUE(spinUntil([&] { return statusOf().has_value(); }));
            // The sign-in is read only where a start is wanted; after the read,
            // a few turns for what would follow it.
            if (c.enabled) {
                // The read shows that the sign-in check was reached. Without this wait the test
                // could pass simply because it looked too early.
                ASSERT_TRUE(spinUntil([&] { return keychain->readCount(SourceSecrets::accountTokenKey(record.account())) > 0; }));
            }
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            EXPECT_TRUE(live::server->registered.isEmpty());
        }
        // An exact count, so it also catches a second start where one is expected.
        EXPECT_EQ(p2p->starts, c.starts);
        live::server.reset();
    }
}

}  // namespace
}  // namespace tavro
