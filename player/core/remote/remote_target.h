#pragma once

// What other parts of App hand to the remote-control target: intents for the
// attached player screen. The remote-control service owns this contract and
// completes it (load-content intents, attaching player screens, peers); until
// then the default controller drops every intent with its log line.
#include "player/foundation/state/provider.h"

#include <QDebug>
#include <QString>

#include <memory>
#include <variant>

namespace tavro {

enum class TransportAction { play, pause };

struct TransportIntent {
    TransportAction action = TransportAction::play;
    friend bool operator==(const TransportIntent&, const TransportIntent&) = default;
};

enum class EpisodeStep { next };

struct EpisodeStepIntent {
    EpisodeStep step = EpisodeStep::next;
    friend bool operator==(const EpisodeStepIntent&, const EpisodeStepIntent&) = default;
};

using RemoteIntent = std::variant<TransportIntent, EpisodeStepIntent>;

inline QString remoteIntentText(const RemoteIntent& intent) {
    if (const auto* transport = std::get_if<TransportIntent>(&intent)) {
        return transport->action == TransportAction::play ? QStringLiteral("TransportIntent(play)")
                                                          : QStringLiteral("TransportIntent(pause)");
    }
    return QStringLiteral("EpisodeStepIntent(next)");
}

class RemoteTargetController {
public:
    virtual ~RemoteTargetController() = default;
    // Hands the intent to the attached player screen; with none attached it
    // is dropped with a log line.
    virtual void submit(const RemoteIntent& intent) {
        qInfo().noquote() << QStringLiteral("[RemoteControl] dropping ") + remoteIntentText(intent) +
                                 QStringLiteral(", no player attached");
    }
};

inline const Provider<std::shared_ptr<RemoteTargetController>> remoteTargetControllerProvider{
    "remoteTargetControllerProvider", [](Ref) { return std::make_shared<RemoteTargetController>(); }};

}  // namespace tavro
