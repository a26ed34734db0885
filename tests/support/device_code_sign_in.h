#pragma once

// A Google sign-in with the device-code flow for the test tools, which have
// no sheet to show the code on: `onCode` hears each code and its address (the
// tools print them); the signed-in address once the grant is stored.
#include "player/core/backup/cloud/google_auth.h"
#include "player/core/backup/cloud/google_oauth_flows.h"
#include "player/foundation/async/completer.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tavro::test {

inline QCoro::Task<QString> signInWithDeviceCode(std::shared_ptr<GoogleTokenAuth> auth,
                                                 std::function<void(const DeviceCodePending&)> onCode = {}) {
    DeviceCodeFlow flow;
    auto stream = flow.signIn(auth);
    Completer closed;
    std::exception_ptr failure;
    bool done = false;
    stream->listen({[&done, onCode](const DeviceCodeState& state) {
                        if (const auto* pending = std::get_if<DeviceCodePending>(&state); pending && onCode)
                            onCode(*pending);
                        done = std::holds_alternative<DeviceCodeDone>(state);
                    },
                    [&failure](std::exception_ptr error) { failure = error; }, [closed] { closed.complete(); }});
    auto wait = closed.wait();
    co_await wait;
    if (failure) std::rethrow_exception(failure);
    if (!done) throw std::runtime_error("not signed in");
    const auto email = co_await auth->currentEmail();
    co_return email.value_or(QString());
}

}  // namespace tavro::test
