/*
 * Runs GoogleTokenAuth and GoogleSignInAuth against a fake Google server on a fake clock, with
 * secure storage held in memory. GoogleWorld builds that setting for a test: it starts the server,
 * points the endpoints at it and creates the auth object over a storage the test can also read and
 * write directly. Tests either run a task to its end or start it and spin until a condition holds,
 * which lets a sign-out fall in the middle of a refresh or of a grant write. Results are judged
 * from outside: by the stored grant text, the requests the server counted, and the kind and code
 * of the error.
 */
#include "player/core/backup/cloud/google_auth.h"
#include "player/core/backup/cloud/google_sign_in_auth.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_test_support.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

using namespace tavro;
using test::relayFailure;
using test::runTask;

namespace {

// Secure storage whose writes can be held until the test lets them through.
class GatedStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(std::move(key)); }
    // With a gate set, the write suspends before anything reaches `inner`; once the gate
    // completes, it stores the value as usual. Without a gate it passes straight through.
    QCoro::Task<void> write(QString key, QString value) override {
        if (gate) {
            // Counted before suspending, so a test that sees heldWrites reach 1 knows the write
            // was asked for and has not been stored.
            ++heldWrites;
            // The wait is taken from the gate before suspending and `gate` is not touched
            // afterwards, so a test may reset the optional while this write is still held.
            auto wait = gate->wait();
            co_await wait;
        }
        co_await inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return inner.remove(std::move(key)); }
    QCoro::Task<std::map<QString, QString>> readAll(QString prefix) override { return inner.readAll(std::move(prefix)); }
    // Reads and removals go here directly even while a write is held, so a test sees what is
    // really stored at that moment.
    InMemorySecureStorage inner;
    std::optional<Completer> gate;
    int heldWrites = 0;
};

// Members are built in the order they are declared, and that order matters: the fake server takes
// the clock, and `storage` wraps the same `platform` object whose gate the tests operate.
struct GoogleWorld {
    explicit GoogleWorld(const char* kind = "desktop")
        : google(clock), platform(std::make_shared<GatedStorage>()), storage(platform) {
        // The server is started before make(), because make() reads the server's origin to build
        // the endpoints.
        EXPECT_TRUE(google.start());
        auth = make(kind);
    }
    std::shared_ptr<GoogleTokenAuth> make(const char* kind) {
        // The auth shares the fake clock with the server, so advancing it once ages the token on
        // both sides.
        return GoogleTokenAuth::create(storage, http,
                                       {QStringLiteral("client-1"), QStringLiteral("secret-1"),
                                        QString::fromLatin1(kind), GoogleEndpoints::at(google.origin())},
                                       clock);
    }
    // A grant as an earlier sign-in of `kind` left it.
    void storeGrant(const char* kind = "desktop") {
        // Written straight to storage, past the auth object, which therefore has no access token
        // cached: the first accessToken() after this has to refresh. The refresh token is one the
        // fake issued, so the fake accepts it.
        Json grant{{"email", "ada@example.com"},
                   {"refreshToken", google.issueRefreshToken().toStdString()},
                   {"clientKind", kind}};
        runTask(storage.write(QString::fromLatin1(kGoogleGrantKey), QString::fromUtf8(dumpJsonBytes(grant))));
    }
    // Goes around GoogleTokenAuth, so it shows the stored text whatever the object holds in
    // memory; none means no grant is stored.
    std::optional<QString> grantText() { return runTask(storage.read(QString::fromLatin1(kGoogleGrantKey))); }
    // Counts the token requests the server received with this grant type, so an answer from the
    // cache leaves the number unchanged.
    int refreshes() const { return google.tokenRequests(QStringLiteral("refresh_token")); }

    FakeClock clock;
    test::FakeGoogle google;
    std::shared_ptr<GatedStorage> platform;
    NativeAuthStorage storage;
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
    std::shared_ptr<GoogleTokenAuth> auth;
};

// An ID token naming b@example.com (its signature is not read).
const char* const kIdToken = "x.eyJlbWFpbCI6ImJAZXhhbXBsZS5jb20ifQ.y";

// Starts from an empty object, so the result is a JSON object even for an empty list; a key given
// twice keeps its last value.
Json tokenAnswer(std::initializer_list<std::pair<const char*, Json>> members) {
    Json answer = Json::object();
    for (const auto& [k, v] : members) answer[k] = v;
    return answer;
}

}  // namespace

// Both calls start before either is answered. The clock stands still meanwhile, so the token
// received then expires at 3600 s on the fake clock.
TEST(GoogleTokenAuth, ConcurrentCallersShareOneRefreshAndTheTokenIsCachedWithAMargin) {
    GoogleWorld w;
    w.storeGrant();
    auto first = test::startTask(w.auth->accessToken());
    // Even a forced refresh joins the one already under way: both callers get the same token from
    // one request.
    auto second = test::startTask(w.auth->accessToken(true));
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value(), second->value());
    EXPECT_EQ(w.refreshes(), 1);

    // The fake's tokens live 3600 s: at 61 s before expiry the cached one is used, at 59 s it is not.
    w.clock.advance(std::chrono::seconds(3600 - 61));
    // The clock is at 3539 s and 61 s remain, more than the 60 s of kExpiryMargin, so no request
    // is made.
    EXPECT_EQ(runTask(w.auth->accessToken()), first->value());
    EXPECT_EQ(w.refreshes(), 1);
    // Now at 3541 s with 59 s left, inside the margin: the token is still valid but is replaced
    // ahead of its expiry.
    w.clock.advance(std::chrono::seconds(2));
    EXPECT_NE(runTask(w.auth->accessToken()), first->value());
    EXPECT_EQ(w.refreshes(), 2);
}

// The answer has no "expires_in", so a lifetime of 3600 s is assumed and the same two moments, 61
// s and 59 s before expiry, decide between cache and refresh.
TEST(GoogleTokenAuth, ATokenAnswerWithoutLifetimeLastsAnHour) {
    GoogleWorld w;
    // The refresh token comes from the fake because the last step of the test really refreshes
    // with it; an invented one would be rejected there.
    runTask(w.auth->completeSignIn(tokenAnswer({{"access_token", "at-x"},
                                                {"refresh_token", w.google.issueRefreshToken().toStdString()},
                                                {"id_token", kIdToken}})));
    EXPECT_EQ(runTask(w.auth->currentEmail()), QStringLiteral("b@example.com"));
    w.clock.advance(std::chrono::seconds(3600 - 61));
    EXPECT_EQ(runTask(w.auth->accessToken()), QStringLiteral("at-x"));
    w.clock.advance(std::chrono::seconds(2));
    EXPECT_NE(runTask(w.auth->accessToken()), QStringLiteral("at-x"));
}

// The refresh is held open by a slow answer while the sign-out runs to its end, so the answer
// arrives for a grant that no longer exists.
TEST(GoogleTokenAuth, SigningOutDuringARefreshDropsItsAnswerAndRevokes) {
    GoogleWorld w;
    w.storeGrant();
    test::FakeResponse late = test::FakeResponse::json({{"access_token", "late"}, {"expires_in", 3600}});
    late.delay = std::chrono::milliseconds(300);
    // failNext replaces the fake's answer to the next such request; here the replacement is a
    // well-formed token answer that only comes 300 ms late.
    w.google.failNext("POST", "/token", late);
    auto pending = test::startTask(w.auth->accessToken());
    // Waits until the request has reached the server. A sign-out before that point would not
    // overlap the refresh.
    ASSERT_TRUE(test::spinUntil([&] { return w.google.server().count("/token") == 1; }));
    runTask(w.auth->signOut());
    ASSERT_TRUE(test::spinUntil([&] { return pending->done; }));
    EXPECT_EQ(w.google.revokedTokens.size(), 1);
    EXPECT_FALSE(w.grantText());
    // The late answer was not cached: the refresh asked again and found no grant.
    ASSERT_TRUE(pending->failed());
    // A second request for a token fails as well, which it would not if the late one had been
    // cached.
    EXPECT_EQ(relayFailure(w.auth->accessToken()).kind(), BackupRelayError::signedOut);
}

// The gate stops the sign-in in the middle of storing its grant, and the sign-out begins there.
// Whichever storage step ends last, no grant may remain and the sign-in must report that it was
// overtaken.
TEST(GoogleTokenAuth, SigningOutDuringTheGrantWriteLeavesNoGrant) {
    GoogleWorld w;
    w.platform->gate = Completer();
    auto signIn = test::startTask(w.auth->completeSignIn(
        tokenAnswer({{"access_token", "at-1"}, {"refresh_token", "rt-new"}, {"id_token", kIdToken}})));
    ASSERT_TRUE(test::spinUntil([&] { return w.platform->heldWrites == 1; }));
    // Started rather than run to its end, because storage steps are queued one after another and
    // this one may have to wait behind the held write.
    auto signOut = test::startTask(w.auth->signOut());
    // The order matters: copy the gate, clear it so that later writes are not held, then complete
    // the copy. The copy shares its state with the gate the write waits on, so completing it
    // releases that write.
    const Completer gate = *w.platform->gate;
    w.platform->gate.reset();
    gate.complete();
    ASSERT_TRUE(test::spinUntil([&] { return signIn->done && signOut->done; }));
    // Must hold before the error is rethrown below, since std::rethrow_exception needs a non-null
    // exception pointer.
    ASSERT_TRUE(signIn->failed());
    // The task keeps its failure as an exception pointer, so it is rethrown to read the code. An
    // exception of another type leaves this block and fails the test.
    try {
        std::rethrow_exception(signIn->error);
    } catch (const BackupRelayException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("cancelled"));
    }
    EXPECT_FALSE(w.grantText());
    EXPECT_EQ(relayFailure(w.auth->accessToken()).kind(), BackupRelayError::signedOut);
}

// An answer is refused if it lists scopes without the Drive one, or if neither it nor an earlier
// grant of this client supplies a refresh token. An answer without a "scope" member passes, since
// OAuth lets a server leave it out when it granted what was asked.
TEST(GoogleTokenAuth, CompletingASignInChecksScopesAndFindsTheAccount) {
    struct Case {
        const char* name;
        Json answer;
        // Whether a grant of the same client kind is stored before the sign-in completes.
        bool existingDesktopGrant;
        std::optional<QString> code;  // none: succeeds
    };
    const std::string drive = kGoogleDriveAppDataScope.toStdString();
    const Case cases[] = {
        {"no refresh token, earlier grant of this client", tokenAnswer({{"access_token", "a"}}), true, std::nullopt},
        {"no refresh token at all", tokenAnswer({{"access_token", "a"}}), false, QStringLiteral("no_refresh_token")},
        {"drive scope missing", tokenAnswer({{"access_token", "a"}, {"refresh_token", "r"}, {"scope", "openid email"}}),
         false, QStringLiteral("scope_missing")},
        {"no scope member", tokenAnswer({{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", kIdToken}}),
         false, std::nullopt},
        {"drive scope granted", tokenAnswer({{"access_token", "a"}, {"refresh_token", "r"}, {"scope", "openid email " + drive},
                                             {"id_token", kIdToken}}),
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new world for each case, so no grant or cached token carries over from the case
        // before.
        GoogleWorld w;
        if (c.existingDesktopGrant) w.storeGrant();
        if (c.code) {
            const auto error = relayFailure(w.auth->completeSignIn(c.answer));
            EXPECT_EQ(error.kind(), BackupRelayError::signedOut) << c.name;
            EXPECT_EQ(error.code(), c.code) << c.name;
            // A refused sign-in leaves the storage as it was.
            EXPECT_EQ(w.grantText().has_value(), c.existingDesktopGrant) << c.name;
        } else {
            const QString email = runTask(w.auth->completeSignIn(c.answer));
            EXPECT_FALSE(email.isEmpty()) << c.name;
            const Json grant = parseJson(w.grantText().value_or(QString()).toUtf8());
            EXPECT_EQ(grant["clientKind"], "desktop") << c.name;
            // The token "a" comes from the completed answer itself: it was cached by the sign-in,
            // and a refresh would have returned one made by the fake.
            EXPECT_EQ(runTask(w.auth->accessToken()), QStringLiteral("a")) << c.name;
        }
    }
}

TEST(GoogleTokenAuth, AnUnreadableIdTokenAsksTheUserInfoEndpoint) {
    GoogleWorld w;
    // Signing in at the fake gives a real access token the user-info endpoint knows.
    w.google.answerIdToken = false;
    // postForm only sends the form and returns the answer, so the object under test stores nothing
    // yet and the sign-in below is its first.
    const auto answer = runTask(w.auth->postForm(
        w.auth->endpoints().token,
        {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
         {QStringLiteral("refresh_token"), w.google.issueRefreshToken()}}));
    Json signedIn = answer.json;
    signedIn["refresh_token"] = "rt-kept";
    // The middle part, where the claims belong, cannot be decoded, so the ID token yields no
    // e-mail and the lookup goes to the server with the access token.
    signedIn["id_token"] = "a.!!not-base64!!.c";
    EXPECT_EQ(runTask(w.auth->completeSignIn(signedIn)), QStringLiteral("ada@example.com"));
    EXPECT_EQ(w.google.server().count("/v1/userinfo"), 1);

    // Without any e-mail source the sign-in names no account.
    GoogleWorld bare;
    // This answer has neither an access token nor an ID token. That counts as a malformed answer,
    // hence a BackupFormatError and not a signedOut failure.
    EXPECT_THROW(runTask(bare.auth->completeSignIn(tokenAnswer({{"refresh_token", "r"}}))), BackupFormatError);
}

// A refresh token is bound to the client it was issued to, so a "tv" grant is of no use to a
// "desktop" client. The refusal comes before any request, while the e-mail can still be read from
// the grant.
TEST(GoogleTokenAuth, AGrantOfTheOtherClientIsNotRefreshed) {
    GoogleWorld w("desktop");
    w.storeGrant("tv");
    EXPECT_EQ(relayFailure(w.auth->accessToken()).kind(), BackupRelayError::signedOut);
    EXPECT_EQ(runTask(w.auth->currentEmail()), QStringLiteral("ada@example.com"));
    EXPECT_EQ(w.refreshes(), 0);
}

// The server's invalid_grant is final for this refresh token, so the grant is deleted and later
// calls find the account signed out.
TEST(GoogleTokenAuth, ARejectedRefreshTokenDeletesTheGrant) {
    GoogleWorld w;
    w.storeGrant();
    w.google.revokeRefreshTokens();
    const auto error = relayFailure(w.auth->accessToken());
    EXPECT_EQ(error.kind(), BackupRelayError::signedOut);
    EXPECT_EQ(error.code(), QStringLiteral("invalid_grant"));
    EXPECT_FALSE(w.grantText());
    EXPECT_FALSE(runTask(w.auth->currentEmail()));
}

TEST(GoogleTokenAuth, RevocationWithoutNetworkStillSignsOut) {
    GoogleWorld w;
    w.storeGrant();
    auto endpoints = GoogleEndpoints::at(w.google.origin());
    // Only the revocation address is changed, to a port where the fake does not listen; the other
    // endpoints still lead to it.
    endpoints.revoke = QUrl(QStringLiteral("http://127.0.0.1:9/revoke"));
    auto offline = GoogleTokenAuth::create(w.storage, w.http, {QStringLiteral("c"), QStringLiteral("s"),
                                                               QStringLiteral("desktop"), endpoints},
                                           w.clock);
    // Must not throw: deleting the local grant does not depend on Google hearing of the
    // revocation. Both auth objects use the same storage, so the check below sees the deletion.
    runTask(offline->signOut());
    EXPECT_FALSE(w.grantText());
}

// oauthError is static and works from the answer alone, so no server is needed. The status picks
// the kind, and the OAuth error code is carried over unchanged.
TEST(GoogleTokenAuth, OAuthErrorAnswersMapByStatus) {
    const std::tuple<int, BackupRelayError> cases[] = {{429, BackupRelayError::rateLimited},
                                                       {401, BackupRelayError::unauthorized},
                                                       {400, BackupRelayError::invalid},
                                                       {503, BackupRelayError::server}};
    for (const auto& [status, kind] : cases) {
        GoogleOAuthResponse response{status, Json{{"error", "x_y"}}};
        const auto error = GoogleTokenAuth::oauthError(response);
        EXPECT_EQ(error.kind(), kind) << status;
        EXPECT_EQ(error.code(), QStringLiteral("x_y"));
    }
}

TEST(GoogleTokenAuth, NoTokenReachesTheLog) {
    GoogleWorld w;
    // Capturing starts before the grant is stored and used, so it covers the refresh, the failed
    // lookup and the sign-out.
    test::LogCapture log;
    w.storeGrant();
    const QString access = runTask(w.auth->accessToken());
    // Read now, because the sign-out below deletes the grant this token is taken from.
    const QString refresh = QString::fromStdString(parseJson(w.grantText()->toUtf8())["refreshToken"].get<std::string>());
    // Forces the error path of the lookup, where a message could easily include the request and
    // its token.
    w.google.failNext("GET", "/v1/userinfo", test::FakeResponse::text("oops", 500));
    EXPECT_ANY_THROW(runTask(fetchUserInfoEmail(w.http, w.auth->endpoints(), access)));
    runTask(w.auth->signOut());
    EXPECT_FALSE(log.joined().contains(access));
    EXPECT_FALSE(log.joined().contains(refresh));
}

TEST(GoogleSignIn, TheBuildWithoutClientSettingsHasNoGoogleSignIn) {
    NativeAuthStorage storage(std::make_shared<InMemorySecureStorage>());
    EXPECT_FALSE(googleFlowFor(GoogleTargetPlatform::desktop, GoogleBuildSettings{}));
    EXPECT_EQ(googleAuthForPlatform(storage, GoogleBuildSettings{}), nullptr);
    // The factory returns the interface; the cast shows which implementation was chosen and gives
    // null for another one. The configured flow decides the client kind: "loopback" gives
    // "desktop", "deviceCode" gives "tv".
    const auto loopback = std::dynamic_pointer_cast<GoogleTokenAuth>(
        googleAuthForPlatform(storage, {QStringLiteral("id"), QStringLiteral("s"), QStringLiteral("loopback")}));
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->settings().clientKind, QStringLiteral("desktop"));
    const auto device = std::dynamic_pointer_cast<GoogleTokenAuth>(
        googleAuthForPlatform(storage, {QStringLiteral("id"), QStringLiteral("s"), QStringLiteral("deviceCode")}));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->settings().clientKind, QStringLiteral("tv"));
    // The desktop has no platform sign-in: that flow from the environment
    // gives no Google sign-in, and says why.
    test::LogCapture log;
    EXPECT_FALSE(googleFlowFor(GoogleTargetPlatform::desktop,
                               {QStringLiteral("id"), QStringLiteral("s"), QStringLiteral("signIn")}));
    EXPECT_EQ(googleAuthForPlatform(storage, {QStringLiteral("id"), QStringLiteral("s"), QStringLiteral("signIn")}),
              nullptr);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("Use loopback or deviceCode")));
}

// A Google stand-in is taken only on this machine; anything else is Google.
TEST(GoogleSignIn, TheGoogleOriginSettingNamesOnlyAStandInOnThisMachine) {
    // The expected result for a refused origin: the setting is ignored and Google's own addresses
    // are used.
    const QString google = GoogleEndpoints::google().token.toString();
    const struct {
        const char* origin;
        const char* token;
    } cases[] = {
        {"", nullptr},
        {"http://127.0.0.1:4567", "http://127.0.0.1:4567/token"},
        {"http://127.0.0.1:4567/", "http://127.0.0.1:4567/token"},
        {"https://localhost:8443", "https://localhost:8443/token"},
        {"http://[::1]:99", "http://[::1]:99/token"},
        {"http://127.5.6.7", "http://127.5.6.7/token"},
        {"http://10.0.0.2:4567", nullptr},
        {"http://example.com", nullptr},
        {"http://127.0.0.1.example.com", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"http://user@127.0.0.1:4567", nullptr},
        {"http://127.0.0.1:4567/elsewhere", nullptr},
        {"not a url", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        const GoogleEndpoints endpoints = googleEndpointsForBuild(QString::fromLatin1(c.origin));
        EXPECT_EQ(endpoints.token.toString(), c.token ? QString::fromLatin1(c.token) : google);
        if (c.token) EXPECT_EQ(endpoints.files.host(), QUrl(QString::fromLatin1(c.origin)).host());
    }
}

namespace {

// The platform's sign-in as a test scripts it.
class ScriptedSignIn : public GoogleSignInBackend {
public:
    // As this is a coroutine, the scripted error reaches the caller when the task is awaited, not
    // at the call.
    QCoro::Task<QString> authorizeScopes() override {
        if (interactiveError) throw GoogleSignInPluginError(*interactiveError);
        co_return QString(interactiveToken);
    }
    // None stands for a platform that has no authorization to give without asking the user.
    QCoro::Task<std::optional<QString>> authorizationForScopes() override { co_return std::optional<QString>(silentToken); }
    QCoro::Task<void> clearToken(QString token) override {
        cleared << token;
        co_return;
    }
    QCoro::Task<bool> restoreSession() override {
        if (restoreError) throw GoogleSignInPluginError(*restoreError);
        co_return true;
    }
    QCoro::Task<void> disconnect() override {
        // This backend fails each disconnect. The co_return after the throw is never reached, but
        // it makes the function a coroutine, so the error travels through the task.
        throw GoogleSignInPluginError(QStringLiteral("network_error"));
        co_return;
    }
    QString interactiveToken;
    std::optional<QString> interactiveError;
    std::optional<QString> silentToken;
    std::optional<QString> restoreError;
    QStringList cleared;
};

}  // namespace

// Walks one stored grant through its life: a refused sign-in, a good one, silent tokens, later
// runs with and without a working restore, sign-out and a cancelled dialog. Each stage relies on
// the state the previous one left.
TEST(GoogleSignIn, ThePlatformSignInStoresTheEmailAndAsksForTokensSilently) {
    GoogleWorld w;
    auto plugin = std::make_shared<ScriptedSignIn>();
    auto auth = std::make_shared<GoogleSignInAuth>(w.storage, w.http, plugin, GoogleEndpoints::at(w.google.origin()));
    // A real token of the fake, so token and user information know it.
    const auto answer = runTask(w.auth->postForm(
        w.auth->endpoints().token, {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                    {QStringLiteral("refresh_token"), w.google.issueRefreshToken()}}));
    plugin->interactiveToken = QString::fromStdString(answer.json["access_token"].get<std::string>());

    // The fake now reports a grant without the Drive scope, as if the user had declined it;
    // nothing may be stored then.
    w.google.grantedScope = QStringLiteral("openid email");
    auto narrow = relayFailure(auth->signIn());
    EXPECT_EQ(narrow.code(), QStringLiteral("scope_missing"));
    EXPECT_FALSE(w.grantText());
    w.google.grantedScope = QStringLiteral("openid email ") + kGoogleDriveAppDataScope;
    EXPECT_EQ(runTask(auth->signIn()), QStringLiteral("ada@example.com"));
    // Only the e-mail is kept: tokens come from the platform on request, so there is no refresh
    // token to store.
    EXPECT_EQ(*w.grantText(), QStringLiteral(R"({"email":"ada@example.com"})"));

    plugin->silentToken = QStringLiteral("silent");
    // A forced refresh first has the platform drop the token used so far, here the interactive
    // one, and then asks silently for another.
    EXPECT_EQ(runTask(auth->accessToken(true)), QStringLiteral("silent"));
    EXPECT_EQ(plugin->cleared, QStringList{plugin->interactiveToken});

    // In a later run a failed silent restore matters only when no token comes back.
    auto later = std::make_shared<GoogleSignInAuth>(w.storage, w.http, plugin, GoogleEndpoints::at(w.google.origin()));
    plugin->restoreError = QStringLiteral("interrupted");
    EXPECT_EQ(runTask(later->accessToken()), QStringLiteral("silent"));
    plugin->silentToken.reset();
    // The restore failed and no token came, so it is unknown whether the authorization still
    // exists. This counts as a network failure and the grant stays for another try.
    EXPECT_EQ(relayFailure(later->accessToken()).kind(), BackupRelayError::network);
    EXPECT_TRUE(w.grantText());
    plugin->restoreError.reset();
    auto third = std::make_shared<GoogleSignInAuth>(w.storage, w.http, plugin, GoogleEndpoints::at(w.google.origin()));
    // This time the restore succeeds and still no token comes, so the authorization is really
    // gone. A fresh object is used so that nothing `later` holds in memory takes part.
    EXPECT_EQ(relayFailure(third->accessToken()).kind(), BackupRelayError::signedOut);
    EXPECT_FALSE(w.grantText());  // the platform lost the authorization: the grant goes
    // Signs in again so that the sign-out below has a grant to remove.
    runTask(auth->signIn());

    runTask(auth->signOut());  // the plugin's disconnect fails; signed out all the same
    EXPECT_FALSE(w.grantText());

    // The user closing the platform's dialog is reported as signedOut, not as a network or server
    // failure.
    plugin->interactiveError = QStringLiteral("canceled");
    EXPECT_EQ(relayFailure(auth->signIn()).kind(), BackupRelayError::signedOut);
    PluginGoogleSignInBackend standIn;
    EXPECT_THROW(runTask(standIn.authorizeScopes()), GoogleSignInPluginError);
}
