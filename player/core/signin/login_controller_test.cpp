// The sign-in controller: which fields a change clears, how failures are
// named, QR contents, and the flows against the fake own server with a
// scripted pairing service.
#include "player/core/signin/login_controller.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/tavro_gql_transport.h"
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/sources/sources_test_support.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Reports the steps it is given, then answers `result` (or throws `error`);
// `hold` keeps the answer back until released.
class ScriptedPairing : public PairingService {
public:
    // Steps are reported in this order on each call, by both entry points.
    std::vector<PairingStep> steps;
    PairingResult result;
    // Looked at before `result`, so while it is set it wins over any result a test has prepared.
    // It is not used up by a call: a test has to put it back to nullptr before a later pairing can
    // answer.
    std::exception_ptr error;
    // Filled on entry, before the first step is reported, and never emptied between flows, so one
    // vector shows every code the controller passed on, in call order.
    std::vector<QString> codes;
    std::vector<QrPairingData> scanned;
    bool hold = false;
    // Does not reset itself. After one release a later flow would answer at once even with `hold`
    // set, so a test that wants to hold a second flow sets this back to false first.
    bool released = false;

    QCoro::Task<PairingResult> pairWithClaimCodeOnly(QString code, QString, PairingStepCallback onStep) override {
        codes.push_back(code);
        co_return co_await answer(onStep);
    }
    QCoro::Task<PairingResult> pairWithQrData(QString, PairingStepCallback onStep, QrPairingData data) override {
        scanned.push_back(data);
        co_return co_await answer(onStep);
    }

private:
    // Both entry points end here, so a claim code and a QR code follow the same script. The steps
    // go out in one go before any waiting, which means that a held flow shows the last step of the
    // list, not the first.
    QCoro::Task<PairingResult> answer(PairingStepCallback onStep) {
        for (PairingStep step : steps) onStep(step);
        while (hold && !released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (error) std::rethrow_exception(error);
        co_return result;
    }
};

// Everything but the instance id is fixed. Without an instance id the saved server is named from
// the `node7` in the JSON, giving `mnnode7:owner:nnode7`; the access token is the same text the
// fixture's fake server is created with.
PairingCredentials pairedCredentials(std::optional<QString> instanceId) {
    return PairingCredentials{QStringLiteral("media-1"), QStringLiteral("access-1"), QStringLiteral("device-1"),
                              std::move(instanceId), QStringLiteral(R"({"id":"node7"})")};
}

// Runs the real controller and AuthService over HTTP against the fake server, with in-memory
// sources; only the pairing service is scripted. The helpers start flows and return their tasks,
// and the tests then read the outcome from the controller's state.
class LoginFlows : public ::testing::Test {
protected:
    // The server has to be listening before a test asks for its origin. A failed assertion here
    // keeps the test body from running. The instance id set here comes back in the expected source
    // id `mhome1:owner:home1`.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.instanceId(QStringLiteral("home1"));
        server.account(QStringLiteral("bo"), QStringLiteral("pw"));
        build();
    }
    // Tests also call this midway to get a new container, and with it a controller in its initial
    // state. `env`, `server` and `pairing` stay the same objects, so whatever was set on them
    // carries over.
    void build() {
        // The old subscription is released while the container it belongs to still exists.
        subscription = {};
        container.reset();
        auto overrides = env.overrides();
        overrides.push_back(tavroKitProvider.overrideWithValue(makeTavroKit()));
        overrides.push_back(pairingServiceProvider.overrideWithValue(std::static_pointer_cast<PairingService>(pairing)));
        // The override keeps this copy, not a reference to `env`. A test that replaces
        // `env.storage` therefore has to call build() again before AuthService sees the new one.
        NativeAuthStorage storage = env.storage;
        overrides.push_back(authServiceProvider.overrideWith([storage](Ref ref) {
            // Captured by value in the transport factory below, so every transport made for any
            // address shares this one HTTP object and keeps it alive.
            auto http = std::make_shared<SourceHttp>(ref.watch(sourceHttpClientProvider));
            GqlTransportFactory transports = [http](const QString& url) -> std::shared_ptr<TavroGqlTransport> {
                return std::make_shared<HttpTavroTransport>(http, url);
            };
            return std::make_shared<AuthService>(
                storage, std::make_shared<DeviceInfoService>(storage, QStringLiteral("/nonexistent")), transports);
        }));
        container = std::make_unique<ProviderContainer>(overrides);
        // The listener does nothing, but it keeps the controller in use between flows. Without it
        // the controller would be disposed once a flow ended, and its final state could no longer
        // be read.
        subscription = container->listen(loginControllerProvider, [](const auto&, const auto&) {});
    }
    // Asks the container each time instead of storing the pointer, so the helpers reach the
    // current controller after build() has replaced the container.
    std::shared_ptr<LoginController> controller() { return container->notifier(loginControllerProvider); }
    const LoginState& state() { return controller()->state(); }
    std::optional<LoginFailure> failure() { return state().error; }
    // Not a coroutine itself: it hands back the controller's task. The arguments are taken by
    // value there, so the local `code` may go out of scope when this returns while the flow is
    // still waiting.
    QCoro::Task<void> claim(std::optional<QString> account = std::nullopt) {
        QString code = QStringLiteral("ABC123");
        return controller()->pairWithClaimCode(code, account);
    }
    QCoro::Task<void> scan(std::optional<QString> account = std::nullopt) {
        // The contents play no part in the answer, as the scripted service only records what it is
        // given.
        QrPairingData data{QStringLiteral("n"), QStringLiteral("A"), std::nullopt};
        return controller()->pairWithQrCode(data, account);
    }
    QCoro::Task<void> signIn(QString password, QString url = {}) {
        // The server's address is a member and is known only at run time, so it cannot be a
        // default argument; an empty address stands for it.
        if (url.isEmpty()) url = server.origin();
        QString user = QStringLiteral("bo");
        return controller()->login(url, user, password, noAccount);
    }
    QCoro::Task<void> code(QString typed, std::optional<QString> account = std::nullopt) {
        return controller()->submitTotpCode(typed, account);
    }

    // For sign-ins that add a server rather than renew an existing account.
    const std::optional<QString> noAccount;

    test::InMemorySources env;
    test::FakeTavroServer server{QStringLiteral("access-1")};
    std::shared_ptr<ScriptedPairing> pairing = std::make_shared<ScriptedPairing>();
    std::unique_ptr<ProviderContainer> container;
    // Declared last and so destroyed first, then the container, then the pairing service, server
    // and storage that the container's objects use. Keep this order when adding members.
    ProviderSubscription<LoginState> subscription;
};

// False for an empty optional as well as for another alternative. Once it is true, neither
// `*failure` nor std::get<T> on it can fail, which is why the tests assert it first.
template <typename T>
bool holds(const std::optional<LoginFailure>& failure) {
    return failure && std::holds_alternative<T>(*failure);
}

// No failure and a failure of another alternative both give nullopt, so comparing the answer with
// a kind checks the alternative and the kind in one step.
std::optional<LoginFailureKind> kindOf(const std::optional<LoginFailure>& failure) {
    if (!holds<LoginFailureOfKind>(failure)) return std::nullopt;
    return std::get<LoginFailureOfKind>(*failure).kind;
}

TEST(LoginState, EveryChangeThatNamesNeitherErrorNorStepClearsBoth) {
    LoginState state;
    state = state.copyWith({.error = LoginFailureOfKind{LoginFailureKind::invalidCode},
                            .pairingStep = PairingStep::connecting});
    // Set on the struct directly: a second copyWith that named only the challenge would clear the
    // error and the step stored just above.
    state.totpChallenge = TotpChallenge{QStringLiteral("u"), QStringLiteral("c"), QStringLiteral("bo")};
    const LoginState loading = state.copyWith({.isLoading = true});
    EXPECT_FALSE(loading.error);
    EXPECT_FALSE(loading.pairingStep);
    EXPECT_TRUE(loading.totpChallenge) << "other fields are kept";
    // Clearing wins over a challenge given in the same change.
    EXPECT_FALSE(state.copyWith({.totpChallenge = *state.totpChallenge, .clearTotpChallenge = true}).totpChallenge);

    // The step table.
    const std::pair<PairingStep, ClaimCodeStatus> steps[] = {
        {PairingStep::lookingUpCode, ClaimCodeStatus::lookingUp}, {PairingStep::validatingQr, ClaimCodeStatus::lookingUp},
        {PairingStep::resolvingCode, ClaimCodeStatus::resolving}, {PairingStep::initializing, ClaimCodeStatus::handshaking},
        {PairingStep::connecting, ClaimCodeStatus::connecting},   {PairingStep::submitting, ClaimCodeStatus::handshaking},
        {PairingStep::succeeded, ClaimCodeStatus::handshaking},   {PairingStep::paired, ClaimCodeStatus::paired},
    };
    // The eight rows cover the whole enum. The status does not simply move forward: `initializing`
    // already means handshaking, `connecting` goes to connecting, and `submitting` returns to
    // handshaking. `succeeded` is not yet paired; only the last step is.
    for (const auto& [step, status] : steps) EXPECT_EQ(claimCodeStatusOf(step), status) << int(step);
}

// Each row sends one thrown value through both naming functions, because the same value can mean
// different things. A notFound is a missing server at the password step but an invalid code at the
// one-time code step, and "Sign-in expired" has a kind of its own only for the code.
TEST(LoginFailures, ThrownValuesAreNamedByKindThenByText) {
    // Source exceptions are told apart by their kind, the other two sorts by their text alone.
    const auto source = [](SourceErrorKind kind) { return std::make_exception_ptr(SourceException(kind)); };
    const auto graphql = [](const char* message) {
        return std::make_exception_ptr(TavroGraphqlError(QString::fromLatin1(message)));
    };
    const auto text = [](const char* message) { return std::make_exception_ptr(LoginError(message)); };
    struct Row {
        const char* name;
        std::exception_ptr thrown;
        std::optional<LoginFailureKind> signIn;  // none: see `server`
        std::optional<QString> server;          // a server text shown as it is
        LoginFailureKind totp;
    };
    // The text match is case-sensitive: "invalid user" means wrong credentials, while "Invalid
    // user" falls through to loginFailed. Known server messages are shown word for word, after
    // wrappers such as "Exception: " and "Login error: " are taken off.
    const Row rows[] = {
        {"unreachable", source(SourceErrorKind::unreachable), LoginFailureKind::cannotConnect, {}, LoginFailureKind::cannotConnect},
        {"not found", source(SourceErrorKind::notFound), LoginFailureKind::serverNotFound, {}, LoginFailureKind::invalidCode},
        {"unauthorized", source(SourceErrorKind::unauthorized), LoginFailureKind::invalidCredentials, {},
         LoginFailureKind::invalidCode},
        {"wrong password", graphql("Invalid username or password"), {}, QStringLiteral("Invalid username or password"),
         LoginFailureKind::invalidCode},
        {"wrapped server text", text("Exception: Login error: Local authentication is disabled"), {},
         QStringLiteral("Local authentication is disabled"), LoginFailureKind::invalidCode},
        {"lower-case invalid", graphql("invalid user"), LoginFailureKind::invalidCredentials, {}, LoginFailureKind::invalidCode},
        {"capital Invalid is not invalid", graphql("Invalid user"), LoginFailureKind::loginFailed, {},
         LoginFailureKind::invalidCode},
        {"network", text("Login error: network is down"), LoginFailureKind::cannotConnect, {}, LoginFailureKind::cannotConnect},
        {"socket", text("SocketException: refused"), LoginFailureKind::cannotConnect, {}, LoginFailureKind::cannotConnect},
        {"expired", graphql("Sign-in expired"), LoginFailureKind::loginFailed, {}, LoginFailureKind::signInExpired},
        {"too many", graphql("Too many attempts"), LoginFailureKind::loginFailed, {}, LoginFailureKind::tooManyAttempts},
        {"other", text("boom"), LoginFailureKind::loginFailed, {}, LoginFailureKind::invalidCode},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<LoginFailure> signIn = signInFailureOf(row.thrown);
        if (row.server) {
            ASSERT_TRUE(holds<LoginFailureFromServer>(signIn));
            EXPECT_EQ(std::get<LoginFailureFromServer>(*signIn).message, *row.server);
        } else {
            // A row without a server text must give a failure of a kind; any other alternative
            // turns into nullopt here and does not match.
            EXPECT_EQ(kindOf(signIn), row.signIn);
        }
        // Unlike the password step, this one gives a kind for every row: a server text is not
        // passed on but becomes invalidCode.
        EXPECT_EQ(kindOf(totpFailureOf(row.thrown)), row.totp);
    }
    // A source failure of another kind is shown as that source failure.
    const std::optional<LoginFailure> other =
        signInFailureOf(std::make_exception_ptr(SourceException::ofFault(SourceFault::tavroNoServerId)));
    EXPECT_TRUE(holds<LoginFailureOfSource>(other));
    // The same unreachable error that signInFailureOf turns into cannotConnect stays a source
    // failure when it comes from saving.
    EXPECT_TRUE(holds<LoginFailureOfSource>(std::optional<LoginFailure>(saveFailureOf(source(SourceErrorKind::unreachable)))));
    // Not a source exception, so it is named by the sign-in rules, where "connection" in the text
    // leads to cannotConnect.
    EXPECT_EQ(kindOf(saveFailureOf(text("connection reset"))), LoginFailureKind::cannotConnect);
}

// The node address and claim code must both be there as text; a number is refused even if its
// digits would make a code. The instance id may be missing or null, but one of another type
// rejects the whole QR code. Unknown members are ignored, and text that is not a JSON object gives
// no value instead of an exception.
TEST(QrPairingData, OnlyTextMembersOfAnObjectAreRead) {
    const struct {
        const char* text;
        bool parses;
        std::optional<QString> instanceId;
    } rows[] = {
        {R"({"node_addr":"n","claim_code":"ABC123","instance_id":"home"})", true, QStringLiteral("home")},
        {R"({"node_addr":"n","claim_code":"ABC123","extra":5})", true, std::nullopt},
        {R"({"node_addr":"n","claim_code":"ABC123","instance_id":null})", true, std::nullopt},
        {R"({"node_addr":"n","claim_code":123456})", false, std::nullopt},
        {R"({"node_addr":"n","claim_code":"A","instance_id":7})", false, std::nullopt},
        {R"({"node_addr":"n"})", false, std::nullopt},
        {R"({"node_addr":null,"claim_code":"A"})", false, std::nullopt},
        {R"(["n","A"])", false, std::nullopt},
        {"node_addr=n&claim_code=A", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto parsed = QrPairingData::tryParse(QString::fromUtf8(row.text));
        EXPECT_EQ(parsed.has_value(), row.parses) << row.text;
        // The check above does not stop the test, so this guard keeps a row that wrongly failed to
        // parse from reading an empty optional.
        if (parsed) {
            EXPECT_EQ(parsed->instanceId, row.instanceId) << row.text;
        }
    }
}

TEST_F(LoginFlows, AClaimCodeReportsItsStepsAndSavesThePairedServer) {
    pairing->steps = {PairingStep::resolvingCode, PairingStep::initializing, PairingStep::connecting};
    pairing->result = PairingResult::paired(pairedCredentials(std::nullopt));
    // Holds the answer so that the state in the middle of the flow can be inspected.
    pairing->hold = true;
    auto flow = test::startTask(claim());
    // `connecting` is the last scripted step, so seeing it means that all three have reached the
    // controller.
    ASSERT_TRUE(test::spinUntil([&] { return state().pairingStep == PairingStep::connecting; }));
    EXPECT_EQ(state().claimCodeStatus, ClaimCodeStatus::connecting);
    EXPECT_TRUE(state().isLoading);
    pairing->released = true;
    ASSERT_TRUE(test::spinUntil([&] { return flow->done; }));
    EXPECT_FALSE(flow->failed());
    EXPECT_TRUE(state().success);
    EXPECT_FALSE(state().isLoading);
    // The script never reports `paired`. This status and the step below it are set by the flow
    // itself once the answer has been handled.
    EXPECT_EQ(state().claimCodeStatus, ClaimCodeStatus::paired);
    EXPECT_EQ(state().pairingStep, PairingStep::paired);
    EXPECT_FALSE(state().credentialsNotPersisted);
    // No instance id in the pairing: the saver names the server by its node.
    EXPECT_EQ(state().addedSource, SourceId{QStringLiteral("mnnode7:owner:nnode7")});
    // Adding a server also makes it the selected one.
    EXPECT_EQ(container->read(selectedSourceIdProvider), state().addedSource);
    EXPECT_EQ(pairing->codes, (std::vector<QString>{QStringLiteral("ABC123")}));
}

TEST_F(LoginFlows, PairingFailuresEndInOneFailure) {
    // No failure given: "other" without a detail.
    pairing->result = PairingResult{};
    // Goes through the claim code; the thrown error below goes through the QR code, so failure
    // handling is seen from both entry points.
    runTask(claim());
    ASSERT_TRUE(holds<LoginFailureOfPairing>(failure()));
    EXPECT_EQ(std::get<LoginFailureOfPairing>(*failure()).failure, (PairingFailure{PairingFailureKind::other, std::nullopt}));
    EXPECT_EQ(state().claimCodeStatus, ClaimCodeStatus::error);
    EXPECT_FALSE(state().isLoading);

    // A step clears the earlier failure.
    controller()->_onPairingStep(PairingStep::resolvingCode);
    EXPECT_FALSE(failure());

    // A thrown value: its text with "Exception: " taken out.
    pairing->error = std::make_exception_ptr(std::runtime_error("Exception: relay refused"));
    runTask(scan());
    ASSERT_TRUE(holds<LoginFailureFromServer>(failure()));
    EXPECT_EQ(std::get<LoginFailureFromServer>(*failure()).message, QStringLiteral("relay refused"));

    // The default service of a build without the peer link.
    UnavailablePairingService unavailable;
    QString none;
    PairingStepCallback ignore = [](PairingStep) {};
    const PairingResult refused = runTask(unavailable.pairWithClaimCodeOnly(none, none, ignore));
    // A build without the link answers with a failure in the result and does not throw.
    EXPECT_EQ(refused.failure->kind, PairingFailureKind::serviceUnavailable);

    // A QR pairing that is refused by the account it was meant for.
    pairing->error = nullptr;
    // The error had to be cleared first, as it would be thrown before this result is looked at.
    // Pairing itself succeeds here, but instance `home2` does not belong to account `mhome1`, so
    // the save is what refuses it.
    pairing->result = PairingResult::paired(pairedCredentials(QStringLiteral("home2")));
    runTask(scan(QStringLiteral("mhome1")));
    ASSERT_TRUE(holds<LoginFailureOfSource>(failure()));
    EXPECT_EQ(std::get<LoginFailureOfSource>(*failure()).error.fault(), SourceFault::tavroWrongServerCode);
    // The account check comes before anything is stored: the refused server leaves no record
    // behind.
    EXPECT_TRUE(runTask(container->future(sourceRecordsProvider)).records.empty());
}

TEST_F(LoginFlows, PasswordAndOneTimeCode) {
    runTask(signIn(QStringLiteral("wrong")));
    ASSERT_TRUE(holds<LoginFailureFromServer>(failure()));
    EXPECT_EQ(std::get<LoginFailureFromServer>(*failure()).message, QStringLiteral("Invalid username or password"));

    // A trailing slash in the typed address does no harm, and the source id below is built from
    // the server's instance id, not from the address.
    runTask(signIn(QStringLiteral("pw"), server.origin() + QStringLiteral("/")));
    EXPECT_TRUE(state().success);
    EXPECT_FALSE(state().pairingStep);
    EXPECT_EQ(state().addedSource, SourceId{QStringLiteral("mhome1:owner:home1")});

    // With a second factor: the challenge first, a wrong code keeps it, an
    // expired sign-in drops it, the right code saves.
    build();
    // Registers the same user again, now with a one-time code, so that the right password alone
    // leads to a challenge instead of a saved source.
    server.account(QStringLiteral("bo"), QStringLiteral("pw"), QStringLiteral("123456"));
    runTask(signIn(QStringLiteral("pw")));
    ASSERT_TRUE(state().totpChallenge);
    EXPECT_FALSE(state().success);
    runTask(code(QStringLiteral("000000")));
    EXPECT_EQ(kindOf(failure()), LoginFailureKind::invalidCode);
    // The challenge stays, so the user can type another code without entering the password again.
    EXPECT_TRUE(state().totpChallenge);
    // Makes the server refuse the check whatever code is sent, so even the right code below fails.
    server.error(QStringLiteral("VerifyTotp"), QStringLiteral("Sign-in expired"));
    runTask(code(QStringLiteral("123456")));
    EXPECT_EQ(kindOf(failure()), LoginFailureKind::signInExpired);
    EXPECT_FALSE(state().totpChallenge);
    runTask(code(QStringLiteral("123456")));  // no challenge: nothing
    // The old failure is still there, which shows that the state was not touched: any change that
    // names no error would have cleared it.
    EXPECT_EQ(kindOf(failure()), LoginFailureKind::signInExpired);

    server.clearError(QStringLiteral("VerifyTotp"));
    // The expired sign-in dropped the challenge, so a code can be sent only after a new password
    // sign-in.
    runTask(signIn(QStringLiteral("pw")));
    // An accepted code whose save fails shows the save's failure, not "Invalid code".
    runTask(code(QStringLiteral(" 123456 "), QStringLiteral("mother")));
    // The code is accepted despite the spaces around it. The sign-in then fails because account
    // `mother` is not the account of this server, whose id is `mhome1`.
    ASSERT_TRUE(holds<LoginFailureOfSource>(failure()));
    EXPECT_EQ(std::get<LoginFailureOfSource>(*failure()).error.fault(), SourceFault::tavroWrongServerCode);
    EXPECT_TRUE(state().totpChallenge);
    // Drops the challenge and clears the failure, leaving nothing pending.
    controller()->cancelTotp();
    EXPECT_FALSE(state().totpChallenge);
    EXPECT_FALSE(failure());
    runTask(signIn(QStringLiteral("pw")));
    runTask(code(QStringLiteral("123456")));
    EXPECT_TRUE(state().success);
    EXPECT_FALSE(state().totpChallenge);
}

// The server stops taking the account's tokens: the next browse flags the
// account for a new sign-in, and signing in again for that account clears it.
TEST_F(LoginFlows, ARefusedAccountIsFlaggedAndSigningInAgainClearsIt) {
    runTask(signIn(QStringLiteral("pw")));
    ASSERT_TRUE(state().success);
    // A copy, because later sign-ins replace the state it is read from.
    const SourceId id = *state().addedSource;
    // Also false while the records are not loaded, so a change of the flag is waited for with
    // spinUntil rather than read once.
    const auto needsReauth = [&] {
        const auto records = container->read(sourceRecordsProvider);
        if (!records.hasValue()) return false;
        for (const auto& record : records.value().records)
            if (record.account().kind == SourceKind::tavro) return record.account().needsReauth;
        return false;
    };
    EXPECT_FALSE(needsReauth());
    ASSERT_FALSE(container->read(sourcesProvider).empty());
    const QString accountId = container->read(sourcesProvider).front().account.id;

    // Both tokens have to stop working. With the device token still accepted, the access token
    // could be renewed and the browse would not have to fail.
    server.expireAccessToken();
    server.deviceToken(std::nullopt);  // renewing is refused too
    auto source = container->read(mediaSourceProvider(id));
    ASSERT_TRUE(source);
    LibraryRef movies{id, QStringLiteral("movies")};
    BrowseQuery query;
    EXPECT_THROW(runTask(source->browse(movies, query)), SourceException);
    // The flag is written to the records separately from the exception, so it may show up only
    // after the browse has thrown.
    ASSERT_TRUE(test::spinUntil(needsReauth));

    QString user = QStringLiteral("bo"), password = QStringLiteral("pw"), url = server.origin();
    std::optional<QString> account = accountId;
    // Naming the account makes this a renewal of the existing record.
    runTask(controller()->login(url, user, password, account));
    EXPECT_TRUE(state().success);
    EXPECT_TRUE(test::spinUntil([&] { return !needsReauth(); }));
    EXPECT_EQ(container->read(sourcesProvider).size(), 1u) << "the same account, not a second one";
}

TEST_F(LoginFlows, ADegradedStoreStillSignsInAndSaysSo) {
    env.storage = NativeAuthStorage(std::make_shared<FailingSecureStorage>());
    // Needed for the new storage to take effect, since AuthService is given a copy taken in
    // build().
    build();
    runTask(signIn(QStringLiteral("pw")));
    EXPECT_TRUE(state().success);
    // Success and this flag are set together: the sign-in counts, but the screen can warn that it
    // was not stored.
    EXPECT_TRUE(state().credentialsNotPersisted);
}

TEST_F(LoginFlows, AFlowKeepsTheControllerAliveAndALateAnswerOfAnOldOneIsDropped) {
    pairing->hold = true;
    pairing->result = PairingResult::paired(pairedCredentials(QStringLiteral("home1")));
    // Held by the test so that mounted() can still be asked after the container has let go of the
    // controller.
    auto controllerObject = controller();
    auto flow = test::startTask(claim());
    subscription = {};  // the screen goes away mid-flow
    // A few turns of the event loop give the container the chance to dispose a controller without
    // listeners; the check below means little without them.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(controllerObject->mounted()) << "the running flow keeps it";
    pairing->released = true;
    ASSERT_TRUE(test::spinUntil([&] { return flow->done; }));
    EXPECT_EQ(runTask(container->future(sourceRecordsProvider)).records.size(), 1u) << "the flow saved the server";
    ASSERT_TRUE(test::spinUntil([&] { return !controllerObject->mounted(); })) << "disposed once the flow ended";

    // A controller that was rebuilt meanwhile never sees the old flow's answer.
    subscription = container->listen(loginControllerProvider, [](const auto&, const auto&) {});
    // Still true from the first half; the new flow would otherwise finish before the controller is
    // rebuilt.
    pairing->released = false;
    auto old = test::startTask(claim());
    // Rebuilding makes the running flow belong to an earlier build, so its Life is no longer alive
    // and its updates are dropped.
    container->invalidate(loginControllerProvider);
    EXPECT_FALSE(state().isLoading);
    pairing->released = true;
    ASSERT_TRUE(test::spinUntil([&] { return old->done; }));
    // The old pairing succeeded, yet the new build shows neither its success nor its busy flag.
    EXPECT_FALSE(state().success);
    EXPECT_FALSE(state().isLoading);
}

}  // namespace
}  // namespace tavro
