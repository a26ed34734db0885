#pragma once

// A media server as far as its identity goes: GET "/System/Info/Public"
// answers {"Id": <server id>} as scripted (after a delay, with another
// server's id, or with an error status). For every such request it notes
// whether it answered or the client went away first, so tests can see that a
// client gave up on a request rather than merely stopped waiting for it.

#include "tests/fakes/fake_http_server.h"

#include <chrono>
#include <memory>

namespace tavro::test {

class FakeIdentityServer {
public:
    static constexpr const char* identityPath = "/System/Info/Public";

    struct Script {
        QString id;
        int status = 200;  // any other status answers a plain error text
        std::chrono::milliseconds delay{0};
    };

    explicit FakeIdentityServer(TimerFactory& timers = TimerFactory::system());

    bool start(const QHostAddress& address);
    void stop() { http_.stop(); }
    // "http://<address>:<port>": the base address a client asks.
    QUrl address() const { return QUrl(http_.origin()); }

    // How later identity requests are answered.
    void script(Script script) { state_->script = std::move(script); }

    int requests() const { return state_->requests; }
    int answered() const { return state_->answered; }
    // Requests whose client went away before the answer.
    int abandoned() const { return state_->abandoned; }

    struct State {
        Script script;
        int requests = 0;
        int answered = 0;
        int abandoned = 0;
    };

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
    FakeHttpServer http_;
};

}  // namespace tavro::test
