// Registering this device's node id with an own server: statuses, back-off,
// retries and new inputs, on a fake clock.
#include "player/core/p2p/node_registration_service.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavro {
namespace {

using test::spinUntil;

struct Server {
    std::deque<bool> answers;  // the last one repeats; an empty list throws
    QStringList calls;
    bool fail = false;
};

struct World {
    FakeClock clock;
    Server server;
    std::vector<RegistrationStatus> statuses;
    NodeRegistrationService service{[this](QString nodeId) -> QCoro::Task<bool> {
                                        server.calls << nodeId;
                                        if (server.fail) throw std::runtime_error("connection refused");
                                        const bool answer = server.answers.front();
                                        if (server.answers.size() > 1) server.answers.pop_front();
                                        co_return answer;
                                    },
                                    clock};
    World() {
        QObject::connect(&service, &NodeRegistrationService::statusChanged,
                         [this](const RegistrationStatus& s) { statuses.push_back(s); });
    }
    void settle() { QCoreApplication::processEvents(); }
};

const RegistrationStatus unconfirmed = RegistrationFailed{QStringLiteral("the server did not confirm the registration")};

TEST(NodeRegistration, WaitsForItsInputs) {
    World w;
    w.server.answers = {true};
    w.service.update(true, QStringLiteral("a:false"), false, QStringLiteral("node"));
    EXPECT_EQ(w.service.status(), RegistrationStatus(RegistrationIdle{}));
    w.service.update(true, QStringLiteral("a:false"), true, std::nullopt);
    EXPECT_EQ(w.service.status(), RegistrationStatus(RegistrationWaiting{RegistrationDependency::deviceOnline}));
    w.service.update(false, QStringLiteral("a:true"), true, QStringLiteral("node"));
    EXPECT_EQ(w.service.status(), RegistrationStatus(RegistrationWaiting{RegistrationDependency::serverConnection}));
    EXPECT_TRUE(w.server.calls.isEmpty());

    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    ASSERT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationSucceeded{}); }));
    EXPECT_EQ(w.statuses.at(w.statuses.size() - 2), RegistrationStatus(RegistrationInFlight{1}));

    // The same inputs again: nothing; signing in again (a new key): registers anew.
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    w.service.retry();  // succeeded: nothing
    w.settle();
    EXPECT_EQ(w.server.calls.size(), 1);
    w.service.update(false, QStringLiteral("a:true"), true, QStringLiteral("node"));
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    ASSERT_TRUE(spinUntil([&] { return w.server.calls.size() == 2; }));
    EXPECT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationSucceeded{}); }));
}

TEST(NodeRegistration, BacksOffTwoFourEightAndARetryStartsAgain) {
    World w;
    w.server.answers = {false};
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    for (int attempt = 1, pause = 2; attempt <= 3; ++attempt, pause *= 2) {
        ASSERT_TRUE(spinUntil([&] { return w.server.calls.size() == attempt; })) << attempt;
        EXPECT_TRUE(spinUntil([&] { return w.service.status() == unconfirmed; }));
        w.clock.advance(std::chrono::seconds(pause) - std::chrono::milliseconds(1));
        w.settle();
        EXPECT_EQ(w.server.calls.size(), attempt) << "before the " << pause << " s pause ends";
        if (attempt < 3) w.clock.advance(std::chrono::milliseconds(1));
    }
    const std::vector<RegistrationStatus> expected = {RegistrationInFlight{1}, unconfirmed, RegistrationInFlight{2},
                                                      unconfirmed, RegistrationInFlight{3}, unconfirmed};
    EXPECT_EQ(w.statuses, expected);

    // A retry during the 8 s pause: attempt 1 at once.
    w.server.answers = {true};
    w.service.retry();
    ASSERT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationSucceeded{}); }));
    EXPECT_EQ(w.statuses.at(w.statuses.size() - 2), RegistrationStatus(RegistrationInFlight{1}));
    EXPECT_EQ(w.server.calls.size(), 4);
}

TEST(NodeRegistration, TurningOffDuringALongPauseTakesEffectWhenItEnds) {
    World w;
    w.server.fail = true;
    w.service.update(true, QStringLiteral("a:false"), true, QStringLiteral("node"));
    const int pauses[] = {2, 4, 8, 16, 32};
    for (int pause : pauses) {
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationFailed>(w.service.status()); }));
        w.clock.advance(std::chrono::seconds(pause));
        w.settle();
    }
    ASSERT_TRUE(spinUntil([&] { return w.server.calls.size() == 6; }));
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationFailed>(w.service.status()); }));
    EXPECT_EQ(std::get<RegistrationFailed>(w.service.status()).reason, QStringLiteral("could not reach the server"));

    w.service.update(true, QStringLiteral("a:false"), false, QStringLiteral("node"));
    w.clock.advance(std::chrono::seconds(59));
    w.settle();
    EXPECT_TRUE(std::holds_alternative<RegistrationFailed>(w.service.status()));
    w.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(spinUntil([&] { return w.service.status() == RegistrationStatus(RegistrationIdle{}); }));
    EXPECT_EQ(w.server.calls.size(), 6);
    EXPECT_EQ(w.clock.pendingTimers(), 0u);
}

TEST(NodeRegistration, ASupersededAnswerIsNotCounted) {
    World w;
    Completer answer;
    bool result = true;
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

TEST(NodeRegistration, TheWorstStatus) {
    const std::vector<RegistrationStatus> mixed = {RegistrationSucceeded{}, RegistrationFailed{QStringLiteral("x")},
                                                   RegistrationWaiting{}, RegistrationFailed{QStringLiteral("y")}};
    EXPECT_EQ(worstRegistrationStatus(mixed), RegistrationStatus(RegistrationFailed{QStringLiteral("x")}));
    EXPECT_EQ(worstRegistrationStatus(std::vector<RegistrationStatus>{}), RegistrationStatus(RegistrationIdle{}));
    const std::vector<RegistrationStatus> calm = {RegistrationIdle{}, RegistrationInFlight{2}, RegistrationSucceeded{}};
    EXPECT_EQ(worstRegistrationStatus(calm), RegistrationStatus(RegistrationInFlight{2}));
}

}  // namespace
}  // namespace tavro
