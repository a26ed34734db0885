/*
 * Serves one GET route with a coroutine that shares the script and the counters with the server
 * object through a shared_ptr, counting each request on arrival and again as answered if its
 * client outlasts the delay.
 */
#include "tests/fakes/fake_identity_server.h"

namespace tavro::test {

namespace {

// Holds only shared state: an answer may still be pending when the server
// object is gone.
QCoro::Task<void> answerIdentity(std::shared_ptr<FakeIdentityServer::State> state, TimerFactory& timers,
                                 HttpResponderPtr responder) {
    // Copied before the wait, so a script set during the delay affects later requests only.
    const FakeIdentityServer::Script script = state->script;
    ++state->requests;
    responder->onClientGone([state] { ++state->abandoned; });
    co_await timers.sleep(script.delay);
    // The client may have left during the sleep; returning here keeps such a request out of the
    // answered count.
    if (responder->isClientGone()) co_return;
    if (script.status == 200) {
        const auto body = QByteArray::fromStdString(nlohmann::ordered_json{{"Id", script.id.toStdString()}}.dump());
        responder->respond(200, {{"Content-Type", "application/json"}}, body);
    } else {
        responder->respond(script.status, {{"Content-Type", "text/plain"}}, "error");
    }
    ++state->answered;
}

}  // namespace

FakeIdentityServer::FakeIdentityServer(TimerFactory& timers) : http_(timers) {
    http_.onRaw("GET", identityPath,
                [state = state_, &timers](HttpResponderPtr responder) {
                    return answerIdentity(state, timers, std::move(responder));
                });
}

bool FakeIdentityServer::start(const QHostAddress& address) {
    return http_.start(address);
}

}  // namespace tavro::test
