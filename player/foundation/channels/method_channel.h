#pragma once

#include "player/foundation/channels/channel_messenger.h"
#include "player/foundation/channels/method_result.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace tavro {

// A named channel of method calls between App and the host, used from one
// end. Either side may call and either side may serve.
//
//   MethodChannel window(QStringLiteral("player/window"), processChannelMessenger().app());
//   auto result = co_await window.invokeMethod(QStringLiteral("maximize"));
//   if (std::holds_alternative<MethodNoHandler>(result)) { /* no host window: fall back */ }
//
// The call never throws for the other side's answers; time limits are the
// caller's (withTimeout of the async kit).
class MethodChannel {
public:
    // Answers a call: MethodSuccess, MethodError or MethodNotImplemented. An
    // exception thrown by the handler is answered as MethodError with code
    // "error" and the exception's text.
    using CallHandler = std::function<QCoro::Task<MethodResult>(MethodCall call)>;

    MethodChannel(QString name, ChannelEnd& end);

    const QString& name() const { return name_; }

    QCoro::Task<MethodResult> invokeMethod(QString method, ChannelValue arguments = {});
    // Serves the channel on this end; an empty handler stops serving it.
    void setMethodCallHandler(CallHandler handler);

private:
    QString name_;
    ChannelEnd* end_;
};

}  // namespace tavro
