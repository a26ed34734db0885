/*
 * Each attached player gets counters of its own, and a signal handler checks every message against
 * them before anything reaches the sink. The subscription returned by attach owns the connection,
 * so dropping it ends the forwarding.
 */
#include "player/core/player/glue/mpv_log_forwarder.h"

#include "player/core/logging/log_line.h"

#include <QDebug>

namespace tavro {

MpvLogForwarder::MpvLogForwarder(Clock& clock, Sink sink) : clock_(clock), sink_(std::move(sink)) {
    // Calling an empty std::function throws, so handle relies on this fallback.
    if (!sink_) sink_ = logLine;
}

std::unique_ptr<MpvLogForwarder::Subscription> MpvLogForwarder::attach(VideoPlayer& player) {
    auto listener = std::make_shared<Listener>();
    listener->windowEndMs = clock_.monotonicMs() + window.count();
    // The forwarder's clock and sink are copied in, so the subscription does
    // not depend on the forwarder outliving it.
    const MpvLogForwarder self = *this;
    // The lambda's copies share one listener, so they count together. The forwarder's copy still
    // refers to the same clock, which must outlive the connection.
    return std::make_unique<Subscription>(QObject::connect(
        &player, &VideoPlayer::logMessage,
        [self, listener](const EngineLogMessage& message) { self.handle(*listener, message); }));
}

void MpvLogForwarder::handle(Listener& listener, const EngineLogMessage& message) const {
    const QString& level = message.level;
    const bool important = level == QLatin1String("fatal") || level == QLatin1String("error") ||
                           level == QLatin1String("warn");
    if (!important) {
        // Attached at 1000 ms, a verbose line still passes at 16000 ms and is dropped from 16001
        // ms.
        if (clock_.monotonicMs() > listener.windowEndMs) return;
        if (listener.verbose >= maxVerboseLines) {
            if (!listener.capped) {
                listener.capped = true;
                sink_(QStringLiteral("[mpv] verbose lines capped at %1; warnings and errors still follow")
                          .arg(maxVerboseLines));
            }
            return;
        }
        ++listener.verbose;
    }
    QString line = QStringLiteral("[mpv] ") + level + QLatin1Char(' ') + message.prefix + QStringLiteral(": ") +
                   message.text;
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    sink_(line);
}

}  // namespace tavro
