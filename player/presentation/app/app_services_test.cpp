/*
 * Runs AppServices inside a shell fixture whose providers are overridden with small fakes that
 * count their calls or record their answers. A test builds Services with a Start, which fills the
 * settings and fakes before AppServices is made, then raises a trigger: a setting, a registration,
 * a lifecycle change or a menu call. Most of the work runs in coroutines, so tests spin the event
 * loop until a counter moves and then check the others. Work meant for after the first page is
 * held in a list until the test settles it. Request handling and menu routing are also tested as
 * free functions, without the fixture.
 */
#include "player/presentation/app/app_services.h"

#include "player/core/backup/backup_controller.h"
#include "player/core/backup/backup_test_support.h"
#include "player/core/backup/cloud/cloud_test_support.h"
#include "player/core/cast/cast_session.h"
#include "player/core/downloads/download_providers.h"
#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/lifecycle/first_page_shown.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/node_registrations.h"
#include "player/core/p2p/pairing_service.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/peer_services.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/queries/invalidator.h"
#include "player/core/router/app_router.h"
#include "player/core/settings/settings_navigation.h"
#include "player/core/sources/files/peer_files_sources.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/channels/method_channel.h"
#include "player/foundation/json/json.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/presentation/startup/service_wiring.h"
#include "tests/fakes/scripted_p2p_host.h"
#include "player/foundation/state/notifier.h"
#include "tests/support/run_task.h"
#include "tests/support/shell_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::spinUntil;

// Stands at both ends of remote control: request() sends a peer's request in through the signal,
// and respondToControl() records what comes back, paired with the request id so that a test can
// match the two.
class FakeP2p : public P2pService {
public:
    QCoro::Task<void> initialize(std::optional<QStringList>) override {
        ++initializations;
        co_return;
    }
    void respondToControl(const QString& requestId, const BridgeRemoteControlResponse& response) override {
        responses.emplace_back(requestId, response);
    }
    // The co_return after the throw is never reached, but it makes this function a coroutine, so
    // the error is delivered to whoever awaits the task instead of being thrown out of the call
    // itself.
    QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>, std::optional<QString>) override {
        throw P2pConnectError(QStringLiteral("not in this test"));
        co_return Json();
    }
    void request(const QString& id) {
        BridgeInboundControlRequest inbound;
        inbound.peerId = QStringLiteral("node-a");
        inbound.requestId = id;
        Q_EMIT controlRequest(inbound);
    }
    int initializations = 0;
    std::vector<std::pair<QString, BridgeRemoteControlResponse>> responses;
};

// Accepts whatever reaches it. An Accepted answer therefore shows that a request passed the check
// of the setting and was handed on, while a refused request never gets this far.
class AcceptingReceiver : public RemoteControlReceiver {
public:
    explicit AcceptingReceiver(RemoteControlReceiverDeps deps) : deps_(std::move(deps)) {}
    // The answer goes out through the respond function the factory was given, not through the fake
    // service directly, so the tests also cover how that function is wired.
    QCoro::Task<void> handle(BridgeInboundControlRequest request) override {
        deps_.respond(request.requestId, BridgeRemoteControlResponse::Accepted{});
        co_return;
    }

private:
    RemoteControlReceiverDeps deps_;
};

class CountingSync : public PeerSyncService {
public:
    // Counts before it throws, so a failed start still shows as one start. The throw happens
    // inside a coroutine and surfaces where the task is awaited.
    QCoro::Task<void> start() override {
        ++starts;
        if (fail) throw std::runtime_error("no group secret");
        co_return;
    }
    bool fail = false;
    int starts = 0;
};
class CountingFilesHost : public PeerFilesHost {
public:
    void start() override { ++starts; }
    int starts = 0;
};
class CountingFilesClient : public PeerFilesClient {
public:
    void start() override { ++starts; }
    int starts = 0;
};
// Its start count doubles as the tests' sign that start-up has run through: several of them wait
// for starts == 1 before they check that something else did or did not happen.
class CountingBackup : public BackupController {
public:
    QCoro::Task<void> start() override {
        ++starts;
        co_return;
    }
    QCoro::Task<void> poll() override {
        ++polls;
        co_return;
    }
    QCoro::Task<void> flush() override {
        ++flushes;
        co_return;
    }
    int starts = 0, polls = 0, flushes = 0;
};
class CountingCast : public CastSessionManager {
public:
    QCoro::Task<void> startCast(CastDevice, CastLaunchRequest) override { co_return; }
    QCoro::Task<void> seek(std::chrono::microseconds) override { co_return; }
    // Reports that no session was restored. The count still goes up, so a test can tell "tried
    // once" from "tried again because the first try found nothing".
    QCoro::Task<bool> restoreSession() override {
        ++restores;
        co_return false;
    }
    int restores = 0;
};
// The base class is given null for both arguments; invalidateAll() is replaced here and only
// counts, so a run can be observed without any query being fetched.
class CountingInvalidator : public Invalidator {
public:
    CountingInvalidator() : Invalidator(nullptr, nullptr) {}
    QCoro::Task<void> invalidateAll() override {
        ++runs;
        co_return;
    }
    int runs = 0;
};

// Whether an own-server account is configured, as the test sets it.
class OwnServerConfigured : public Notifier<bool> {
public:
    bool build() override { return false; }
    void set(bool value) { setState(value); }
};
// hasTavroProvider is overridden to watch this notifier, so a set() during a test reaches
// AppServices as an account being added or removed.
const NotifierProvider<OwnServerConfigured> ownServerConfiguredProvider{"ownServerConfiguredProvider"};

// The defaults describe an ordinary launch: fake peer link, index box open, control allowed, sync
// working, fake backup. Tests name only what differs, and designated initialisers must follow the
// order of these fields.
struct Start {
    // The application's own peer link (over a scripted host) instead of a fake service.
    bool wiredPeerLink = false;
    bool peerFilesIndexOpen = true;
    bool controllable = true;
    bool syncFails = false;
    // The real backup controller, its active store a Drive folder in memory.
    bool realBackup = false;
};

// Owns the fakes, the fixture and the AppServices under test. Settings and the sync outcome are
// put in place before AppServices is made, because its start-up already reads them.
struct Services {
    explicit Services(Start setup = {}) : fixture(overrides(setup.wiredPeerLink, setup.realBackup)) {
        setControllable(setup.controllable);
        sync->fail = setup.syncFails;
        EXPECT_TRUE(fixture.ready());
        AppServices::Options options;
        // Reads the member at each call, so a test moves time for the resume gate by assigning
        // `now`; nothing has to wait for real seconds.
        options.now = [this] { return now; };
        // Captures the setup by value, since the constructor's parameter is gone by the time
        // start-up asks.
        options.peerFilesIndexOpen = [setup] { return setup.peerFilesIndexOpen; };
        // Only stores the function. The first page thus counts as unsettled until a test calls
        // settleFirstPage().
        options.afterFirstPage = [this](std::function<void()> run) { firstPageSettled.push_back(std::move(run)); };
        services = std::make_unique<AppServices>(fixture.container(), options);
    }
    // Channel calls still queued reach the fixture's messenger before it goes.
    ~Services() {
        // AppServices goes first, while the fixture is still whole; the event passes then run
        // whatever is left in the queue. A single pass might not do, as handling one event can
        // post another.
        services.reset();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    // The real controller has to be made before commonOverrides() is called, which picks between
    // it and the counting one by whether the pointer is set.
    std::vector<Override> overrides(bool wiredPeerLink, bool realBackup) {
        if (realBackup) realController = makeRealBackup();
        std::vector<Override> list;
        if (wiredPeerLink) {
            list = peerLinkOverrides();
            list.push_back(nativeP2pServiceDepsProvider.overrideWith([this](Ref) { return scriptedPeerLink(); }));
        } else {
            list.push_back(p2pServiceProvider.overrideWithValue(std::static_pointer_cast<P2pService>(p2p)));
        }
        for (Override& o : commonOverrides()) list.push_back(std::move(o));
        return list;
    }
    // The wired service's host is scripted; its identity is read from a
    // keychain that counts its reads.
    NativeP2pServiceDeps scriptedPeerLink() {
        NativeP2pServiceDeps deps;
        // The loader gets a function that makes the keystore, not a finished keystore. Every read
        // goes to the shared keychain member, whose read count later shows whether the identity
        // was touched.
        deps.identity = std::make_shared<NodeIdentityLoader>(
            [k = keychain] { return std::make_shared<NativeP2pKeystore>(k); });
        deps.resolveRelays = []() -> QCoro::Task<RelayListResult> {
            co_return RelayListResult{QStringList{QStringLiteral("https://relay.test/")}};
        };
        // Each start appends a host, so an empty `hosts` means the peer link was never started and
        // its size is the number of starts.
        deps.startHost = [this](const QStringList&, const std::optional<QByteArray>& identity) {
            hosts.push_back(std::make_shared<test::ScriptedP2pHost>());
            test::ScriptedP2pHost* host = hosts.back().get();
            // Captures the raw pointer on purpose: a shared pointer to the host, stored in the
            // host's own callback, would form a cycle and the host would never be freed. The dial
            // reports the connection straight away.
            host->onDial = [host](const QString&) { host->event(QStringLiteral("connected:server-node:direct")); };
            host->onPairing = [](const BridgePairingRequest&) {
                BridgePairingResponse answer;
                answer.success = true;
                answer.mediaToken = QStringLiteral("media");
                answer.accessToken = QStringLiteral("access");
                return answer;
            };
            // Checked inside the callback, so a host started before the identity was loaded fails
            // the test at that moment.
            EXPECT_TRUE(identity.has_value());
            return P2pHostStart{hosts.back(), QStringLiteral("this-node")};
        };
        return deps;
    }
    std::vector<Override> commonOverrides() {
        return {
            remoteControlSettingsProvider.overrideWith([this](Ref) -> QCoro::Task<std::shared_ptr<RemoteControlSettings>> {
                // Made over the same box that setControllable() writes, which is how a switch in
                // the middle of a test reaches the next request.
                co_return std::make_shared<RemoteControlSettings>(settingsBox);
            }),
            remoteControlReceiverFactoryProvider.overrideWithValue(RemoteControlReceiverFactory(
                [this](RemoteControlReceiverDeps deps) -> std::shared_ptr<RemoteControlReceiver> {
                    // Counted in the factory, so it measures how many attempts got past the
                    // setting and made a receiver, not how often one was triggered.
                    ++receiversMade;
                    return std::make_shared<AcceptingReceiver>(std::move(deps));
                })),
            peerSyncServiceProvider.overrideWithValue(std::static_pointer_cast<PeerSyncService>(sync)),
            peerFilesHostProvider.overrideWithValue(std::static_pointer_cast<PeerFilesHost>(filesHost)),
            peerFilesClientProvider.overrideWithValue(std::static_pointer_cast<PeerFilesClient>(filesClient)),
            backupControllerProvider.overrideWithValue(realController ? realController
                                                                      : std::static_pointer_cast<BackupController>(backup)),
            castSessionManagerProvider.overrideWith([this](Ref) -> QCoro::Task<std::shared_ptr<CastSessionManager>> {
                std::shared_ptr<CastSessionManager> manager = cast;
                co_return manager;
            }),
            invalidatorProvider.overrideWithValue(std::static_pointer_cast<Invalidator>(invalidator)),
            castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true}),
            hasTavroProvider.overrideWith([](Ref ref) { return ref.watch(ownServerConfiguredProvider); }),
            deviceProfileHolderProvider.overrideWith([this](Ref) {
                // Runs when the provider is built, so the count stays 0 for as long as nothing
                // reads the holder. The holder itself is the process-wide instance, shared by all
                // tests.
                ++profileProbeStarts;
                return &DeviceProfileHolder::instance();
            }),
            downloadManagerProvider.overrideWithValue(std::shared_ptr<DownloadService>()),
        };
    }
    // Goes through the lifecycle source's signal instead of calling onLifecycle(), so the
    // subscription made by AppServices is tested along with the reaction.
    void lifecycle(AppLifecycleState state) {
        Q_EMIT fixture.container().read(appLifecycleSourceProvider)->changed(state);
    }
    void setControllable(bool value) { settingsBox->put(QStringLiteral("remote_control_controllable"), Json(value)); }

    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(20, 0));
    std::shared_ptr<FakeP2p> p2p = std::make_shared<FakeP2p>();
    std::shared_ptr<InMemorySecureStorage> keychain = std::make_shared<InMemorySecureStorage>();
    std::vector<std::shared_ptr<test::ScriptedP2pHost>> hosts;
    std::shared_ptr<Box> settingsBox = Box::inMemory(QStringLiteral("remote_control_settings"));
    int receiversMade = 0;
    // What start-up left for after the first page, and how often the device
    // profile's holder was made (its making starts the probe).
    std::vector<std::function<void()>> firstPageSettled;
    void settleFirstPage() {
        // The list is swapped for an empty one before anything runs. A function that registers
        // another while running then appends to the new list, not to the one being walked, and its
        // addition waits for the next call.
        for (auto& run : std::exchange(firstPageSettled, {})) run();
    }
    int profileProbeStarts = 0;
    std::shared_ptr<CountingSync> sync = std::make_shared<CountingSync>();
    std::shared_ptr<CountingFilesHost> filesHost = std::make_shared<CountingFilesHost>();
    std::shared_ptr<CountingFilesClient> filesClient = std::make_shared<CountingFilesClient>();
    std::shared_ptr<CountingBackup> backup = std::make_shared<CountingBackup>();
    // What the real controller runs over: Drive is the remembered store.
    std::shared_ptr<BackupController> makeRealBackup() {
        NativeAuthStorage storage(std::make_shared<InMemorySecureStorage>());
        // The choice of store must be in storage before the controller starts, as that is what it
        // takes for the remembered one. The write is run to its end here because this is called
        // while the fixture's overrides are still being put together.
        test::runTask(storage.write(QStringLiteral("backup/store"), QStringLiteral("gdrive")));
        auto meta = std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
        auto snapshot = std::make_shared<test::RecordingSnapshot>();
        const auto deviceName = []() -> QCoro::Task<QString> { co_return QStringLiteral("Desk"); };
        BackupSyncService::Deps relayDeps;
        relayDeps.storage = storage;
        relayDeps.deviceName = deviceName;
        relayDeps.nodeId = [] { return std::optional<QString>(); };
        relayDeps.meta = meta;
        relayDeps.client = std::make_shared<BackupRelayClient>(QStringLiteral("http://127.0.0.1:9"));
        relayDeps.snapshot = snapshot;
        relay = BackupSyncService::create(relayDeps);
        BackupController::Deps deps;
        deps.relay = relay;
        deps.storage = storage;
        // Builds the service over the in-memory cloud whatever kind is asked for. The test can
        // then read from `drive` which calls the controller led to.
        deps.cloudFactory = [this, storage, meta, snapshot,
                             deviceName](BackupStoreKind) -> QCoro::Task<std::shared_ptr<CloudBackupService>> {
            co_return co_await buildCloudBackupService(storage, drive, deviceName, meta, snapshot);
        };
        deps.resolveOffered = []() -> QCoro::Task<QList<BackupStoreKind>> {
            co_return QList<BackupStoreKind>{BackupStoreKind::relay, BackupStoreKind::gdrive};
        };
        return BackupController::create(deps);
    }
    std::shared_ptr<test::MemoryCloud> drive = std::make_shared<test::MemoryCloud>();
    std::shared_ptr<BackupSyncService> relay;
    // Stays null unless the setup asks for the real controller; overrides() fills it during
    // construction.
    std::shared_ptr<BackupController> realController;
    std::shared_ptr<CountingCast> cast = std::make_shared<CountingCast>();
    std::shared_ptr<CountingInvalidator> invalidator = std::make_shared<CountingInvalidator>();
    // Must stay below the members its overrides use. Members are initialised in the order of
    // declaration and overrides() runs as part of this one's initialisation, so anything it
    // touches that was declared later would not exist yet.
    test::ShellFixture fixture;
    // Declared after the fixture because it holds a reference to the fixture's container and has
    // to be destroyed before it.
    std::unique_ptr<AppServices> services;
};

// Remote control starts once, however many triggers fire, and answers a
// request "not authorised" once the user has switched control off.
TEST(AppServicesRemoteControl, OneAttemptThenRequestsFollowTheSetting) {
    Services s;
    // Start-up's own trigger and the registration's arrive together.
    s.fixture.container().notifier(nodeRegistrationsProvider)->publish(
        {{SourceId(QStringLiteral("tavro:m1")), RegistrationStatus(RegistrationSucceeded{})}});
    // The third trigger, after start-up and the published registration, with no event loop run in
    // between. Had each made its own attempt, receiversMade could reach 3.
    s.services->initRemoteControlIfEnabled();
    ASSERT_TRUE(spinUntil([&] { return s.services->remoteControlStarted(); }));
    EXPECT_EQ(s.receiversMade, 1);
    s.fixture.container().notifier(ownServerConfiguredProvider)->set(true);
    s.services->initRemoteControlIfEnabled();
    EXPECT_EQ(s.receiversMade, 1) << "no attempt after a success";

    s.p2p->request(QStringLiteral("r1"));
    ASSERT_TRUE(spinUntil([&] { return s.p2p->responses.size() == 1; }));
    EXPECT_TRUE(s.p2p->responses[0].second.is<BridgeRemoteControlResponse::Accepted>());

    // Nothing is rebuilt and the receiver stays attached; only the stored setting changes. The
    // refusal of r2 shows that it is read for each request, not remembered from start-up.
    s.setControllable(false);
    s.p2p->request(QStringLiteral("r2"));
    ASSERT_TRUE(spinUntil([&] { return s.p2p->responses.size() == 2; }));
    EXPECT_EQ(s.p2p->responses[1].first, QStringLiteral("r2"));
    EXPECT_TRUE(s.p2p->responses[1].second.is<BridgeRemoteControlResponse::NotAuthorized>());
}

// Switched off at start: nothing is advertised, and a later trigger asks
// the setting again.
TEST(AppServicesRemoteControl, OptedOutUntilTheSettingAllowsIt) {
    Services s(Start{.controllable = false});
    // Waits for the attempt to end, not for a start, since this attempt ends without success. It
    // must leave the gate open, or the trigger further down would do nothing.
    ASSERT_TRUE(spinUntil([&] { return !s.services->remoteControlAttempting(); }));
    EXPECT_FALSE(s.services->remoteControlStarted());
    EXPECT_EQ(s.receiversMade, 0);
    s.setControllable(true);
    s.services->initRemoteControlIfEnabled();
    ASSERT_TRUE(spinUntil([&] { return s.services->remoteControlStarted(); }));
    EXPECT_EQ(s.receiversMade, 1);
}

// A request whose handling throws is still answered: an unanswered one would
// make the sender close the whole peer connection at its time limit.
TEST(AppServicesRemoteControl, AFailedRequestIsAnsweredWithAnError) {
    std::vector<std::pair<QString, BridgeRemoteControlResponse>> answers;
    auto respond = [&answers](const QString& id, const BridgeRemoteControlResponse& r) { answers.emplace_back(id, r); };
    std::function<QCoro::Task<bool>()> enabled = []() -> QCoro::Task<bool> { co_return true; };
    std::function<QCoro::Task<void>(BridgeInboundControlRequest)> throwing =
        [](BridgeInboundControlRequest) -> QCoro::Task<void> {
        throw std::runtime_error("broken");
        co_return;
    };
    BridgeInboundControlRequest request{QStringLiteral("peer"), QStringLiteral("req-9"),
                                        BridgeRemoteControlRequest::Play{}};
    // The task completes normally: the exception from the handler is caught inside
    // handleControlRequest, otherwise runTask would meet it here.
    test::runTask(handleControlRequest(enabled, throwing, request, respond));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, QStringLiteral("req-9"));
    // The answer carries a fixed text and not the exception's "broken", so details of an internal
    // failure are not sent to the peer.
    EXPECT_EQ(answers[0].second, BridgeRemoteControlResponse(BridgeRemoteControlResponse::Error{QStringLiteral("request failed")}));
}

// Launch leaves the peer host unstarted and the node identity unread (its
// keychain may have to be unlocked, and that prompt must not meet a new
// user's first window); remote control listens all the same. Pairing is
// the first action that needs a peer: it reads the identity and starts the
// host, and a request that then arrives is answered.
TEST(AppServicesPeerLink, LaunchLeavesTheNodeIdentityToTheFirstPairing) {
    Services s(Start{.wiredPeerLink = true});
    // Waits for remote control, sync and backup before checking for absence. Without that, zero
    // keychain reads could just mean that start-up had not got so far.
    ASSERT_TRUE(spinUntil([&] { return s.services->remoteControlStarted() && s.sync->starts == 1 && s.backup->starts == 1; }));
    s.lifecycle(AppLifecycleState::resumed);
    // Gives work queued by start-up and by the resume a chance to run, so a late start of the host
    // would still be noticed.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    const QString secretKey = QStringLiteral("p2p_node_secret");
    EXPECT_EQ(s.keychain->readCount(secretKey), 0);
    EXPECT_TRUE(s.hosts.empty());
    std::shared_ptr<P2pService> p2p = s.fixture.container().read(p2pServiceProvider);
    EXPECT_FALSE(p2p->status().initialized);

    auto pairing = s.fixture.container().read(pairingServiceProvider);
    // Pairing has to be offered although the service is not initialised yet; if it waited for a
    // running host, nothing would ever start one.
    ASSERT_TRUE(pairing->canPair());
    const QrPairingData qr{QStringLiteral(R"({"id":"server-node","addrs":[]})"), QStringLiteral("ABC123"), std::nullopt};
    const PairingResult result = test::runTask(pairing->pairWithQrData(QStringLiteral("Desk"), {}, qr));
    ASSERT_TRUE(result.success);
    // One pairing reads the secret once and, below, starts one host.
    EXPECT_EQ(s.keychain->readCount(secretKey), 1);
    ASSERT_EQ(s.hosts.size(), 1u);
    EXPECT_EQ(p2p->nodeId(), QStringLiteral("this-node"));

    BridgeInboundControlRequest request{QStringLiteral("server-node"), QStringLiteral("req-1"),
                                        BridgeRemoteControlRequest::Play{}};
    // Enters at the host, below the real service, so the request takes the whole way: service,
    // setting check, receiver, and back to the host as an answer.
    s.hosts.front()->control(request);
    ASSERT_TRUE(spinUntil([&] { return s.hosts.front()->answered.contains(QStringLiteral("req-1")); }));
}

// A failed sync start still starts the lending host, the client of lent
// folders and the backup; without the peer files index box the client is
// not started at all.
TEST(AppServicesPeers, LendingAndBackupStartAfterSyncWhateverItsOutcome) {
    struct Case {
        bool syncFails;
        bool indexOpen;
        int clientStarts;
    };
    // All four combinations. The client count follows the index box alone: 1 when open and 0 when
    // not, whether sync fails or works.
    for (const Case c : {Case{false, true, 1}, Case{true, true, 1}, Case{false, false, 0}, Case{true, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "sync fails " << c.syncFails << ", index open " << c.indexOpen);
        Services s(Start{.peerFilesIndexOpen = c.indexOpen, .syncFails = c.syncFails});
        // The checks below do not wait, so they hold only if the lending host and client were
        // started before the backup.
        ASSERT_TRUE(spinUntil([&] { return s.backup->starts == 1; }));
        EXPECT_EQ(s.sync->starts, 1);
        EXPECT_EQ(s.filesHost->starts, 1);
        EXPECT_EQ(s.filesClient->starts, c.clientStarts);
    }
}

// The application starts the remembered store of the real controller once.
TEST(AppServicesLifecycle, StartsTheActiveBackupStoreOnce) {
    Services s(Start{.realBackup = true});
    ASSERT_TRUE(spinUntil([&] { return s.drive->calls.contains(QStringLiteral("list")); }));
    // The first listing has been seen by now; these extra passes let a second start show up before
    // the calls are counted.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(s.realController->active.value(), BackupStoreKind::gdrive);
    EXPECT_EQ(s.drive->calls.count(QStringLiteral("availability")), 1);
    EXPECT_TRUE(s.realController->cloud(BackupStoreKind::gdrive)->enabled());
    // The controller is disposed of before the relay service it was built on.
    s.realController->dispose();
    s.relay->dispose();
}

// Leaving flushes the backup only when paused; coming back polls it; after
// 30 s away (not 29 s, not after inactive alone) every answer is fetched
// again.
TEST(AppServicesLifecycle, BackupFlushPollAndInvalidationAfterThirtySeconds) {
    Services s;
    ASSERT_TRUE(spinUntil([&] { return s.backup->starts == 1; }));

    // The clock stands at 20:00:00 here. The resume comes at 20:00:29, after 29 s, which is below
    // the gate's 30 s, so the backup is polled but nothing is invalidated.
    s.lifecycle(AppLifecycleState::hidden);
    EXPECT_EQ(s.backup->flushes, 0) << "hidden is not paused";
    s.now = s.now.addSecs(29);
    s.lifecycle(AppLifecycleState::resumed);
    ASSERT_TRUE(spinUntil([&] { return s.backup->polls == 1; }));
    EXPECT_EQ(s.invalidator->runs, 0);

    s.lifecycle(AppLifecycleState::inactive);
    s.now = s.now.addSecs(60);
    s.lifecycle(AppLifecycleState::resumed);
    // The poll is the sign that the resume was handled. It is 20:01:29 now, 60 s after going
    // inactive, and still no invalidation is due because that state does not count as being away.
    ASSERT_TRUE(spinUntil([&] { return s.backup->polls == 2; }));
    EXPECT_EQ(s.invalidator->runs, 0) << "inactive alone starts no timer";

    s.lifecycle(AppLifecycleState::paused);
    ASSERT_TRUE(spinUntil([&] { return s.backup->flushes == 1; }));
    // Paused at 20:01:29 and resumed at 20:01:59: exactly 30 s is enough, so the limit is
    // inclusive.
    s.now = s.now.addSecs(30);
    s.lifecycle(AppLifecycleState::resumed);
    ASSERT_TRUE(spinUntil([&] { return s.invalidator->runs == 1; }));
}

// No own-server account: no cast restore; the first one added restores once.
TEST(AppServicesCast, RestoresOnceAnOwnServerIsConfigured) {
    Services s;
    ASSERT_TRUE(spinUntil([&] { return s.backup->starts == 1; }));
    EXPECT_EQ(s.cast->restores, 0);
    s.fixture.container().notifier(ownServerConfiguredProvider)->set(true);
    ASSERT_TRUE(spinUntil([&] { return s.cast->restores == 1; }));
    // Removing and adding the account again must not restore a second time. The one attempt counts
    // even though the fake reported that nothing was restored.
    s.fixture.container().notifier(ownServerConfiguredProvider)->set(false);
    s.fixture.container().notifier(ownServerConfiguredProvider)->set(true);
    s.services->initRemoteControlIfEnabled();
    ASSERT_TRUE(spinUntil([&] { return s.services->remoteControlStarted(); }));
    EXPECT_EQ(s.cast->restores, 1);
}

// The device profile's probe opens the video engine's library, and the
// registrations' start of the peer link may ask for the keychain: both wait
// for the first page.
TEST(AppServicesDeviceProfile, ProbeAndPromptsWaitForTheFirstPage) {
    Services s;
    ASSERT_TRUE(spinUntil([&] { return s.backup->starts == 1; }));
    EXPECT_EQ(s.profileProbeStarts, 0);
    EXPECT_FALSE(s.fixture.container().read(firstPageShownProvider));
    ASSERT_FALSE(s.firstPageSettled.empty());
    s.settleFirstPage();
    // Checked without spinning, as settleFirstPage() runs the stored functions directly.
    EXPECT_EQ(s.profileProbeStarts, 1);
    EXPECT_TRUE(s.fixture.container().read(firstPageShownProvider));
}

// The host's menu commands: a location goes to the router, a settings
// location the settings dialog opens does not, Back pops.
TEST(AppServicesMenu, HostCommandsMoveTheRouter) {
    Services s;
    auto router = s.fixture.container().read(appRouterProvider);
    router->mount();
    // Bound to the host's side of the fixture's messenger, so the calls arrive at AppServices the
    // way the platform's own would.
    MethodChannel host(QStringLiteral("player/app_menu"), s.fixture.messenger().host());
    const auto call = [&](const char* method, ChannelValue argument) {
        return test::runTask(host.invokeMethod(QString::fromLatin1(method), std::move(argument)));
    };
    EXPECT_EQ(call("navigate", QStringLiteral("/downloads")), MethodResult(MethodSuccess{}));
    ASSERT_TRUE(spinUntil([&] { return router->location() == QStringLiteral("/downloads"); }));
    // An argument that is not a location is still answered with success, but the router stays
    // where it was.
    EXPECT_EQ(call("navigate", 5), MethodResult(MethodSuccess{}));
    EXPECT_EQ(router->location(), QStringLiteral("/downloads"));

    // Puts a page on top of /downloads, so that Back has something to pop and a known place to
    // return to.
    router->push(QStringLiteral("/search"));
    ASSERT_TRUE(spinUntil([&] { return router->location() != QStringLiteral("/downloads"); }));
    EXPECT_EQ(call("back", ChannelValue()), MethodResult(MethodSuccess{}));
    ASSERT_TRUE(spinUntil([&] { return router->location() == QStringLiteral("/downloads"); }));
    EXPECT_EQ(call("zoom", ChannelValue()), MethodResult(MethodNotImplemented{}));
}

TEST(MenuNavigation, SettingsDialogFirstThenTheRouter) {
    struct Case {
        const char* location;
        bool dialogEnabled;
        bool dialogOpens;
        bool routed;
    };
    // With the dialog enabled, /settings and /settings/diagnostics are never routed, even when the
    // opener declines, as in the third case. With it disabled, /settings is an ordinary location.
    // Only a whole path segment counts: /settingsx is routed, and so is /settings/ with nothing
    // after the slash.
    const Case cases[] = {
        {"/downloads", true, false, true},
        {"/settings", true, true, false},
        {"/settings/diagnostics", true, false, false},
        {"/settings", false, false, true},
        {"/settingsx", true, false, true},
        {"/settings/", true, false, true},
        {"/sources/manage?section=devices", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        QStringList routed;
        QStringList asked;
        const std::function<bool(const QString&)> opener = [&](const QString& location) {
            asked << location;
            return c.dialogOpens;
        };
        routeMenuNavigation(QString::fromLatin1(c.location), c.dialogEnabled, opener,
                            [&](const QString& location) { routed << location; });
        // Comparing the whole list also proves that the opener is asked exactly once, with the
        // location unchanged, even where the dialog is disabled.
        EXPECT_EQ(asked, QStringList{QString::fromLatin1(c.location)}) << "the dialog is always asked first";
        EXPECT_EQ(!routed.isEmpty(), c.routed);
    }
}

}  // namespace
}  // namespace tavro
