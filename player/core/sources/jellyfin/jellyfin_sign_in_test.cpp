// The sign-in controller on a fake clock against the fake server: address
// checks, Quick Connect polling and expiry, passwords, and what a sign-in
// stores.
#include "player/core/sources/jellyfin/jellyfin_kit.h"
#include "player/core/sources/jellyfin/jellyfin_sign_in.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_jellyfin_server.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeJellyfinServer;
using test::FakeResponse;
using test::runTask;
using test::spinUntil;

// Runs the real sign-in controller against fake servers, with time moved by hand. SignInWorld owns
// the clock, two servers, the provider container and the subscription that keeps the controller
// alive; tests submit an address, advance the clock and read the state, the request counts and the
// stored records. Advancing the clock only makes a tick due, so tests then spin or turn the event
// loop until the request or answer has gone through. The clock is declared first because the
// servers and the world take it when they are built.
struct SignInWorld {
    FakeClock clock;
    FakeJellyfinServer server{QStringLiteral("srv1"), clock};
    // Carries the same id as server: it plays the same machine at a second address, the one that
    // server reports as its LocalAddress.
    FakeJellyfinServer lan{QStringLiteral("srv1"), clock};
    test::FakeSourcesWorld world{&clock};
    std::optional<QString> account;
    // The provider disposes itself without listeners, so this subscription stands for the open
    // screen; clearing it is how a test leaves.
    ProviderSubscription<JellyfinSignInState> keep;

    SignInWorld() {
        // EXPECT is used because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(server.start(QHostAddress(QStringLiteral("127.0.0.2"))));
        EXPECT_TRUE(lan.start(QHostAddress(QStringLiteral("127.0.0.3"))));
        server.publicInfo["LocalAddress"] = lan.origin().toStdString();
        server.users = {{QStringLiteral("user1"), QStringLiteral("ann"), QStringLiteral("secret")}};
        server.quickConnectUser = server.users.front();
        world.start({jellyfinKitProvider.overrideWithValue(makeJellyfinKit()),
                     jellyfinIdentityProvider.overrideWithValue(
                         loadJellyfinIdentity(NativeAuthStorage(world.secureStorage())))});
        open(std::nullopt);
    }
    // Assigning keep also ends the subscription to the previous account's controller.
    void open(std::optional<QString> id) {
        account = std::move(id);
        keep = world.container().listen(jellyfinSignInProvider(account), [](const auto&, const auto&) {});
    }
    std::shared_ptr<JellyfinSignInController> controller() {
        return world.container().notifier(jellyfinSignInProvider(account));
    }
    JellyfinSignInState state() { return world.container().read(jellyfinSignInProvider(account)); }
    // The pointer refers to one thread-local copy per state type, which the next call for the same
    // type overwrites. Copy out what must outlive that call.
    template <typename S>
    const S* as() {
        static thread_local JellyfinSignInState last;
        last = state();
        return std::get_if<S>(&last);
    }
    template <typename S>
    bool waitFor() {
        return spinUntil([this] { return as<S>() != nullptr; });
    }
    // Returns when the whole coroutine has ended, including the request for a code, so the state
    // can be read at once. Only the polling needs the clock.
    void submit(const QString& address) { runTask(controller()->submitAddress(address)); }
    std::vector<SourceAccountRecord> records() {
        return runTask(world.container().future(sourceRecordsProvider)).records;
    }
    // Counts the checks that reached the server, including those still waiting for their answer.
    int polls() { return server.http().count("/QuickConnect/Connect"); }
    // Ticks of the poll interval until `done` holds. A check whose answer is
    // still on its way when a tick comes makes that tick skip, so more than
    // one tick may be needed.
    template <typename Pred>
    bool tickUntil(Pred done) {
        // Gives up after 20 ticks, which is 60 s on the fake clock, with at most 500 ms of waiting
        // for each tick.
        for (int i = 0; i < 20; ++i) {
            clock.advance(3s);
            if (spinUntil(done, 500ms)) return true;
        }
        return false;
    }
};

// Empty both when there is no problem and when the problem has no issue to name, so tests that
// need to know look at the problem itself.
std::optional<SignInIssue> issueOf(const std::optional<SignInProblem>& problem) {
    return problem ? problem->issue() : std::nullopt;
}

TEST(JellyfinSignInTest, AddressesRefusedBeforeAnyRequest) {
    SignInWorld w;
    // An address without a scheme is taken as http, so jf.example.com fails for the same reason as
    // a public IP address typed with http.
    const std::vector<std::pair<const char*, SignInIssue>> rows{
        {"", SignInIssue::jellyfinAddressInvalid},
        {"ftp://192.168.1.20", SignInIssue::jellyfinAddressInvalid},
        {"jf.example.com", SignInIssue::jellyfinHttpsRequired},
        {"http://8.8.8.8:8096", SignInIssue::jellyfinHttpsRequired},
    };
    for (const auto& [typed, issue] : rows) {
        w.submit(QString::fromUtf8(typed));
        const auto* form = w.as<JellyfinEnterAddress>();
        ASSERT_TRUE(form) << typed;
        EXPECT_EQ(issueOf(form->problem), issue) << typed;
    }
    EXPECT_TRUE(w.server.http().requests().isEmpty());
}

TEST(JellyfinSignInTest, ServersThatCannotBeUsed) {
    SignInWorld w;
    struct Row {
        const char* member;
        nlohmann::ordered_json value;
        std::optional<SignInIssue> issue;
    };
    // Each row spoils one member of otherwise good server information. A number as Id is reported
    // as an unreachable server, not as a bad id, because it is not a readable string at all.
    const std::vector<Row> rows{
        {"Version", "10.8.13", SignInIssue::jellyfinTooOld},
        {"ProductName", "Other Media Server", SignInIssue::jellyfinNotJellyfin},
        {"Id", "not/valid", SignInIssue::jellyfinBadServerId},
        {"Id", 7, SignInIssue::jellyfinUnreachable},
    };
    const auto info = w.server.publicInfo;
    for (const auto& row : rows) {
        // Restores the good values first, so that a row does not inherit the fault of the row
        // before it.
        w.server.publicInfo = info;
        w.server.publicInfo[row.member] = row.value;
        w.submit(w.server.origin());
        const auto* form = w.as<JellyfinEnterAddress>();
        ASSERT_TRUE(form) << row.member;
        EXPECT_EQ(issueOf(form->problem), row.issue) << row.member;
    }
    w.server.publicInfo = info;
    // No server of this test listens on port 1. The problem then carries the exception itself,
    // with its kind, which the form can show in detail.
    w.submit(QStringLiteral("http://127.0.0.2:1"));
    const auto* form = w.as<JellyfinEnterAddress>();
    ASSERT_TRUE(form && form->problem && form->problem->exception());
    EXPECT_EQ(form->problem->exception()->kind(), SourceErrorKind::unreachable);
}

TEST(JellyfinSignInTest, QuickConnectApprovedAfterPolling) {
    SignInWorld w;
    // The trailing slash must not end up in the stored address; the connection is compared with
    // the plain origin further down.
    w.submit(w.server.origin() + QStringLiteral("/"));
    const auto* code = w.as<JellyfinQuickConnect>();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, w.server.codes.back().first);
    EXPECT_FALSE(code->expired);

    // The first check comes one interval after the code is shown.
    w.clock.advance(2900ms);
    EXPECT_EQ(w.polls(), 0);
    w.clock.advance(100ms);
    ASSERT_TRUE(spinUntil([&] { return w.polls() == 1; }));
    // Lets the answer to the first check arrive; being unapproved, it must leave the code on
    // screen.
    w.world.turn();
    EXPECT_TRUE(w.as<JellyfinQuickConnect>());

    w.server.approval = [](const QString&) { return FakeJellyfinServer::Approval::approved; };
    ASSERT_TRUE(w.tickUntil([&] { return w.as<JellyfinSignedIn>() != nullptr; }));
    const SourceId id = w.as<JellyfinSignedIn>()->sourceId;

    const auto records = w.records();
    ASSERT_EQ(records.size(), 1u);
    const SourceAccountRecord& record = records.front();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(record.account().id).hasMatch());
    // The source id is the account id, the user id and the server id joined by colons.
    EXPECT_EQ(id.value, record.account().id + QStringLiteral(":user1:srv1"));
    EXPECT_EQ(record.account().storageNamespace, QStringLiteral("source/") + record.account().id);
    ASSERT_EQ(record.servers().size(), 1u);
    const auto& connections = record.servers().front().connections;
    // The typed address comes first and the LocalAddress reported by the server second.
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].uri.toString(), w.server.origin());
    EXPECT_EQ(connections[1].uri.toString(), w.lan.origin());
    EXPECT_EQ(record.servers().front().name, QStringLiteral("Basement"));
    EXPECT_EQ(record.profiles().front().name, QStringLiteral("ann"));
    const QString token = w.world.secureStorage()->values().at(QStringLiteral("source/") + record.account().id +
                                                               QStringLiteral("/account_token"));
    // The stored token has to be one the fake server handed out, not merely some text under the
    // right key.
    EXPECT_TRUE(w.server.tokens.contains(token));
    EXPECT_EQ(w.world.container().read(selectedSourceIdProvider), id);

    // Polling stopped with the approval.
    const int polls = w.polls();
    // Three intervals pass without another request.
    w.clock.advance(9s);
    w.world.turn();
    EXPECT_EQ(w.polls(), polls);
}

TEST(JellyfinSignInTest, ASlowPollIsNotJoinedByASecond) {
    SignInWorld w;
    // The answer takes 5 s. The check sent at 3 s is answered at 8 s, so the tick at 6 s finds it
    // under way and skips; the tick at 9 s may send the second.
    w.server.http().on("GET", "/QuickConnect/Connect",
                       FakeResponse{200, {}, R"({"Authenticated": false})", 5000ms, false});
    w.submit(w.server.origin());
    ASSERT_TRUE(w.as<JellyfinQuickConnect>());
    w.clock.advance(3s);
    ASSERT_TRUE(spinUntil([&] { return w.polls() == 1; }));
    w.clock.advance(3s);
    w.world.turn();
    EXPECT_EQ(w.polls(), 1);
    // Once the slow answer is in, a later tick checks again.
    w.clock.advance(2s);
    ASSERT_TRUE(w.tickUntil([&] { return w.polls() == 2; }));
}

TEST(JellyfinSignInTest, ExpiredCodeAndANewOne) {
    SignInWorld w;
    w.submit(w.server.origin());
    // Copied into a string of its own, because later calls of as() reuse the storage behind the
    // pointer.
    const QString first = w.as<JellyfinQuickConnect>()->code;
    w.server.approval = [](const QString&) { return FakeJellyfinServer::Approval::expired; };
    w.clock.advance(3s);
    ASSERT_TRUE(spinUntil([&] {
        const auto* code = w.as<JellyfinQuickConnect>();
        return code && code->expired;
    }));
    EXPECT_EQ(w.as<JellyfinQuickConnect>()->code, first);
    runTask(w.controller()->startQuickConnect());
    const auto* fresh = w.as<JellyfinQuickConnect>();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->expired);
    EXPECT_NE(fresh->code, first);

    // "Use a password instead" stops the polling.
    w.controller()->usePassword();
    const auto* form = w.as<JellyfinPassword>();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->quickConnectAvailable);
    const int polls = w.polls();
    w.clock.advance(9s);
    w.world.turn();
    EXPECT_EQ(w.polls(), polls);
}

TEST(JellyfinSignInTest, PasswordsWithAndWithoutQuickConnect) {
    SignInWorld w;
    // Only the JSON boolean true turns Quick Connect on. The text "true" counts as off, just like
    // false, and leads straight to the password form.
    for (const auto& enabled : {nlohmann::ordered_json(false), nlohmann::ordered_json("true")}) {
        w.server.quickConnectEnabled = enabled;
        w.submit(w.server.origin());
        const auto* form = w.as<JellyfinPassword>();
        ASSERT_TRUE(form) << enabled.dump();
        EXPECT_FALSE(form->quickConnectAvailable);
        EXPECT_FALSE(form->problem);
    }
    runTask(w.controller()->submitPassword(QStringLiteral(" ann "), QStringLiteral("wrong")));
    EXPECT_EQ(issueOf(w.as<JellyfinPassword>()->problem), SignInIssue::jellyfinWrongCredentials);
    EXPECT_EQ(w.server.http().requests("/Users/AuthenticateByName").back().json()["Username"], "ann");
    // The second try works without submitting the address again, since a wrong password leaves the
    // checked server in place.
    runTask(w.controller()->submitPassword(QStringLiteral("ann"), QStringLiteral("secret")));
    EXPECT_TRUE(w.as<JellyfinSignedIn>());
}

TEST(JellyfinSignInTest, SigningInAgainKeepsTheAccount) {
    SignInWorld w;
    w.server.quickConnectEnabled = false;
    w.submit(w.server.origin());
    runTask(w.controller()->submitPassword(QStringLiteral("ann"), QStringLiteral("secret")));
    ASSERT_TRUE(w.as<JellyfinSignedIn>());
    const SourceAccountRecord first = w.records().front();
    // Marks the account as needing a new sign-in, so the loop can show that signing in clears the
    // mark.
    runTask(w.world.container().notifier(sourceRecordsProvider)->markNeedsReauth(first.account().id));

    // Again from the account's sign-in entry, then again as a new sign-in of
    // the same user on the same server: both replace the one record.
    for (const std::optional<QString>& entry : {std::optional<QString>(first.account().id), std::optional<QString>()}) {
        // Time has to move, or a newly taken addedAtMs would equal the first one and the
        // comparison below would prove nothing.
        w.clock.advance(60s);
        w.open(entry);
        w.submit(w.server.origin());
        runTask(w.controller()->submitPassword(QStringLiteral("ann"), QStringLiteral("secret")));
        ASSERT_TRUE(w.as<JellyfinSignedIn>());
        const auto records = w.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().account().id, first.account().id);
        EXPECT_EQ(records.front().account().storageNamespace, first.account().storageNamespace);
        EXPECT_EQ(records.front().addedAtMs(), first.addedAtMs());
        EXPECT_FALSE(records.front().account().needsReauth);
    }

    // An account id that no record has signs in as a new account.
    w.open(QStringLiteral("0000000000000000000000000000dead"));
    w.server.users.push_back({QStringLiteral("user2"), QStringLiteral("bo"), QStringLiteral("pw")});
    w.submit(w.server.origin());
    runTask(w.controller()->submitPassword(QStringLiteral("bo"), QStringLiteral("pw")));
    ASSERT_TRUE(w.as<JellyfinSignedIn>());
    const auto records = w.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records.back().account().id, QStringLiteral("0000000000000000000000000000dead"));
    EXPECT_NE(records.back().account().id, first.account().id);
}

TEST(JellyfinSignInTest, LeavingTheScreenStopsPollingAndDropsLateAnswers) {
    SignInWorld w;
    // The server would approve, but 2 s late, which leaves time to go away between the request and
    // its answer.
    w.server.http().on("GET", "/QuickConnect/Connect",
                       FakeResponse{200, {}, R"({"Authenticated": true})", 2000ms, false});
    w.submit(w.server.origin());
    w.clock.advance(3s);
    ASSERT_TRUE(spinUntil([&] { return w.polls() == 1; }));
    // Dropping the only subscription disposes the controller while the check is still under way.
    w.keep = {};
    w.world.turn();
    // 10 s covers the late answer as well as the ticks that would have come at 6, 9 and 12 s.
    w.clock.advance(10s);
    w.world.turn(8);
    EXPECT_EQ(w.polls(), 1);
    // The late approval is dropped before the secret is exchanged, so no session is requested and
    // no record is written.
    EXPECT_EQ(w.server.http().count("/Users/AuthenticateWithQuickConnect"), 0);
    EXPECT_TRUE(w.records().empty());
}

}  // namespace
}  // namespace tavro
