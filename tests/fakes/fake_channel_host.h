#pragma once

// A scriptable stand-in for the host executable's channel handlers. Per
// channel and method it answers a value, fails with an error, or holds the
// call unanswered (a host that times out) until released; a method without a
// script on a served channel is "not implemented", and a channel never served
// has no handler at all (a host that lacks it). It records every call and can
// serve event channels whose events the test pushes.
#include "player/foundation/channels/event_channel.h"
#include "player/foundation/channels/method_channel.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace tavro::test {

class FakeChannelHost {
public:
    explicit FakeChannelHost(ChannelEnd& hostEnd);
    ~FakeChannelHost();
    FakeChannelHost(const FakeChannelHost&) = delete;
    FakeChannelHost& operator=(const FakeChannelHost&) = delete;

    void serve(const QString& channel);
    void answer(const QString& channel, const QString& method, ChannelValue value = {});
    void fail(const QString& channel, const QString& method, const QString& code, const QString& message,
              ChannelValue details = {});
    void hold(const QString& channel, const QString& method);
    void stopServing(const QString& channel);

    // Answers every held call with `value`; returns how many there were.
    int releaseHeld(ChannelValue value = {});
    int heldCount() const;
    std::vector<MethodCall> calls(const QString& channel) const;

    void serveEvents(const QString& channel);
    bool isListening(const QString& channel) const;
    // The arguments of the last "listen".
    ChannelValue listenArguments(const QString& channel) const;
    void emitEvent(const QString& channel, const ChannelValue& event);
    void emitError(const QString& channel, const QString& code, const QString& message);
    void endStream(const QString& channel);

    struct State;

private:
    ChannelEnd* end_;
    std::shared_ptr<State> state_;
    std::map<QString, std::unique_ptr<MethodChannel>> channels_;
    std::map<QString, std::unique_ptr<EventChannelServer>> streams_;
};

}  // namespace tavro::test
