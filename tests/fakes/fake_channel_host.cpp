/*
 * Answers channel calls from per-method scripts and lets a test push events into the streams it
 * serves. Scripts, recorded calls, held calls and event sinks sit in one State shared with the
 * handlers, so a call is judged by the script in force when it arrives. A held call is a suspended
 * coroutine: serveCall parks it in State, and releaseHeld fills in its result and resumes it.
 * Event channels work through the sink that a listen stores and a cancel erases.
 */
#include "tests/fakes/fake_channel_host.h"

#include <coroutine>
#include <optional>

namespace tavro::test {

namespace {

struct HeldCall {
    std::coroutine_handle<> waiter;
    MethodResult result;
};

struct Script {
    bool held = false;
    MethodResult result;
};

// Always suspends and leaves its handle in the call; whoever resumes it must have set the result
// first.
struct WaitForRelease {
    std::shared_ptr<HeldCall> call;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { call->waiter = handle; }
    MethodResult await_resume() { return call->result; }
};

}  // namespace

struct FakeChannelHost::State {
    std::map<QString, std::map<QString, Script>> scripts;
    std::map<QString, std::vector<MethodCall>> calls;
    std::vector<std::shared_ptr<HeldCall>> held;
    std::map<QString, EventSink> sinks;
    std::map<QString, ChannelValue> listenArguments;
};

namespace {

// Takes its arguments by value because a held call can outlive the handler that made it:
// stopServing drops that handler while this coroutine may still be suspended.
QCoro::Task<MethodResult> serveCall(std::shared_ptr<FakeChannelHost::State> state, QString channel, MethodCall call) {
    state->calls[channel].push_back(call);
    const auto& scripts = state->scripts[channel];
    auto it = scripts.find(call.method);
    if (it == scripts.end()) co_return MethodNotImplemented{};
    if (!it->second.held) co_return it->second.result;
    auto held = std::make_shared<HeldCall>();
    state->held.push_back(held);
    WaitForRelease release{held};
    MethodResult result = co_await release;
    co_return result;
}

}  // namespace

FakeChannelHost::FakeChannelHost(ChannelEnd& hostEnd) : end_(&hostEnd), state_(std::make_shared<State>()) {}

FakeChannelHost::~FakeChannelHost() {
    for (auto& [name, channel] : channels_) channel->setMethodCallHandler({});
    for (auto& [name, stream] : streams_) stream->clearStreamHandler();
}

// A second serve keeps the first channel and handler. Scripts are looked up per call, so answer,
// fail and hold can each call this first and replace a script at any time.
void FakeChannelHost::serve(const QString& channel) {
    auto& served = channels_[channel];
    if (served) return;
    served = std::make_unique<MethodChannel>(channel, *end_);
    served->setMethodCallHandler(
        [state = state_, channel](MethodCall call) { return serveCall(state, channel, std::move(call)); });
}

void FakeChannelHost::answer(const QString& channel, const QString& method, ChannelValue value) {
    serve(channel);
    state_->scripts[channel][method] = Script{false, MethodSuccess{std::move(value)}};
}

void FakeChannelHost::fail(const QString& channel, const QString& method, const QString& code,
                           const QString& message, ChannelValue details) {
    serve(channel);
    state_->scripts[channel][method] = Script{false, MethodError{code, message, std::move(details)}};
}

void FakeChannelHost::hold(const QString& channel, const QString& method) {
    serve(channel);
    state_->scripts[channel][method] = Script{true, {}};
}

// Recorded calls stay readable and held calls stay held; serving the channel again starts with
// every method not implemented.
void FakeChannelHost::stopServing(const QString& channel) {
    if (auto it = channels_.find(channel); it != channels_.end()) {
        it->second->setMethodCallHandler({});
        channels_.erase(it);
    }
    state_->scripts.erase(channel);
}

int FakeChannelHost::releaseHeld(ChannelValue value) {
    // The list is emptied before the first resume because a resumed caller may make another call
    // that is held. That one goes into the fresh list, waits for the next release and is not in
    // the count returned.
    auto held = std::move(state_->held);
    state_->held.clear();
    for (auto& call : held) {
        call->result = MethodSuccess{value};
        if (call->waiter) call->waiter.resume();
    }
    return int(held.size());
}

int FakeChannelHost::heldCount() const { return int(state_->held.size()); }

std::vector<MethodCall> FakeChannelHost::calls(const QString& channel) const {
    auto it = state_->calls.find(channel);
    return it == state_->calls.end() ? std::vector<MethodCall>{} : it->second;
}

void FakeChannelHost::serveEvents(const QString& channel) {
    auto& stream = streams_[channel];
    if (!stream) stream = std::make_unique<EventChannelServer>(channel, *end_);
    std::weak_ptr<State> weak = state_;
    // The handlers keep only a weak hold on the state, so a listen or cancel that comes after it
    // is gone does nothing.
    stream->setStreamHandler(
        [weak, channel](const ChannelValue& arguments, EventSink sink) -> std::optional<MethodError> {
            if (auto state = weak.lock()) {
                state->sinks.insert_or_assign(channel, sink);
                state->listenArguments.insert_or_assign(channel, arguments);
            }
            return std::nullopt;
        },
        [weak, channel](const ChannelValue&) {
            if (auto state = weak.lock()) state->sinks.erase(channel);
        });
}

bool FakeChannelHost::isListening(const QString& channel) const {
    auto it = state_->sinks.find(channel);
    // A sink stays listed until a cancel erases it, so the sink itself is asked too.
    return it != state_->sinks.end() && it->second.isActive();
}

ChannelValue FakeChannelHost::listenArguments(const QString& channel) const {
    auto it = state_->listenArguments.find(channel);
    return it == state_->listenArguments.end() ? ChannelValue() : it->second;
}

void FakeChannelHost::emitEvent(const QString& channel, const ChannelValue& event) {
    if (auto it = state_->sinks.find(channel); it != state_->sinks.end()) it->second.success(event);
}

void FakeChannelHost::emitError(const QString& channel, const QString& code, const QString& message) {
    if (auto it = state_->sinks.find(channel); it != state_->sinks.end()) it->second.error(code, message);
}

void FakeChannelHost::endStream(const QString& channel) {
    if (auto it = state_->sinks.find(channel); it != state_->sinks.end()) it->second.endOfStream();
}

}  // namespace tavro::test
